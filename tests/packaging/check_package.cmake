# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P check_package.cmake
set(work ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND cpack -G DEB -B ${work} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB packages ${work}/corvane_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one corvane_*.deb, found: ${packages}")
endif()

execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
execute_process(COMMAND dpkg-deb --field ${packages} Package Depends OUTPUT_VARIABLE fields)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot read ${packages}")
endif()

# Debian's own check of the package: any error or warning fails. A tag that
# has to stay is overridden in /usr/share/lintian/overrides/corvane, with a
# comment that says why.
find_program(lintian lintian)
if(NOT lintian)
  message(FATAL_ERROR "lintian is missing: scripts/install-deps.sh installs it")
endif()
execute_process(COMMAND ${lintian} --fail-on error,warning ${packages}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian finds errors or warnings in ${packages}:\n${output}")
endif()

set(programs corvane-flash corvane-devsim corvane-hardware-check)
if(EXISTS ${BUILD_DIR}/ui/corvane)
  list(APPEND programs corvane)
endif()
set(expected
    ./usr/share/applications/corvane.desktop
    ./usr/share/icons/hicolor/64x64/apps/corvane.png
    ./usr/share/doc/corvane/copyright
    ./usr/share/doc/corvane/changelog.gz)
foreach(program ${programs})
  list(APPEND expected ./usr/bin/${program} ./usr/share/man/man1/${program}.1.gz)
endforeach()
if(EXISTS ${SOURCE_DIR}/resources/linux/70-corvane.rules)
  list(APPEND expected ./usr/lib/udev/rules.d/70-corvane.rules)
endif()
foreach(path ${expected})
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${path} is missing from the package:\n${contents}")
  endif()
endforeach()

set(unpacked ${work}/unpacked)
execute_process(COMMAND dpkg-deb -x ${packages} ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot unpack ${packages}")
endif()

# The manual pages of the command-line programs are their --help: each option
# the packaged program lists is in its page.
foreach(program corvane-flash corvane-devsim corvane-hardware-check)
  execute_process(COMMAND ${unpacked}/usr/bin/${program} --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the packaged ${program} --help fails (${result})")
  endif()
  execute_process(COMMAND gzip -dc ${unpacked}/usr/share/man/man1/${program}.1.gz OUTPUT_VARIABLE page)
  # The page's text without font changes, and with roff's \- as a plain -.
  string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
  string(REPLACE "\\-" "-" page "${page}")
  string(REGEX MATCHALL "\n  (-h, )?--[a-z-]+" options "${help}")
  list(LENGTH options count)
  if(count LESS 6)
    message(FATAL_ERROR "the packaged ${program} --help lists ${count} options:\n${help}")
  endif()
  foreach(option ${options})
    string(REGEX REPLACE ".*(--[a-z-]+)$" "\\1" option "${option}")
    string(FIND "${page}" "${option}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the manual page of ${program} lacks ${option}, which its --help lists")
    endif()
  endforeach()
endforeach()

# The changelog's latest entry is this version of the package.
execute_process(COMMAND dpkg-deb --field ${packages} Version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND gzip -dc ${unpacked}/usr/share/doc/corvane/changelog.gz OUTPUT_FILE ${work}/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${work}/changelog -S Version RESULT_VARIABLE result
                OUTPUT_VARIABLE changelog_version ERROR_VARIABLE changelog_error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT changelog_version STREQUAL version)
  message(FATAL_ERROR "the changelog's latest entry is '${changelog_version}', the package's version ${version}"
                      " (packaging/changelog needs an entry for it)\n${changelog_error}")
endif()

# Each packaged program, the bring-up kit too, says the package's version
# and the commit it was built from, without a display.
foreach(program ${programs})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          ${unpacked}/usr/bin/${program} --version
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0 OR NOT said MATCHES "^${program} ${version} \\(commit ([0-9a-f]+(\\+changes)?|unknown)\\)\n")
    message(FATAL_ERROR "the packaged ${program} --version (status ${result}) does not say ${version}:\n${said}")
  endif()
endforeach()

# The udev rule gives the device's hidraw node to the user at the seat and to
# the plugdev group, for accounts that no seat covers.
if(EXISTS ${SOURCE_DIR}/resources/linux/70-corvane.rules)
  file(STRINGS ${unpacked}/usr/lib/udev/rules.d/70-corvane.rules rules REGEX "^[^#]")
  set(device "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"8865\", ATTRS{idProduct}==\"8856\", ")
  foreach(grant "TAG+=\"uaccess\"" "GROUP=\"plugdev\", MODE=\"0660\"")
    list(FIND rules "${device}${grant}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the udev rule lacks: ${device}${grant}\nIt holds:\n${rules}")
    endif()
  endforeach()
endif()
foreach(dependency libqt6core6 libqt6serialport6 fonts-liberation)
  string(FIND "${fields}" "${dependency}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on ${dependency}:\n${fields}")
  endif()
endforeach()
message(STATUS "package ${packages} holds ${expected}")

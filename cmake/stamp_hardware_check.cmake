# Run at every build (cmake -P): writes OUTPUT, the bring-up kit SCRIPT with
# its own version (VERSION and the commit, see source_commit.cmake) filled
# in, executable, and rewrites it only when that changed.
include(${CMAKE_CURRENT_LIST_DIR}/source_commit.cmake)
file(READ "${SCRIPT}" text)
string(REPLACE "kit_version=\"unknown (commit unknown)\"" "kit_version=\"${VERSION} (commit ${commit})\"" text "${text}")
# A build tree from before kept a link to the script here: never write through it.
if(IS_SYMLINK "${OUTPUT}")
  file(REMOVE "${OUTPUT}")
endif()
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
  file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
endif()

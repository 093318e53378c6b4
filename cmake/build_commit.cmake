# Run at every build (cmake -P): writes OUTPUT, a source file naming the
# commit the tree was built from, and rewrites it only when that changed, so
# a build after no commit recompiles nothing. "+changes" marks a tree with
# uncommitted edits to tracked files; "unknown" a tree outside git (a source
# package).
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes ERROR_QUIET)
  if(NOT changes STREQUAL "")
    string(APPEND commit "+changes")
  endif()
endif()
set(text "// Generated at build time by cmake/build_commit.cmake.\n#include \"base/version.h\"\n\nconst char* corvane::BuildCommit() { return \"${commit}\"; }\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

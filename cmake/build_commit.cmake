# Run at every build (cmake -P): writes OUTPUT, a source file naming the
# commit the tree was built from (see source_commit.cmake), and rewrites it
# only when that changed, so a build after no commit recompiles nothing.
include(${CMAKE_CURRENT_LIST_DIR}/source_commit.cmake)
set(text "// Generated at build time by cmake/build_commit.cmake.\n#include \"base/version.h\"\n\nconst char* corvane::BuildCommit() { return \"${commit}\"; }\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

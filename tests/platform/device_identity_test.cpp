/*
 * Checks when two paths count as the same device and what a path resolves to, using real files,
 * symbolic links and a pseudo-terminal. Both tests build their links in a temporary folder and
 * compare spellings that lead to one target or to none.
 */
#include "platform/device_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/raw_pty.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(SameDevice, ComparesTheDeviceNotTheSpelling) {
  testing::TempFolder folder;
  testing::RawPty pty;
  const std::string file = folder.WriteFile("file", {1});
  // Holds the same byte as the first file, so a comparison by content would wrongly match them.
  const std::string other = folder.WriteFile("other", {1});
  const std::string fileLink = folder.File("file-link");
  fs::create_symlink(file, fileLink);
  const std::string ptyLink = folder.File("pty-link");
  fs::create_symlink(pty.SlavePath(), ptyLink);
  // Nothing resolves here, yet the path must equal itself and differ from another missing one, so
  // two failed lookups alone must not count as a match.
  const std::string missing = folder.File("missing");
  const struct {
    const char* name;
    std::string a, b;
    bool same;
  } cases[] = {
      {"a file and itself", file, file, true},
      {"a file and a link to it", file, fileLink, true},
      {"a file spelt through ..", file, folder.File("../") + fs::path(folder.Path()).filename().string() + "/file", true},
      {"two files with the same bytes", file, other, false},
      {"a pty and a link to it", pty.SlavePath(), ptyLink, true},
      {"a pty and a file", pty.SlavePath(), file, false},
      {"a path that names nothing and itself", missing, missing, true},
      {"two paths that name nothing", missing, folder.File("missing-too"), false},
      {"a path that names nothing and a file", missing, file, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameDevice(c.a, c.b), c.same) << c.name << ": " << c.a << " " << c.b;
    // The answer must not depend on the order of the arguments, which matters most where just one
    // path exists.
    EXPECT_EQ(SameDevice(c.b, c.a), c.same) << c.name << " (the other way)";
  }
}

TEST(CanonicalPath, FollowsLinksAndNamesNothingForAMissingPath) {
  testing::TempFolder folder;
  const std::string file = folder.WriteFile("file", {1});
  const std::string link = folder.File("link");
  fs::create_symlink(file, link);
  // The expected value is canonicalised too, since the temporary folder's own path may run through
  // a link.
  EXPECT_EQ(CanonicalPath(link), fs::canonical(file).string());
  EXPECT_EQ(CanonicalPath(file), fs::canonical(file).string());
  EXPECT_EQ(CanonicalPath(folder.File("missing")), std::nullopt);
}

}  // namespace
}  // namespace corvane

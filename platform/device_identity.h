#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvane {

// The one answer to "are these two names the same device?", for every check
// the program makes (two targets of one run, a device the user named among
// those a bus lists).

// The path every spelling of `path` comes to (links followed, "." and ".."
// gone, relative made absolute); nullopt when it names nothing.
inline std::optional<std::string> CanonicalPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical.string();
}

// What tells two device paths apart. On Linux: for a device node its device
// number, for another file its file system and inode (so /dev/pts/16, pts/16
// and a link to either are one device); a path that names nothing is told
// apart by its spelling. On Windows: its canonical spelling in lower case.
std::string DeviceIdentityOf(const std::string& path);

inline bool SameDevice(const std::string& a, const std::string& b) {
  return DeviceIdentityOf(a) == DeviceIdentityOf(b);
}

}  // namespace corvane

#include "platform/config_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool IsAbsolute(const char* path) { return path && *path == '/'; }

// The user's home folder: HOME, or when that is unset, empty or relative (a
// service started without one) the home that the password database gives. The
// root folder when neither has one: never a path relative to wherever the
// program happens to run.
fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      IsAbsolute(found->pw_dir))
    return found->pw_dir;
  return "/";
}

}  // namespace

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const fs::path base = IsAbsolute(xdg) ? fs::path(xdg) : HomeFolder() / ".config";
  return (base / "corvane").string();
}

std::string PortMapFolder() { return (fs::path(ConfigFolder()) / "ports").string(); }

std::string SettingsDatabasePath() { return (fs::path(ConfigFolder()) / "settings.db").string(); }

}  // namespace corvane

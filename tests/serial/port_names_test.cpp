#include "serial/port_names.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/config_paths.h"
#include "settings/store_file.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PortNames, ResolveThroughThePortMapThenTheSerialDevices) {
  testing::TempFolder config;
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", config.Path());
  EXPECT_EQ(PortMapFolder(), config.Path() + "/corvane/ports");

  const std::string device = config.WriteFile("device", {});
  fs::create_directories(PortMapFolder());
  fs::create_symlink(device, PortMapFolder() + "/COM2");
  fs::create_symlink(config.File("gone"), PortMapFolder() + "/COM3");
  const std::string deviceLink = config.File("device-link");
  fs::create_symlink(device, deviceLink);

  const struct {
    std::string name;
    std::string path;
  } cases[] = {
      {"", ""},
      {"COM1", "/dev/ttyS0"},
      {"COM4", "/dev/ttyS3"},
      {"COM2", fs::canonical(device).string()},  // the map wins
      {"com2", fs::canonical(device).string()},  // port names are not case-sensitive
      {"COM3", PortMapFolder() + "/COM3"},       // a dangling link is not replaced by ttyS2
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},                  // no such device: as it is
      {deviceLink, fs::canonical(device).string()},  // a path's links are followed
      // Any other name is a device under /dev/, as the serial library opens it.
      {"ttyUSB1", "/dev/ttyUSB1"},
      {"pts/ptmx", "/dev/pts/ptmx"},
      {"./corvane-no-such-port", "./corvane-no-such-port"},  // a relative path stays one
      {"COM0", "/dev/COM0"},
      {"COMX", "/dev/COMX"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
}

// A program started without a usable HOME (a service, a production line's
// script) keeps its port map and settings in the user's home all the same,
// never in whatever folder it runs in.
TEST(PortNames, WithoutAUsableHomeTheFoldersAreInTheUsersHomeFromThePasswordDatabase) {
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string userHome = user->pw_dir;
  const struct {
    std::optional<std::string> home;
    std::string config;
  } cases[] = {
      {std::nullopt, userHome + "/.config/corvane"},
      {"", userHome + "/.config/corvane"},
      {"relative/home", userHome + "/.config/corvane"},
      {"/home/technician", "/home/technician/.config/corvane"},
  };
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? "HOME=\"" + *c.home + "\"" : "HOME unset");
    environment.Set("HOME", c.home);
    EXPECT_EQ(PortMapFolder(), c.config + "/ports");
    EXPECT_EQ(SettingsDatabasePath(), c.config + "/settings.db");
  }
}

}  // namespace
}  // namespace corvane

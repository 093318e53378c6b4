#include "serial/port_names.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/config_paths.h"
#include "settings/store_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnvironment;
using Source = ResolvedPort::Source;

// Each way a name comes to its device, and how the name is then said.
TEST(PortNames, ResolveThroughThePortMapThenTheSerialDevices) {
  testing::TempFolder config;
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", config.Path());
  EXPECT_EQ(PortMapFolder(), config.Path() + "/corvane/ports");

  const std::string device = config.WriteFile("device", {});
  const std::string real = fs::canonical(device).string();
  fs::create_directories(PortMapFolder());
  const std::string com2 = PortMapFolder() + "/COM2", com3 = PortMapFolder() + "/COM3";
  fs::create_symlink(device, com2);
  fs::create_symlink(config.File("gone"), com3);
  const std::string deviceLink = config.File("device-link");
  fs::create_symlink(device, deviceLink);
  const std::string throughDots = config.Path() + "/../" + fs::path(config.Path()).filename().string() + "/device";

  const struct {
    std::string name;
    std::string device;
    Source source;
    std::string description;
  } cases[] = {
      {"", "", Source::Path, ""},
      {"COM1", "/dev/ttyS0", Source::NoLink, "COM1 (/dev/ttyS0: no port-map link)"},
      {"COM4", "/dev/ttyS3", Source::NoLink, "COM4 (/dev/ttyS3: no port-map link)"},
      {"COM2", real, Source::PortMapLink, "COM2 (" + real + ")"},  // the map wins
      {"com2", real, Source::PortMapLink, "com2 (" + real + ")"},  // port names are not case-sensitive
      // A dangling link is not replaced by ttyS2: the open fails on it.
      {"COM3", com3, Source::DanglingLink, "COM3 (" + com3 + " -> " + config.File("gone") + ": points nowhere)"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", Source::Path, "/dev/ttyUSB0"},  // no such device: as it is
      {device, real, Source::Path, device},                            // a path as it is
      {throughDots, real, Source::Path, throughDots},                  // ".." is no link
      {deviceLink, real, Source::PathThroughLink, deviceLink + " (" + real + ")"},  // links are followed
      // Any other name is a device under /dev/, as the serial library opens it.
      {"ttyUSB1", "/dev/ttyUSB1", Source::Path, "ttyUSB1"},
      {"pts/ptmx", "/dev/pts/ptmx", Source::Path, "pts/ptmx"},
      {"./corvane-no-such-port", "./corvane-no-such-port", Source::Path, "./corvane-no-such-port"},
      {"COM0", "/dev/COM0", Source::Path, "COM0"},
      {"COMX", "/dev/COMX", Source::Path, "COMX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedPort port = ResolvePort(c.name);
    EXPECT_EQ(port.name, c.name);
    EXPECT_EQ(port.device, c.device);
    EXPECT_EQ(port.source, c.source);
    EXPECT_EQ(DescribePort(port), c.description);
  }
}

// The description is made from what the resolution found, never by looking
// again: a name resolved on Windows (the system's own, opened as it is) is
// said as it is, and so is any path resolved as itself.
TEST(PortNames, TheDescriptionSaysWhatTheResolutionFound) {
  const struct {
    ResolvedPort port;
    std::string description;
  } cases[] = {
      {{"COM1", "COM1", Source::Path, {}, {}}, "COM1"},  // as ResolvePort gives it on Windows
      {{"COM12", "COM12", Source::Path, {}, {}}, "COM12"},
      {{"COM1", "/dev/ttyUSB0", Source::PortMapLink, "/home/u/.config/corvane/ports/COM1", {}}, "COM1 (/dev/ttyUSB0)"},
      {{"COM1", "/dev/ttyS0", Source::NoLink, {}, {}}, "COM1 (/dev/ttyS0: no port-map link)"},
      {{"COM2", "/home/u/.config/corvane/ports/COM2", Source::DanglingLink, "/home/u/.config/corvane/ports/COM2",
        "/dev/ttyUSB9"},
       "COM2 (/home/u/.config/corvane/ports/COM2 -> /dev/ttyUSB9: points nowhere)"},
      {{"/dev/serial/by-id/usb-FTDI", "/dev/ttyUSB0", Source::PathThroughLink, {}, {}},
       "/dev/serial/by-id/usb-FTDI (/dev/ttyUSB0)"},
      {{"pts/3", "/dev/pts/3", Source::Path, {}, {}}, "pts/3"},
      {{"", "", Source::Path, {}, {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribePort(c.port), c.description) << c.port.name;
}

// A link that goes away while the program runs: the name's next resolution
// says so, rather than quietly becoming /dev/ttyS<n-1>.
TEST(PortNames, ALinkThatGoesAwayIsSaidToBeGone) {
  testing::TempFolder config;
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", config.Path());
  const std::string device = config.WriteFile("device", {});
  fs::create_directories(PortMapFolder());
  fs::create_symlink(device, PortMapFolder() + "/COM1");
  EXPECT_EQ(ResolvePort("COM1").source, Source::PortMapLink);
  fs::remove(device);
  EXPECT_EQ(ResolvePort("COM1").source, Source::DanglingLink);
  fs::remove(PortMapFolder() + "/COM1");
  EXPECT_EQ(DescribePort(ResolvePort("COM1")), "COM1 (/dev/ttyS0: no port-map link)");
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

#include "serial/port_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(PortNames, ResolveThroughThePortMapThenTheSerialDevices) {
  testing::TempFolder config;
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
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
      {"ttyUSB1", "ttyUSB1"},
      {"COM0", "COM0"},
      {"COMX", "COMX"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace corvane

// Window tests run with a QApplication on the offscreen platform, with a
// per-user folder of their own (port map, settings) that they remove.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string config = (std::filesystem::temp_directory_path() / "corvane-ui-test-XXXXXX").string();
  if (!mkdtemp(config.data())) return 1;
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}

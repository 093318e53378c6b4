// Each window test runs in a per-user folder of its own: what one test stores
// (settings, port map, Qt's own settings) is gone before the next one starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/config_paths.h"
#include "serial/port_names.h"
#include "settings/store_file.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;

constexpr char kProbeLog[] = "CORVANE_CONFIG_PROBE_LOG";

// What a probe saw: its folder and how many entries it held at the start.
void LogFolder() {
  const char* log = std::getenv(kProbeLog);
  ASSERT_NE(log, nullptr);
  const std::string folder = std::getenv("XDG_CONFIG_HOME");
  std::error_code ignored;
  const auto entries = std::distance(fs::directory_iterator(folder, ignored), fs::directory_iterator());
  std::ofstream(log, std::ios::app) << folder << "\t" << entries << "\n";
}

// The probes run only when the test below starts them, one after the other in
// one process; each leaves everything a window test can leave behind.
TEST(ConfigFolderProbe, DISABLED_First) {
  LogFolder();
  {
    testing::TestSession session;
    MainWindow window(session);  // its first run makes the settings store
  }
  fs::create_directories(PortMapFolder());
  fs::create_symlink("/dev/null", PortMapFolder() + "/COM1");
  {
    QFileDialog dialog;  // keeps its state in Qt's own settings file
    dialog.show();
    dialog.close();
  }
  const std::string folder = std::getenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsDatabasePath(), folder + "/corvane/settings.db");
  EXPECT_TRUE(fs::exists(SettingsDatabasePath()));
}

TEST(ConfigFolderProbe, DISABLED_Second) {
  LogFolder();
  const std::string folder = std::getenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PortMapFolder(), folder + "/corvane/ports");
  EXPECT_EQ(SettingsDatabasePath(), folder + "/corvane/settings.db");
}

TEST(ConfigFolder, EachTestStartsInAnEmptyFolderOfItsOwnThatIsRemovedAfterIt) {
  corvane::testing::TempFolder temp;
  const std::string log = temp.File("probes.log");
  QProcess probes;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kProbeLog, QString::fromStdString(log));
  probes.setProcessEnvironment(environment);
  probes.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=ConfigFolderProbe.*", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(probes.waitForFinished(60000));
  EXPECT_EQ(probes.exitCode(), 0) << probes.readAllStandardOutput().toStdString();

  std::ifstream in(log);
  std::vector<std::pair<std::string, int>> seen;
  std::string folder;
  int entries = 0;
  while (std::getline(in, folder, '\t') && in >> entries >> std::ws) seen.emplace_back(folder, entries);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].first, seen[1].first);
  for (const auto& [path, count] : seen) {
    EXPECT_EQ(count, 0) << path << " was not empty at the start of its test";
    EXPECT_FALSE(fs::exists(path)) << path << " is left behind";
  }
}

}  // namespace
}  // namespace corvane::ui

// Window tests run with a QApplication on the offscreen platform. Each test
// has a per-user folder of its own (port map, settings store, Qt's own
// settings), made before it starts and removed when it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string MakeConfigFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "corvane-ui-test-XXXXXX").string();
  return mkdtemp(folder.data()) ? folder : std::string();
}

// Everything that finds the per-user folder reads XDG_CONFIG_HOME when it
// needs it; only QSettings keeps its folder, so it is told each time.
void UseConfigFolder(const std::string& folder) {
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
}

class FreshConfigFolder : public testing::EmptyTestEventListener {
 public:
  explicit FreshConfigFolder(std::string runFolder) : runFolder_(std::move(runFolder)) {}

  void OnTestStart(const testing::TestInfo&) override {
    folder_ = MakeConfigFolder();
    if (folder_.empty()) {
      ADD_FAILURE() << "cannot make a per-user folder for the test";
      return;
    }
    UseConfigFolder(folder_);
  }

  void OnTestEnd(const testing::TestInfo&) override {
    // Widgets whose deletion is still pending (a file dialog that stores its
    // state as it goes, say) write into this test's folder, not the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UseConfigFolder(runFolder_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }

 private:
  const std::string runFolder_;
  std::string folder_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef CORVANE_TEST_SCALE_FACTOR
  // A program whose windows are tested on a high-density screen.
  setenv("QT_SCALE_FACTOR", CORVANE_TEST_SCALE_FACTOR, 1);
#endif
  // The folder for the program's own start and end, outside any test.
  const std::string runFolder = MakeConfigFolder();
  if (runFolder.empty()) return 1;
  UseConfigFolder(runFolder);
  int result = 0;
  {
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder(runFolder));
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(runFolder, ignored);
  return result;
}

// corvane-devsim serial --link COMn: the port map entry belongs to one
// running simulator, and the user's own entries are not taken over.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct Simulator {
  explicit Simulator(const TempFolder& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.File("config")));
    process.setProcessEnvironment(environment);
  }
  // Starts it on COMn; its line's path once it runs, "" when it ended instead.
  std::string Start(const QString& name) {
    process.start(CORVANE_DEVSIM_BINARY, {"serial", "--no-pace", "--link", name});
    if (!process.waitForReadyRead(10000)) return "";
    return process.readLine().trimmed().toStdString();
  }
  std::string Error() { return process.readAllStandardError().toStdString(); }
  bool Ended() {
    process.waitForFinished(10000);
    return process.state() == QProcess::NotRunning;
  }
  QProcess process;
};

int Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(DevsimLink, AnotherSimulatorsEntryAndTheUsersOwnAreRefusedAndTheFoldersAreTheUsersAlone) {
  TempFolder folder;
  const std::string ports = folder.File("config") + "/corvane/ports";

  Simulator first(folder);
  const std::string line = first.Start("COM5");
  ASSERT_FALSE(line.empty()) << first.Error();
  EXPECT_EQ(fs::read_symlink(ports + "/COM5"), line);
  for (const std::string& made : {folder.File("config"), folder.File("config") + "/corvane", ports})
    EXPECT_EQ(Mode(made), 0700) << made;

  Simulator second(folder);
  EXPECT_EQ(second.Start("COM5"), "");
  ASSERT_TRUE(second.Ended());
  EXPECT_EQ(second.process.exitCode(), 1);
  EXPECT_EQ(second.Error(), "corvane-devsim: COM5 belongs to the simulator running as process " +
                                std::to_string(first.process.processId()) +
                                ": stop that one first, or link another name\n");
  EXPECT_EQ(fs::read_symlink(ports + "/COM5"), line) << "the first one's link stays";

  // The user's own entry, to an adapter (here any device that is there).
  fs::create_symlink("/dev/null", ports + "/COM6");
  Simulator third(folder);
  EXPECT_EQ(third.Start("COM6"), "");
  ASSERT_TRUE(third.Ended());
  EXPECT_EQ(third.process.exitCode(), 1);
  EXPECT_EQ(third.Error(), "corvane-devsim: COM6 points at /dev/null in the port map: remove that link first (rm " +
                               ports + "/COM6), or link another name\n");
  EXPECT_EQ(fs::read_symlink(ports + "/COM6"), "/dev/null");

  // The owner removes its link when it ends, and the name is free again.
  ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
  ASSERT_TRUE(first.Ended());
  EXPECT_FALSE(fs::exists(fs::symlink_status(ports + "/COM5")));
  Simulator fourth(folder);
  const std::string fourthLine = fourth.Start("COM5");
  ASSERT_FALSE(fourthLine.empty()) << fourth.Error();
  EXPECT_EQ(fs::read_symlink(ports + "/COM5"), fourthLine);
  fourth.process.terminate();
  ASSERT_TRUE(fourth.Ended());
}

}  // namespace
}  // namespace corvane::testing

// One device, one process: the lock follows the device whatever the path's
// spelling, names its holder, and outlives no holder.
#include "jobs/device_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

// A process of its own that holds the lock on `path` until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      DeviceLock lock;
      std::string failure;
      const char held = lock.Acquire(path, failure) ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
  }
  ~LockHolder() { Kill(); }
  // SIGKILL: the holder gets no chance to remove its lock file.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(DeviceLock, AnotherProcessHoldingTheDeviceUnderAnySpellingIsNamedAndItsDeathFreesIt) {
  TempFolder folder;
  const std::string device = folder.WriteFile("hidraw-like", {});
  const std::string link = folder.File("link-to-it");
  std::filesystem::create_symlink(device, link);
  ASSERT_EQ(DeviceLockFilePath(ResolvedDevicePath(link)), DeviceLockFilePath(ResolvedDevicePath(device)));

  LockHolder holder(device);
  for (const std::string& spelling : {device, link, folder.Path() + "/./hidraw-like"}) {
    SCOPED_TRACE(spelling);
    DeviceLock lock;
    std::string failure;
    EXPECT_FALSE(lock.Acquire(spelling, failure));
    EXPECT_NE(failure.find("in use by process " + std::to_string(holder.Pid())), std::string::npos) << failure;
  }

  holder.Kill();  // its lock file stays behind, naming a process that is gone
  DeviceLock lock;
  std::string failure;
  EXPECT_TRUE(lock.Acquire(link, failure)) << failure;
  lock.Release();
  EXPECT_FALSE(std::filesystem::exists(DeviceLockFilePath(ResolvedDevicePath(device))));
}

TEST(DeviceLock, APathOutsideTheFileSystemNeedsNoLock) {
  DeviceLock first, second;
  std::string failure;
  EXPECT_TRUE(first.Acquire("/dev/corvane-no-such-device", failure));
  EXPECT_TRUE(second.Acquire("/dev/corvane-no-such-device", failure));
}

}  // namespace
}  // namespace corvane::testing

// One device, one process: the claim follows the device whatever the path's
// spelling, names its holder, outlives no holder, and no other account can
// forge it.
#include "jobs/device_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "serial/device_claim.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

// The user nobody, who plants files; and an account of no one's, who flashes.
constexpr uid_t kNobody = 65534;
constexpr uid_t kFlashingUser = 4242;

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
      const char held = lock.Acquire(path) ? 'y' : 'n';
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
  // SIGKILL: the holder gets no chance to release anything itself.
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

// The kinds of node a device path names: a hidraw node is a character device
// opened like a file (a plain file stands in for it), a serial port a tty,
// a virtual HID bus's device a socket.
struct DeviceNode {
  std::string path;
  int keep = -1;  // the pseudo-terminal's master, the socket
  ~DeviceNode() {
    if (keep >= 0) ::close(keep);
  }
};

void MakeFileNode(const TempFolder& folder, DeviceNode& node) { node.path = folder.WriteFile("hidraw-like", {}); }

void MakeTtyNode(const TempFolder&, DeviceNode& node) {
  node.keep = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(node.keep, 0);
  ASSERT_EQ(::grantpt(node.keep), 0);
  ASSERT_EQ(::unlockpt(node.keep), 0);
  node.path = ::ptsname(node.keep);
}

void MakeSocketNode(const TempFolder& folder, DeviceNode& node) {
  node.path = folder.File("corvane-vx300");
  node.keep = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_GE(node.keep, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(node.path.size(), sizeof address.sun_path);
  std::copy(node.path.begin(), node.path.end(), address.sun_path);
  ASSERT_EQ(::bind(node.keep, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(node.keep, 1), 0);
}

const struct {
  const char* name;
  std::function<void(const TempFolder&, DeviceNode&)> make;
} kNodes[] = {{"hidraw-like file", MakeFileNode}, {"tty", MakeTtyNode}, {"socket", MakeSocketNode}};

TEST(DeviceLock, AnotherProcessHoldingTheDeviceUnderAnySpellingIsNamedAndItsDeathFreesIt) {
  for (const auto& kind : kNodes) {
    SCOPED_TRACE(kind.name);
    TempFolder folder;
    DeviceNode node;
    kind.make(folder, node);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string link = folder.File("link-to-it");
    std::filesystem::create_symlink(node.path, link);
    const std::filesystem::path path(node.path);
    const std::string dotted = (path.parent_path() / "." / path.filename()).string();

    LockHolder holder(node.path);
    const std::string byName = "in use by process " + std::to_string(holder.Pid());
    for (const std::string& spelling : {node.path, link, dotted}) {
      SCOPED_TRACE(spelling);
      DeviceLock lock;
      const Outcome<> locked = lock.Acquire(spelling);
      ASSERT_FALSE(locked);
      EXPECT_EQ(locked.failure().find(spelling + " is " + byName), 0u) << locked.failure();
      const std::optional<LockOwner> seen = DeviceClaimHolder(spelling);
      ASSERT_TRUE(seen);
      EXPECT_EQ(seen->pid, holder.Pid());
      EXPECT_EQ(seen->name, "corvane_job_tests");  // the program, as it was started
    }

    holder.Kill();  // the kernel ends its claim with it
    EXPECT_EQ(DeviceClaimHolder(node.path), std::nullopt);
    DeviceLock lock;
    const Outcome<> locked = lock.Acquire(link);
    EXPECT_TRUE(locked) << locked.failure();
    EXPECT_TRUE(DeviceClaimHolder(node.path));
    lock.Release();
    EXPECT_EQ(DeviceClaimHolder(node.path), std::nullopt);
  }
}

// A file another account put in a folder everyone may write; removed at the end.
class PlantedFile {
 public:
  explicit PlantedFile(std::string path) : path_(std::move(path)) {}
  ~PlantedFile() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The name of the process `pid` runs, as its lock file would give it.
std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The lock folders are everyone's: nobody plants what a lock file would hold
// for the device, in every form, under every name a lock file for it had, and
// the device stays usable by its user.
TEST(DeviceLock, LockFilesAnotherAccountPlantsDoNotBlockTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other accounts";
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string device = folder.WriteFile("hidraw-like", {});
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  std::string flat = device;
  std::replace(flat.begin(), flat.end(), '/', '_');

  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const struct {
    const char* name;
    std::string content;  // a symbolic link to /proc/1/cmdline when empty
  } plants[] = {
      {"a process that is gone", std::to_string(gone) + "\ncorvane-flash\n"},
      {"process 1", "1\n" + ProcessName(1) + "\n"},
      {"a symbolic link", ""},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    std::vector<std::unique_ptr<PlantedFile>> planted;
    for (const char* lockFolder : {"/run/lock", "/tmp"}) {
      auto file = std::make_unique<PlantedFile>(std::string(lockFolder) + "/LCK.." + flat);
      ::unlink(file->Path().c_str());
      if (plant.content.empty()) {
        ASSERT_EQ(::symlink("/proc/1/cmdline", file->Path().c_str()), 0);
      } else {
        std::ofstream(file->Path()) << plant.content;
      }
      ASSERT_EQ(::lchown(file->Path().c_str(), kNobody, kNobody), 0);
      planted.push_back(std::move(file));
    }

    // The device's user, in a process of its own.
    const pid_t user = ::fork();
    if (user == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kFlashingUser, kFlashingUser, kFlashingUser) != 0 ||
          ::setresuid(kFlashingUser, kFlashingUser, kFlashingUser) != 0)
        ::_exit(3);
      DeviceLock lock;
      if (const Outcome<> locked = lock.Acquire(device); !locked) {
        (void)!::write(2, locked.failure().data(), locked.failure().size());
        ::_exit(1);
      }
      ::_exit(DeviceClaimHolder(device) && DeviceClaimHolder(device)->pid == ::getpid() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(user, &status, 0), user);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not acquired, 2: not seen as held, 3: could not become the user";
  }
}

TEST(DeviceLock, APathOutsideTheFileSystemNeedsNoLock) {
  DeviceLock first, second;
  EXPECT_TRUE(first.Acquire("/dev/corvane-no-such-device"));
  EXPECT_TRUE(second.Acquire("/dev/corvane-no-such-device"));
}

}  // namespace
}  // namespace corvane::testing

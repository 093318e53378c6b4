// The device lock on Windows: a lock file in the user's temporary folder named
// after the device's path, as on Linux in the system's lock folder. A serial
// port is opened exclusively anyway; a HID interface is opened shared (both
// handles of the link, and hidapi's own), so this is what keeps a second
// program off a device that a job is flashing.
#include "jobs/device_lock.h"

#include <QDir>
#include <QLockFile>
#include <QString>
#include <memory>
#include <string_view>

#include "platform/device_identity.h"

namespace corvane {

namespace {

// Named after the device's identity, so every spelling of one device meets
// the same lock.
std::string DeviceLockFilePath(const std::string& devicePath) {
  // Interface paths (\\?\hid#vid_8865&pid_8856#...) hold characters a file
  // name cannot; each becomes '_', which no interface path holds in their place.
  std::string name = DeviceIdentityOf(devicePath);
  for (char& c : name)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return QDir(QDir::tempPath()).filePath(QString::fromLocal8Bit("LCK.." + name)).toLocal8Bit().toStdString();
}

}  // namespace

struct DeviceLock::Hold {
  std::unique_ptr<QLockFile> file;
};

DeviceLock::DeviceLock() : hold_(std::make_unique<Hold>()) {}
DeviceLock::~DeviceLock() { Release(); }

Outcome<> DeviceLock::Acquire(const std::string& devicePath) {
  Release();
  const std::string lockPath = DeviceLockFilePath(devicePath);
  auto file = std::make_unique<QLockFile>(QString::fromLocal8Bit(lockPath));
  // A lock is only stale when its process is gone, never by its age.
  file->setStaleLockTime(0);
  if (file->tryLock(0)) {
    hold_->file = std::move(file);
    return {};
  }
  qint64 pid = 0;
  QString host, application;
  if (file->error() == QLockFile::LockFailedError && file->getLockInfo(&pid, &host, &application)) {
    std::string failure = devicePath + " is in use by process " + std::to_string(pid);
    if (!application.isEmpty()) failure += " (" + application.toStdString() + ")";
    return Failed{std::move(failure)};
  }
  return Failed{"cannot lock " + devicePath + " (" + lockPath + ")"};
}

void DeviceLock::Release() {
  if (hold_->file) hold_->file->unlock();
  hold_->file.reset();
}

}  // namespace corvane

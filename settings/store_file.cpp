#include "settings/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>


namespace corvane {

namespace fs = std::filesystem;

namespace {

bool CreatePrivateFolders(const fs::path& folder) {
  fs::path partial;
  struct stat info {};
  for (const auto& component : folder) {
    partial /= component;
    if (stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

enum class MoveResult { Moved, NameTaken, Failed };

// Gives the file a second name that is not taken yet, then drops the first.
// link() never replaces an existing name, so nothing can be overwritten.
MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return MoveResult::Moved;
  }
  if (errno == EEXIST) return MoveResult::NameTaken;
  // A file system without hard links.
  if (Exists(to)) return MoveResult::NameTaken;
  return rename(from.c_str(), to.c_str()) == 0 ? MoveResult::Moved : MoveResult::Failed;
}

}  // namespace

bool EnsureStoreFile(const std::string& path, StoreFileId& id) {
  const fs::path file(path);
  if (!file.is_absolute() || !CreatePrivateFolders(file.parent_path())) return false;
  // An existing file is only looked at, never opened: closing a descriptor of
  // our own would drop the locks that this process's open connections hold on it.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
  } else if (errno != EEXIST) {
    return false;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

std::string MoveStoreAside(const std::string& path, const StoreFileId& id) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_dev != id.device || info.st_ino != id.inode)
    return {};

  const std::string stamped = path + ".broken-" + TimeStamp();
  for (int number = 1; number < 100; ++number) {
    const std::string aside = number == 1 ? stamped : stamped + "-" + std::to_string(number);
    switch (MoveWithoutReplacing(path, aside)) {
      case MoveResult::Moved: return aside;
      case MoveResult::NameTaken: continue;
      case MoveResult::Failed: return {};
    }
  }
  return {};
}

}  // namespace corvane

/*
 * Builds the identity from one stat call, which follows links; the leading word keeps device
 * numbers, inodes and unresolved spellings from comparing equal.
 */
#include "platform/device_identity.h"

#include <sys/stat.h>

namespace corvane {

std::string DeviceIdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "name " + path;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return (S_ISCHR(info.st_mode) ? "char " : "block ") + std::to_string(info.st_rdev);
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace corvane

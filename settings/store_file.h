#pragma once

#include <sys/types.h>

#include <string>

namespace corvane {

// Which file a path named when it was looked at.
struct StoreFileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// Makes sure the store file exists: missing folders are created with mode 0700
// and a missing file with mode 0600 (an empty file is an empty database).
// Existing folders and files keep their modes. False when that fails or the
// path is not absolute.
bool EnsureStoreFile(const std::string& path, StoreFileId& id);

// Moves an unreadable store file to "<path>.broken-YYYYMMDD-HHMMSS" (local
// time; "-2", "-3"... added when that name is taken), so that a fresh store can
// take its place. Nothing is overwritten or deleted. SQLite's own log and
// journal files stay: SQLite never replays them into an empty file. Does
// nothing when the path no longer names the file `id` says, because another
// instance has moved it already. Returns the new name, or "" when nothing was
// moved.
std::string MoveStoreAside(const std::string& path, const StoreFileId& id);

}  // namespace corvane

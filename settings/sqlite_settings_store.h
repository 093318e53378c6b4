#pragma once

#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace corvane {

// The store as one SQLite file (schema in sqlite_settings_store.cpp). Every
// open key is a connection of its own, so two windows, or two running
// programs, each hold their own handles; each write is one transaction, and
// for each value the last write wins.
//
// A file that is not a readable database is moved aside when a key is opened
// or created, and a fresh store takes its place.
class SqliteSettingsStore : public SettingsStore {
 public:
  explicit SqliteSettingsStore(std::string databasePath);

  OpenedKey OpenKey(std::string_view path) override;
  OpenedKey CreateKey(std::string_view path) override;

 private:
  std::string databasePath_;
};

}  // namespace corvane

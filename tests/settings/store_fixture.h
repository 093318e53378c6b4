#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/settings/stored_value.h"
#include "tests/support/temp_folder.h"

struct sqlite3;

namespace corvane::testing {

// Another program in the middle of a write: holds the store's write lock from
// construction until Release(), which commits what PutUncommitted wrote.
class StoreLock {
 public:
  explicit StoreLock(const std::string& databasePath);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  void PutUncommitted(std::string_view name, const std::vector<std::uint8_t>& bytes);
  void Release();

 private:
  sqlite3* db_ = nullptr;
};

// A temporary per-user configuration folder (XDG_CONFIG_HOME, not created
// yet) and direct access to the store file in it, independent of the code
// under test.
class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest();
  ~SettingsStoreTest() override;

  std::string ConfigHome() const { return temp_.File("config"); }
  std::string StoreFolder() const { return ConfigHome() + "/corvane"; }
  std::string DatabasePath() const { return StoreFolder() + "/settings.db"; }

  // The values of the settings key, in name order; empty when there is no key.
  std::vector<StoredValue> Values() const;
  std::optional<StoredValue> Value(std::string_view name) const;
  // Key paths present, in order.
  std::vector<std::string> KeyPaths() const;
  // Creates the settings key when missing and stores a value with any type and bytes.
  void PutValue(std::string_view name, std::uint32_t type, const Bytes& bytes) const;
  void PutValues(const std::vector<StoredValue>& values) const;
  void RemoveValue(std::string_view name) const;
  // Removes the settings key with its values, as a technician could by hand.
  void RemoveSettingsKey() const;

 private:
  TempFolder temp_;
  std::optional<std::string> savedConfigHome_;
};

}  // namespace corvane::testing

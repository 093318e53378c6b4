#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/window_settings.h"
#include "tests/settings/stored_value.h"

namespace corvane::testing {

// The members both windows start from.
SettingsMembers DefaultMembers();
void ExpectMembers(const SettingsMembers& actual, const SettingsMembers& expected);

// The store under test seen from outside it, by the test's own means.
struct StoreAccess {
  std::function<std::vector<StoredValue>()> values;  // in name order
  std::function<void(const StoredValue&)> put;
  std::function<void(const std::string& name)> remove;
};

// The main window's load against one app_ value stored in each shape: what
// it reads and what it leaves in the store. Runs after a first run.
void RunMainWindowLoadOrRepairTable(const StoreAccess& store);

}  // namespace corvane::testing

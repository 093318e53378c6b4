// The settings in the registry: the load-or-repair rules and the save
// triggers on the real registry calls. Each test runs with HKEY_CURRENT_USER
// redirected to a scratch key of its own, so the user's settings are never
// touched; the fixture reads and writes that key with the plain registry
// calls, independently of the store under test.
#define WIN32_LEAN_AND_MEAN  // no "interface" macro
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/registry_settings_store.h"
#include "settings/save_triggers.h"
#include "settings/value_names.h"
#include "settings/window_settings.h"
#include "tests/settings/load_or_repair_table.h"

namespace corvane {
namespace {

using namespace std::string_literals;
using testing::Bytes;
using testing::DefaultMembers;
using testing::ExpectMembers;
using testing::FirstRunValues;
using testing::NumberBytes;
using testing::RawBytes;
using testing::StoredValue;
using testing::TextBytes;

const std::string kKeyPath(SettingsPath);

// The redirect made in SetUp holds for the whole process, so the store under test and the static
// helpers below reach the same scratch key through HKEY_CURRENT_USER.
class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous runs apart, and the test name keeps the tests of one run
    // apart.
    scratchPath_ = "Software\\Corvane tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratchPath_.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
              ERROR_SUCCESS);
    // From here on kKeyPath resolves beneath the scratch key. If this fails, the fatal assertion
    // keeps gtest from running the test body, which would otherwise work on the user's real key.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
  }

  void TearDown() override {
    // The redirect has to end first: scratchPath_ is relative to the real HKEY_CURRENT_USER and
    // would not be found inside the scratch key. gtest calls TearDown even after a fatal failure
    // in SetUp, hence the null check on the handle.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (scratch_) RegCloseKey(scratch_);
    // RegDeleteKeyA refuses a key that still has subkeys, so the tree beneath it goes first.
    RegDeleteTreeA(HKEY_CURRENT_USER, scratchPath_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, scratchPath_.c_str());
  }

  // Opens and never creates, so asking leaves the registry as it was. A failure of any kind counts
  // as absent.
  static bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // The settings key's values in name order; empty when there is no key.
  static std::vector<StoredValue> Values() {
    std::vector<StoredValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
      char name[256];
      // Both lengths are in-out arguments: capacity going in, actual length coming back. They are
      // therefore set afresh for each value.
      DWORD nameLength = sizeof name;
      DWORD type = 0;
      Bytes data(4096);
      DWORD size = static_cast<DWORD>(data.size());
      // Any failure ends the listing, normally the one for running out of values. A value larger
      // than the 4096-byte buffer would end it too, so test data has to stay below that.
      if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
      data.resize(size);
      values.push_back({name, type, data});
    }
    RegCloseKey(key);
    // The registry promises no enumeration order; sorting lets callers compare whole vectors with
    // ==.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return values;
  }

  // Stores exactly these bytes. The byte after them is not a zero, so the
  // registry cannot take a terminating zero from there.
  static void PutValue(const std::string& name, DWORD type, const Bytes& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    Bytes guarded = bytes;
    guarded.push_back(0xFF);
    // The size leaves the guard byte out: for the bytes 41 42 the buffer is 41 42 FF and the size
    // passed is 2.
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, guarded.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void PutValues(const std::vector<StoredValue>& values) {
    for (const auto& value : values) PutValue(value.name, value.type, value.bytes);
  }
  static void RemoveValue(const std::string& name) {
    HKEY key = nullptr;
    // Opens rather than creates, so the key has to exist already. A name that is not there is no
    // failure, as the delete's result is not checked.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
  }

  // Brings the key to its first-run state through the real load. A failed assertion here leaves
  // only this helper; the calling test carries on.
  void FirstRun() {
    SettingsKey key;
    SettingsMembers members = DefaultMembers();
    LoadApplicationSettings(key, members);
    ASSERT_EQ(Values(), FirstRunValues());
  }

 private:
  std::string scratchPath_;
  HKEY scratch_ = nullptr;
};

TEST_F(RegistrySettingsTest, FirstRunCreatesTheKeyWithItsParentsAndExactlyEightValues) {
  // Without this check a leftover key could make the later KeyExists checks pass.
  ASSERT_FALSE(KeyExists("Software\\TALVEN"));
  SettingsKey key;
  SettingsMembers members = DefaultMembers();
  LoadApplicationSettings(key, members);

  EXPECT_TRUE(key.IsOpen());
  ExpectMembers(members, DefaultMembers());
  EXPECT_EQ(Values(), FirstRunValues());
  EXPECT_TRUE(KeyExists("Software\\TALVEN"));
  // The key is the one the system names, in any case, as the registry compares.
  EXPECT_TRUE(KeyExists("software\\talven\\corvane v2.0"));
}

TEST_F(RegistrySettingsTest, MainWindowReadsGoodValuesAndRepairsBadOnes) {
  FirstRun();
  // The table gets the fixture's own read, write and delete, so what it stores and sees does not
  // pass through the store under test. FirstRun comes before it because RemoveValue needs an
  // existing key.
  testing::RunMainWindowLoadOrRepairTable({[] { return Values(); },
                                           [](const StoredValue& v) { PutValue(v.name, v.type, v.bytes); },
                                           [](const std::string& name) { RemoveValue(name); }});
}

TEST_F(RegistrySettingsTest, OnlyTheMainWindowCreatesTheKeyAndOnlyTheBootLoaderWindowWritesItsValues) {
  SettingsKey loaderKey;
  SettingsMembers loaderMembers = DefaultMembers();
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  EXPECT_FALSE(loaderKey.IsOpen());
  EXPECT_FALSE(KeyExists(kKeyPath));

  FirstRun();
  // Takes four of the eight first-run values away, so the size check below expects the four app_
  // values.
  for (const char* name : {"loader_Interface", "loader_Port", "loader_Baudrate", "loader_Path"}) RemoveValue(name);
  // A value put there by the test: the main window has to read it back, and neither load may write
  // over it.
  PutValue("app_Port", REG_SZ, TextBytes("COM2"));
  const auto appOnly = Values();
  ASSERT_EQ(appOnly.size(), 4u);

  SettingsKey mainKey;
  SettingsMembers mainMembers = DefaultMembers();
  LoadApplicationSettings(mainKey, mainMembers);
  EXPECT_EQ(mainMembers.portName, "COM2");
  // The main window's load must leave the missing loader_ values missing.
  EXPECT_EQ(Values(), appOnly);

  // The same key object that stayed closed above is used again; now that the registry key exists,
  // the load opens it and writes the four missing values.
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  EXPECT_TRUE(loaderKey.IsOpen());
  ExpectMembers(loaderMembers, DefaultMembers());
  auto expected = FirstRunValues();
  for (auto& value : expected)
    if (value.name == "app_Port") value.bytes = TextBytes("COM2");
  EXPECT_EQ(Values(), expected);
}

TEST_F(RegistrySettingsTest, EachSaveTriggerStoresItsOneValueWithItsType) {
  FirstRun();
  SettingsKey key;
  SettingsMembers members = DefaultMembers();
  // The load opens the key that the four saves below write through.
  LoadApplicationSettings(key, members);

  EXPECT_EQ(SaveInterface(key, kApplicationValueNames, 1), settings_status::kOk);
  EXPECT_EQ(SavePortName(key, kApplicationValueNames, "COM3"), settings_status::kOk);
  EXPECT_EQ(SaveBaudRate(key, kApplicationValueNames, "38400"), settings_status::kOk);
  EXPECT_EQ(SaveImagePath(key, kApplicationValueNames, "C:\\fw\\new.bin"), settings_status::kOk);

  // Starting from the full first-run set also catches a save that lands under a loader_ name or
  // adds a value.
  auto expected = FirstRunValues();
  for (auto& value : expected) {
    if (value.name == "app_Interface") value.bytes = NumberBytes(1);
    if (value.name == "app_Port") value.bytes = TextBytes("COM3");
    if (value.name == "app_Baudrate") value.bytes = TextBytes("38400");
    if (value.name == "app_Path") value.bytes = TextBytes("C:\\fw\\new.bin");
  }
  EXPECT_EQ(Values(), expected);

  // What the next run starts with.
  SettingsKey nextRun;
  SettingsMembers next = DefaultMembers();
  // Reads through a second SettingsKey, so the members can only have come from the registry.
  LoadApplicationSettings(nextRun, next);
  ExpectMembers(next, {1, "COM3", "38400", "C:\\fw\\new.bin"});
}

TEST_F(RegistrySettingsTest, NamesHoldingAZeroByteAreRefusedNotCutShort) {
  RegistrySettingsStore store;
  // Cut at its zero, this path would be "Software" and the name "app_Port".
  EXPECT_EQ(store.CreateKey("Software\0TALVEN"s).status, settings_status::kInvalidParameter);
  OpenedKey opened = store.CreateKey(kKeyPath);
  ASSERT_EQ(opened.status, settings_status::kOk);
  PutValue("app_Port", REG_SZ, TextBytes("COM2"));
  const Bytes data = TextBytes("COM3");
  EXPECT_EQ(opened.handle->SetValue("app_Port\0x"s, REG_SZ, data), settings_status::kInvalidParameter);
  EXPECT_EQ(opened.handle->QueryValue("app_Port\0x"s).status, settings_status::kInvalidParameter);
  // Checks the count before indexing, since Values() may be empty. One value still holding COM2
  // shows that the refused SetValue wrote under neither the full name nor the shortened one.
  ASSERT_EQ(Values().size(), 1u);
  EXPECT_EQ(Values()[0], (StoredValue{"app_Port", REG_SZ, TextBytes("COM2")}));
  // A well-formed but absent name gets a different status, so the refusals above are not just the
  // answer to any failed lookup.
  EXPECT_EQ(opened.handle->QueryValue("no such value").status, settings_status::kFileNotFound);
}

}  // namespace
}  // namespace corvane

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
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "settings/registry_settings_store.h"
#include "settings/save_triggers.h"
#include "settings/value_names.h"
#include "settings/window_settings.h"

namespace corvane {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes RawBytes(const std::string& bytes) { return Bytes(bytes.begin(), bytes.end()); }
Bytes TextBytes(const std::string& text) { return RawBytes(text + '\0'); }
Bytes NumberBytes(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

struct StoredValue {
  std::string name;
  DWORD type = 0;
  Bytes bytes;
  bool operator==(const StoredValue&) const = default;
};
void PrintTo(const StoredValue& value, std::ostream* out) {
  *out << value.name << " type " << value.type << " [";
  for (const std::uint8_t byte : value.bytes) *out << ' ' << static_cast<int>(byte);
  *out << " ]";
}

const std::string kKeyPath(SettingsPath);

std::vector<StoredValue> FirstRunValues() {
  return {{"app_Baudrate", REG_SZ, TextBytes("9600")},   {"app_Interface", REG_DWORD, NumberBytes(0)},
          {"app_Path", REG_SZ, TextBytes("")},           {"app_Port", REG_SZ, TextBytes("COM1")},
          {"loader_Baudrate", REG_SZ, TextBytes("9600")}, {"loader_Interface", REG_DWORD, NumberBytes(0)},
          {"loader_Path", REG_SZ, TextBytes("")},        {"loader_Port", REG_SZ, TextBytes("COM1")}};
}

SettingsMembers Defaults() { return {0, "COM1", "9600", ""}; }

void ExpectMembers(const SettingsMembers& actual, const SettingsMembers& expected) {
  EXPECT_EQ(actual.interface, expected.interface);
  EXPECT_EQ(actual.portName, expected.portName);
  EXPECT_EQ(actual.baudRate, expected.baudRate);
  EXPECT_EQ(actual.imagePath, expected.imagePath);
}

class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratchPath_ = "Software\\Corvane tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratchPath_.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
  }

  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (scratch_) RegCloseKey(scratch_);
    RegDeleteTreeA(HKEY_CURRENT_USER, scratchPath_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, scratchPath_.c_str());
  }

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
      DWORD nameLength = sizeof name;
      DWORD type = 0;
      Bytes data(4096);
      DWORD size = static_cast<DWORD>(data.size());
      if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
      data.resize(size);
      values.push_back({name, type, data});
    }
    RegCloseKey(key);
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
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, guarded.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void PutValues(const std::vector<StoredValue>& values) {
    for (const auto& value : values) PutValue(value.name, value.type, value.bytes);
  }
  static void RemoveValue(const std::string& name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
  }

  void FirstRun() {
    SettingsKey key;
    SettingsMembers members = Defaults();
    LoadApplicationSettings(key, members);
    ASSERT_EQ(Values(), FirstRunValues());
  }

 private:
  std::string scratchPath_;
  HKEY scratch_ = nullptr;
};

TEST_F(RegistrySettingsTest, FirstRunCreatesTheKeyWithItsParentsAndExactlyEightValues) {
  ASSERT_FALSE(KeyExists("Software\\TALVEN"));
  SettingsKey key;
  SettingsMembers members = Defaults();
  LoadApplicationSettings(key, members);

  EXPECT_TRUE(key.IsOpen());
  ExpectMembers(members, Defaults());
  EXPECT_EQ(Values(), FirstRunValues());
  EXPECT_TRUE(KeyExists("Software\\TALVEN"));
  // The key is the one the system names, in any case, as the registry compares.
  EXPECT_TRUE(KeyExists("software\\talven\\corvane v2.0"));
}

// One app_ value stored in some shape, and what the main window's load makes of it.
struct LoadCase {
  const char* what;
  const char* name;
  std::optional<StoredValue> stored;  // nullopt: the value is missing
  std::variant<std::int32_t, std::string> member;
  StoredValue after;  // the value in the registry after the load
};

void SetMember(SettingsMembers& members, const std::string& name,
               const std::variant<std::int32_t, std::string>& value) {
  if (name == "app_Interface") members.interface = std::get<std::int32_t>(value);
  if (name == "app_Port") members.portName = std::get<std::string>(value);
  if (name == "app_Baudrate") members.baudRate = std::get<std::string>(value);
  if (name == "app_Path") members.imagePath = std::get<std::string>(value);
}

TEST_F(RegistrySettingsTest, MainWindowReadsGoodValuesAndRepairsBadOnes) {
  const std::string longest(1023, 'p');
  const std::string tooLong(1024, 'p');
  // Stored values that differ from the defaults, so a read shows.
  const std::vector<StoredValue> good = {
      {"app_Baudrate", REG_SZ, TextBytes("115200")},       {"app_Interface", REG_DWORD, NumberBytes(1)},
      {"app_Path", REG_SZ, TextBytes("C:\\fw\\app.dat")},  {"app_Port", REG_SZ, TextBytes("COM2")},
      {"loader_Baudrate", REG_SZ, TextBytes("57600")},     {"loader_Interface", REG_DWORD, NumberBytes(1)},
      {"loader_Path", REG_SZ, TextBytes("C:\\fw\\boot.bin")}, {"loader_Port", REG_SZ, TextBytes("COM4")}};
  const SettingsMembers goodMembers{1, "COM2", "115200", "C:\\fw\\app.dat"};

  const LoadCase cases[] = {
      {"all values good", "app_Port", good[3], "COM2"s, good[3]},
      {"port missing", "app_Port", std::nullopt, "COM1"s, {"app_Port", REG_SZ, TextBytes("COM1")}},
      {"interface stored as the text 1", "app_Interface", StoredValue{"app_Interface", REG_SZ, TextBytes("1")}, 0,
       {"app_Interface", REG_DWORD, NumberBytes(0)}},
      {"port stored as a number", "app_Port", StoredValue{"app_Port", REG_DWORD, NumberBytes(2)}, "COM1"s,
       {"app_Port", REG_SZ, TextBytes("COM1")}},
      {"port not terminated", "app_Port", StoredValue{"app_Port", REG_SZ, RawBytes("COM2")}, "COM1"s,
       {"app_Port", REG_SZ, TextBytes("COM1")}},
      {"port with no data", "app_Port", StoredValue{"app_Port", REG_SZ, {}}, ""s, {"app_Port", REG_SZ, {}}},
      {"baud rate with no data, raw bytes", "app_Baudrate", StoredValue{"app_Baudrate", REG_BINARY, {}}, ""s,
       {"app_Baudrate", REG_BINARY, {}}},
      {"path of 1023 characters", "app_Path", StoredValue{"app_Path", REG_SZ, TextBytes(longest)}, longest,
       {"app_Path", REG_SZ, TextBytes(longest)}},
      {"path of 1024 characters", "app_Path", StoredValue{"app_Path", REG_SZ, TextBytes(tooLong)}, ""s,
       {"app_Path", REG_SZ, TextBytes("")}},
      {"multi-text path", "app_Path", StoredValue{"app_Path", REG_MULTI_SZ, RawBytes("C:\\a.dat\0C:\\b.dat\0\0"s)},
       "C:\\a.dat"s, {"app_Path", REG_MULTI_SZ, RawBytes("C:\\a.dat\0C:\\b.dat\0\0"s)}},
      {"multi-text path without its final zero", "app_Path",
       StoredValue{"app_Path", REG_MULTI_SZ, RawBytes("C:\\a.dat\0b\0"s)}, ""s, {"app_Path", REG_SZ, TextBytes("")}},
      {"expandable path", "app_Path", StoredValue{"app_Path", REG_EXPAND_SZ, TextBytes("%TEMP%\\a.dat")},
       "%TEMP%\\a.dat"s, {"app_Path", REG_EXPAND_SZ, TextBytes("%TEMP%\\a.dat")}},
      {"path as raw bytes", "app_Path", StoredValue{"app_Path", REG_BINARY, TextBytes("C:\\a.dat")}, ""s,
       {"app_Path", REG_SZ, TextBytes("")}},
      {"interface 7", "app_Interface", StoredValue{"app_Interface", REG_DWORD, NumberBytes(7)}, 7,
       {"app_Interface", REG_DWORD, NumberBytes(7)}},
      {"interface of 8 bytes", "app_Interface", StoredValue{"app_Interface", REG_DWORD, RawBytes("\1\0\0\0\0\0\0\0"s)},
       0, {"app_Interface", REG_DWORD, NumberBytes(0)}},
      {"interface big-endian", "app_Interface",
       StoredValue{"app_Interface", REG_DWORD_BIG_ENDIAN, RawBytes("\0\0\0\1"s)}, 0,
       {"app_Interface", REG_DWORD, NumberBytes(0)}},
      {"interface of 2 bytes", "app_Interface", StoredValue{"app_Interface", REG_DWORD, RawBytes("\1\0"s)}, 0,
       {"app_Interface", REG_DWORD, NumberBytes(0)}},
  };
  FirstRun();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutValues(good);
    if (c.stored) {
      PutValue(c.name, c.stored->type, c.stored->bytes);
    } else {
      RemoveValue(c.name);
    }

    SettingsKey key;
    SettingsMembers members = Defaults();
    LoadApplicationSettings(key, members);

    SettingsMembers expectedMembers = goodMembers;
    SetMember(expectedMembers, c.name, c.member);
    ExpectMembers(members, expectedMembers);
    std::vector<StoredValue> expectedValues;
    for (const auto& value : good) expectedValues.push_back(value.name == c.name ? c.after : value);
    EXPECT_EQ(Values(), expectedValues);
  }
}

TEST_F(RegistrySettingsTest, OnlyTheMainWindowCreatesTheKeyAndOnlyTheBootLoaderWindowWritesItsValues) {
  SettingsKey loaderKey;
  SettingsMembers loaderMembers = Defaults();
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  EXPECT_FALSE(loaderKey.IsOpen());
  EXPECT_FALSE(KeyExists(kKeyPath));

  FirstRun();
  for (const char* name : {"loader_Interface", "loader_Port", "loader_Baudrate", "loader_Path"}) RemoveValue(name);
  PutValue("app_Port", REG_SZ, TextBytes("COM2"));
  const auto appOnly = Values();
  ASSERT_EQ(appOnly.size(), 4u);

  SettingsKey mainKey;
  SettingsMembers mainMembers = Defaults();
  LoadApplicationSettings(mainKey, mainMembers);
  EXPECT_EQ(mainMembers.portName, "COM2");
  EXPECT_EQ(Values(), appOnly);

  LoadBootLoaderSettings(loaderKey, loaderMembers);
  EXPECT_TRUE(loaderKey.IsOpen());
  ExpectMembers(loaderMembers, Defaults());
  auto expected = FirstRunValues();
  for (auto& value : expected)
    if (value.name == "app_Port") value.bytes = TextBytes("COM2");
  EXPECT_EQ(Values(), expected);
}

TEST_F(RegistrySettingsTest, EachSaveTriggerStoresItsOneValueWithItsType) {
  FirstRun();
  SettingsKey key;
  SettingsMembers members = Defaults();
  LoadApplicationSettings(key, members);

  EXPECT_EQ(SaveInterface(key, kApplicationValueNames, 1), settings_status::kOk);
  EXPECT_EQ(SavePortName(key, kApplicationValueNames, "COM3"), settings_status::kOk);
  EXPECT_EQ(SaveBaudRate(key, kApplicationValueNames, "38400"), settings_status::kOk);
  EXPECT_EQ(SaveImagePath(key, kApplicationValueNames, "C:\\fw\\new.bin"), settings_status::kOk);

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
  SettingsMembers next = Defaults();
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
  ASSERT_EQ(Values().size(), 1u);
  EXPECT_EQ(Values()[0], (StoredValue{"app_Port", REG_SZ, TextBytes("COM2")}));
  EXPECT_EQ(opened.handle->QueryValue("no such value").status, settings_status::kFileNotFound);
}

}  // namespace
}  // namespace corvane

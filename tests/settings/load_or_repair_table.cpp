/*
 * Runs one table of stored values through LoadApplicationSettings and checks both results of a
 * load: the members it fills in and the values the store holds afterwards. Each case starts from a
 * full set of good values, replaces or removes one of them through the given StoreAccess, loads,
 * and then compares members and store with the good set changed in that one place. The StoreAccess
 * must reach the same store that a default-constructed SettingsKey opens, or the load would not
 * see what the case wrote.
 */
#include "tests/settings/load_or_repair_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace corvane::testing {

namespace {

using namespace std::string_literals;

// The registry's value types; the store file keeps the same numbers.
constexpr std::uint32_t kText = 1, kExpandableText = 2, kRaw = 3, kNumber = 4, kNumberBigEndian = 5,
                        kMultiText = 7;

// One app_ value stored in some shape, and what the main window's load makes of it.
struct LoadCase {
  const char* what;
  const char* name;
  // When present, its own name must equal `name`: the put uses the stored value's name, while the
  // expectations are looked up by `name`.
  std::optional<StoredValue> stored;  // nullopt: the value is missing
  // Holds a number for app_Interface and text for the other three; the wrong alternative makes
  // std::get throw in SetMember.
  std::variant<std::int32_t, std::string> member;
  // Equals the stored value where the load accepts it, and the default written back where it does
  // not.
  StoredValue after;  // the value in the store after the load
};

// A name that matches none of the four leaves the members as they were, so a misspelt case would
// expect the good members unchanged.
void SetMember(SettingsMembers& members, const std::string& name,
               const std::variant<std::int32_t, std::string>& value) {
  if (name == "app_Interface") members.interface = std::get<std::int32_t>(value);
  if (name == "app_Port") members.portName = std::get<std::string>(value);
  if (name == "app_Baudrate") members.baudRate = std::get<std::string>(value);
  if (name == "app_Path") members.imagePath = std::get<std::string>(value);
}

}  // namespace

SettingsMembers DefaultMembers() { return {0, "COM1", "9600", ""}; }

// The checks are non-fatal, so one run reports every member that differs.
void ExpectMembers(const SettingsMembers& actual, const SettingsMembers& expected) {
  EXPECT_EQ(actual.interface, expected.interface);
  EXPECT_EQ(actual.portName, expected.portName);
  EXPECT_EQ(actual.baudRate, expected.baudRate);
  EXPECT_EQ(actual.imagePath, expected.imagePath);
}

void RunMainWindowLoadOrRepairTable(const StoreAccess& store) {
  const std::string longest(1023, 'p');
  // One character past the longest accepted path: 1023 characters and the final zero fill 1024
  // bytes, and this text needs 1025.
  const std::string tooLong(1024, 'p');
  // Stored values that differ from the defaults, so a read shows.
  const std::vector<StoredValue> good = {
      {"app_Baudrate", kText, TextBytes("115200")},      {"app_Interface", kNumber, NumberBytes(1)},
      {"app_Path", kText, TextBytes("/fw/app.dat")},     {"app_Port", kText, TextBytes("COM2")},
      {"loader_Baudrate", kText, TextBytes("57600")},    {"loader_Interface", kNumber, NumberBytes(1)},
      {"loader_Path", kText, TextBytes("/fw/boot.bin")}, {"loader_Port", kText, TextBytes("COM4")}};
  // Must agree with the four app_ values above; the load is not expected to pick up the loader_
  // ones.
  const SettingsMembers goodMembers{1, "COM2", "115200", "/fw/app.dat"};

  // Empty data is accepted as empty text, so the port becomes "" and not "COM1", whereas a wrong
  // type or a missing final zero brings the default back. The `s` suffix on the byte strings keeps
  // their embedded zeros, which a plain literal would lose at the first one.
  const LoadCase cases[] = {
      {"all values good", "app_Port", good[3], "COM2"s, good[3]},
      {"port missing", "app_Port", std::nullopt, "COM1"s, {"app_Port", kText, TextBytes("COM1")}},
      {"interface stored as the text 1", "app_Interface", StoredValue{"app_Interface", kText, TextBytes("1")}, 0,
       {"app_Interface", kNumber, NumberBytes(0)}},
      {"port stored as a number", "app_Port", StoredValue{"app_Port", kNumber, NumberBytes(2)}, "COM1"s,
       {"app_Port", kText, TextBytes("COM1")}},
      {"port not terminated", "app_Port", StoredValue{"app_Port", kText, RawBytes("COM2")}, "COM1"s,
       {"app_Port", kText, TextBytes("COM1")}},
      {"port with no data", "app_Port", StoredValue{"app_Port", kText, {}}, ""s, {"app_Port", kText, {}}},
      {"baud rate with no data, raw bytes", "app_Baudrate", StoredValue{"app_Baudrate", kRaw, {}}, ""s,
       {"app_Baudrate", kRaw, {}}},
      {"path of 1023 characters", "app_Path", StoredValue{"app_Path", kText, TextBytes(longest)}, longest,
       {"app_Path", kText, TextBytes(longest)}},
      {"path of 1024 characters", "app_Path", StoredValue{"app_Path", kText, TextBytes(tooLong)}, ""s,
       {"app_Path", kText, TextBytes("")}},
      {"multi-text path", "app_Path", StoredValue{"app_Path", kMultiText, RawBytes("/a.dat\0/b.dat\0\0"s)},
       "/a.dat"s, {"app_Path", kMultiText, RawBytes("/a.dat\0/b.dat\0\0"s)}},
      {"multi-text path of one text without its final zero", "app_Path",
       StoredValue{"app_Path", kMultiText, RawBytes("/a.dat\0"s)}, ""s, {"app_Path", kText, TextBytes("")}},
      {"multi-text path of two texts without its final zero", "app_Path",
       StoredValue{"app_Path", kMultiText, RawBytes("/a.dat\0b\0"s)}, ""s, {"app_Path", kText, TextBytes("")}},
      {"expandable path", "app_Path", StoredValue{"app_Path", kExpandableText, TextBytes("%HOME%/a.dat")},
       "%HOME%/a.dat"s, {"app_Path", kExpandableText, TextBytes("%HOME%/a.dat")}},
      {"path as raw bytes", "app_Path", StoredValue{"app_Path", kRaw, TextBytes("/a.dat")}, ""s,
       {"app_Path", kText, TextBytes("")}},
      {"interface 7", "app_Interface", StoredValue{"app_Interface", kNumber, NumberBytes(7)}, 7,
       {"app_Interface", kNumber, NumberBytes(7)}},
      {"interface of 8 bytes", "app_Interface", StoredValue{"app_Interface", kNumber, RawBytes("\1\0\0\0\0\0\0\0"s)},
       0, {"app_Interface", kNumber, NumberBytes(0)}},
      {"interface big-endian", "app_Interface",
       StoredValue{"app_Interface", kNumberBigEndian, RawBytes("\0\0\0\1"s)}, 0,
       {"app_Interface", kNumber, NumberBytes(0)}},
      {"interface of 2 bytes", "app_Interface", StoredValue{"app_Interface", kNumber, RawBytes("\1\0"s)}, 0,
       {"app_Interface", kNumber, NumberBytes(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is shared by all cases, so this undoes what the case before changed or repaired.
    for (const StoredValue& value : good) store.put(value);
    if (c.stored) {
      store.put(*c.stored);
    } else {
      store.remove(c.name);
    }

    SettingsKey key;
    // Starting from the defaults, which differ from the good values, shows whether a member was
    // really read.
    SettingsMembers members = DefaultMembers();
    LoadApplicationSettings(key, members);

    SettingsMembers expectedMembers = goodMembers;
    SetMember(expectedMembers, c.name, c.member);
    ExpectMembers(members, expectedMembers);
    std::vector<StoredValue> expectedValues;
    // The comparison goes by position, so `good` has to stay in the order store.values() returns.
    // The loader_ values are included, which also catches a load that alters them or leaves an
    // extra value behind.
    for (const auto& value : good) expectedValues.push_back(value.name == c.name ? c.after : value);
    EXPECT_EQ(store.values(), expectedValues);
  }
}

}  // namespace corvane::testing

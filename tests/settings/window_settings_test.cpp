/*
 * Exercises how the two windows load and save their settings, comparing both the members a window
 * ends up with and the raw values left in the store. Several tests start with a first run, change
 * stored values directly, then load again through a fresh SettingsKey. LoadApplicationSettings may
 * create the key and then writes both windows' values, while LoadBootLoaderSettings only works
 * with a key that is already there. After a load, the Save functions write through the same key
 * object, so a load that left the key closed makes later saves fail.
 */
#include "settings/window_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "settings/save_triggers.h"
#include "settings/sqlite_settings_store.h"
#include "tests/settings/load_or_repair_table.h"
#include "tests/settings/store_fixture.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::DefaultMembers;
using testing::ExpectMembers;
using testing::FirstRunValues;
using testing::NumberBytes;
using testing::RawBytes;
using testing::StoredValue;
using testing::TextBytes;

unsigned ModeOf(const std::string& path) {
  // The `struct` keyword tells the type from the function of the same name. The braces zero it, so
  // a failed stat yields mode 0 after the expectation has named the path.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission and special bits: a regular file's
  // 0100600 becomes 0600.
  return info.st_mode & 07777;
}

class WindowSettingsTest : public testing::SettingsStoreTest {
 protected:
  // A first run, so that the store and the key exist with the eight defaults.
  void FirstRun() {
    // Local to this helper, so the handle is gone before a test changes the stored values.
    SettingsKey key;
    SettingsMembers members = DefaultMembers();
    LoadApplicationSettings(key, members);
    ASSERT_EQ(Values(), FirstRunValues());
  }
};

TEST_F(WindowSettingsTest, FirstRunCreatesTheKeyWithExactlyEightValues) {
  // Under 022 a plain creation would give 0755 folders and 0644 files, so the stricter modes below
  // must be asked for by the code itself. The mask belongs to the whole process, hence its return
  // to the old value before the checks.
  const mode_t oldMask = umask(022);
  SettingsKey key;
  SettingsMembers members = DefaultMembers();
  LoadApplicationSettings(key, members);
  umask(oldMask);

  EXPECT_TRUE(key.IsOpen());
  ExpectMembers(members, DefaultMembers());
  EXPECT_EQ(Values(), FirstRunValues());
  // Creating the nested key also makes a key of each level above it.
  EXPECT_EQ(KeyPaths(), (std::vector<std::string>{"Software", "Software\\TALVEN",
                                                  "Software\\TALVEN\\Corvane V2.0"}));
  // Private to the user even under a permissive umask.
  EXPECT_EQ(ModeOf(ConfigHome()), 0700u);
  EXPECT_EQ(ModeOf(StoreFolder()), 0700u);
  EXPECT_EQ(ModeOf(DatabasePath()), 0600u);
}

TEST_F(WindowSettingsTest, CreationWritesTheMainWindowsMembersForBothWindows) {
  SettingsKey key;
  // None of these are the defaults, so a creation that wrote the defaults instead of the caller's
  // members would fail the comparison.
  SettingsMembers members{1, "COM3", "19200", "/fw/app.dat"};
  LoadApplicationSettings(key, members);

  // The vectors are compared element by element, so the rows stand in name order. Type 1 goes with
  // text and type 4 with numbers.
  const std::vector<StoredValue> expected = {
      {"app_Baudrate", 1, TextBytes("19200")},    {"app_Interface", 4, NumberBytes(1)},
      {"app_Path", 1, TextBytes("/fw/app.dat")},  {"app_Port", 1, TextBytes("COM3")},
      {"loader_Baudrate", 1, TextBytes("19200")}, {"loader_Interface", 4, NumberBytes(1)},
      {"loader_Path", 1, TextBytes("/fw/app.dat")}, {"loader_Port", 1, TextBytes("COM3")}};
  EXPECT_EQ(Values(), expected);
}

TEST_F(WindowSettingsTest, MainWindowReadsGoodValuesAndRepairsBadOnes) {
  FirstRun();
  // The table of cases gets at the store through these callbacks: read all values, put one, remove
  // one.
  testing::RunMainWindowLoadOrRepairTable({[this] { return Values(); },
                                           [this](const StoredValue& v) { PutValue(v.name, v.type, v.bytes); },
                                           [this](const std::string& name) { RemoveValue(name); }});
}

TEST_F(WindowSettingsTest, BootLoaderWindowReadsItsOwnValues) {
  FirstRun();
  PutValue("loader_Interface", 4, NumberBytes(1));
  PutValue("loader_Port", 1, TextBytes("COM4"));
  PutValue("loader_Baudrate", 1, TextBytes("57600"));
  PutValue("loader_Path", 1, TextBytes("/fw/boot.bin"));
  // Differs from loader_Port, so a load that read the main window's name would give COM2 instead
  // of COM4.
  PutValue("app_Port", 1, TextBytes("COM2"));
  // Taken after the last put: equality at the end shows that loading good values writes nothing.
  const auto before = Values();

  SettingsKey key;
  SettingsMembers members = DefaultMembers();
  LoadBootLoaderSettings(key, members);

  EXPECT_TRUE(key.IsOpen());
  ExpectMembers(members, {1, "COM4", "57600", "/fw/boot.bin"});
  EXPECT_EQ(Values(), before);
}

TEST_F(WindowSettingsTest, MissingLoaderValuesAreWrittenByTheBootLoaderWindowOnly) {
  FirstRun();
  for (const char* name : {"loader_Interface", "loader_Port", "loader_Baudrate", "loader_Path"})
    RemoveValue(name);
  PutValue("app_Port", 1, TextBytes("COM2"));
  const auto appOnly = Values();
  // Eight values less the four removed. The index used further down counts on this set of names.
  ASSERT_EQ(appOnly.size(), 4u);

  SettingsKey mainKey;
  SettingsMembers mainMembers = DefaultMembers();
  LoadApplicationSettings(mainKey, mainMembers);
  EXPECT_EQ(mainMembers.portName, "COM2");
  // The key exists, so this load does not go through creation and leaves the other window's
  // missing values missing.
  EXPECT_EQ(Values(), appOnly);

  SettingsKey loaderKey;
  SettingsMembers loaderMembers = DefaultMembers();
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  ExpectMembers(loaderMembers, DefaultMembers());
  auto expected = FirstRunValues();
  // In name order app_Baudrate, app_Interface and app_Path take 0 to 2, which puts app_Port at 3.
  expected[3].bytes = TextBytes("COM2");  // app_Port
  EXPECT_EQ(Values(), expected);
}

// The store of the test's folder, whose next opening of a key fails with
// `status`, as a file that another program is writing or a passing I/O error
// makes it fail.
class KeyOpenFailsOnce : public SettingsStore {
 public:
  KeyOpenFailsOnce(const std::string& databasePath, SettingsStatus status) : store_(databasePath), status_(status) {}
  OpenedKey OpenKey(std::string_view path) override {
    // std::exchange hands back the old flag and clears it, so the first call fails and later ones
    // reach the real store.
    if (std::exchange(failNext_, false)) return {status_, nullptr};
    return store_.OpenKey(path);
  }
  // Passed on even while the failure is pending: a load that answered the failed open by creating
  // the key would get through and change the values, which the test would see.
  OpenedKey CreateKey(std::string_view path) override { return store_.CreateKey(path); }

 private:
  SqliteSettingsStore store_;
  const SettingsStatus status_;
  bool failNext_ = true;
};

// A key that fails to open is not a missing key: creating it would write the
// defaults over every stored value.
TEST_F(WindowSettingsTest, MainWindowKeepsEveryStoredValueWhenTheKeyFailsToOpen) {
  using namespace std::string_view_literals;
  FirstRun();
  // Types 2 and 7 and the interface number 7 are not what a first run writes, so any rewriting of
  // the values would show. The sv suffix keeps the trailing zero bytes that a plain C string would
  // lose.
  const std::vector<StoredValue> stored = {
      {"app_Baudrate", 1, TextBytes("115200")},      {"app_Interface", 4, NumberBytes(1)},
      {"app_Path", 2, TextBytes("/fw/app.dat")},     {"app_Port", 1, TextBytes("COM2")},
      {"loader_Baudrate", 1, TextBytes("57600")},    {"loader_Interface", 4, NumberBytes(7)},
      {"loader_Path", 7, RawBytes("/fw/boot.bin\0\0"sv)}, {"loader_Port", 1, TextBytes("COM4")}};
  PutValues(stored);
  for (const SettingsStatus status :
       {settings_status::kCantOpen, settings_status::kCantRead, settings_status::kBadDatabase}) {
    SCOPED_TRACE("open fails with " + std::to_string(static_cast<int>(status)));
    // A new store for each status, because each one fails a single opening.
    KeyOpenFailsOnce root(DatabasePath(), status);
    SettingsKey key;
    SettingsMembers members = DefaultMembers();
    LoadApplicationSettings(key, members, root);
    // This run goes on with the defaults and stores nothing.
    EXPECT_FALSE(key.IsOpen());
    ExpectMembers(members, DefaultMembers());
    // The save has to report an error rather than open or create the key by itself.
    EXPECT_NE(SavePortName(key, kApplicationValueNames, "COM3"), SettingsStatus::Ok);
    EXPECT_EQ(Values(), stored);
  }
  // The next start reads them as they were.
  SettingsKey key;
  SettingsMembers members = DefaultMembers();
  LoadApplicationSettings(key, members);
  ExpectMembers(members, {1, "COM2", "115200", "/fw/app.dat"});
  EXPECT_EQ(Values(), stored);
}

TEST_F(WindowSettingsTest, BootLoaderWindowNeverCreatesTheKey) {
  SettingsKey key;
  // Values other than the defaults, to show that the members stay as the caller set them and are
  // not reset.
  SettingsMembers members{1, "COM3", "38400", "/fw/boot.bin"};
  LoadBootLoaderSettings(key, members);

  EXPECT_FALSE(key.IsOpen());
  ExpectMembers(members, {1, "COM3", "38400", "/fw/boot.bin"});
  EXPECT_NE(SavePortName(key, kBootLoaderValueNames, "COM2"), SettingsStatus::Ok);
  EXPECT_TRUE(KeyPaths().empty());
  EXPECT_TRUE(Values().empty());
}

TEST_F(WindowSettingsTest, KeyRemovedWhileTheProgramRuns) {
  SettingsKey mainKey;
  SettingsMembers mainMembers = DefaultMembers();
  LoadApplicationSettings(mainKey, mainMembers);
  // Takes the key away while mainKey still holds its handle from the load above.
  RemoveSettingsKey();

  // The boot loader window opens now: defaults, no handle, no new key.
  SettingsKey loaderKey;
  SettingsMembers loaderMembers = DefaultMembers();
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  EXPECT_FALSE(loaderKey.IsOpen());
  ExpectMembers(loaderMembers, DefaultMembers());
  EXPECT_NE(SaveInterface(loaderKey, kBootLoaderValueNames, 1), SettingsStatus::Ok);

  // The main window's handle is still held, but its key is gone.
  EXPECT_TRUE(mainKey.IsOpen());
  EXPECT_NE(SavePortName(mainKey, kApplicationValueNames, "COM3"), SettingsStatus::Ok);
  EXPECT_NE(mainKey.ReadText("app_Port").status, SettingsStatus::Ok);

  // Just the last level is gone, and neither the loads nor the refused saves have brought it back.
  EXPECT_EQ(KeyPaths(), (std::vector<std::string>{"Software", "Software\\TALVEN"}));
  EXPECT_TRUE(Values().empty());
}

TEST_F(WindowSettingsTest, ChoicesCarryOverToTheNextRun) {
  {
    // The inner block is the first run: its keys are destroyed before the second run loads.
    SettingsKey mainKey;
    SettingsMembers mainMembers = DefaultMembers();
    LoadApplicationSettings(mainKey, mainMembers);
    SaveInterface(mainKey, kApplicationValueNames, 1);
    SaveImagePath(mainKey, kApplicationValueNames, "/fw/app.dat");

    SettingsKey loaderKey;
    SettingsMembers loaderMembers = DefaultMembers();
    LoadBootLoaderSettings(loaderKey, loaderMembers);
    SaveBaudRate(loaderKey, kBootLoaderValueNames, "115200");
  }
  SettingsKey mainKey;
  SettingsMembers mainMembers = DefaultMembers();
  LoadApplicationSettings(mainKey, mainMembers);
  // Interface and path come from the saves above. COM1 and 9600 are still the defaults written at
  // creation.
  ExpectMembers(mainMembers, {1, "COM1", "9600", "/fw/app.dat"});

  SettingsKey loaderKey;
  SettingsMembers loaderMembers = DefaultMembers();
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  // Creation wrote the loader values before the main window's choices were saved, so interface 0
  // and the empty path remain and just the baud rate has changed.
  ExpectMembers(loaderMembers, {0, "COM1", "115200", ""});
}

}  // namespace
}  // namespace corvane

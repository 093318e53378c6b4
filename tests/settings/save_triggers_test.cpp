/*
 * Checks that a save from either window changes one stored value and leaves the others as they
 * were. The main test loads both windows' settings into a fresh store, then runs a table of saves
 * in order, comparing the whole store with a snapshot taken just before each save. Two further
 * tests try saves through a closed handle and through one opened for reading only, and expect an
 * error and an unchanged store.
 */
#include "settings/save_triggers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/window_settings.h"
#include "tests/settings/store_fixture.h"

namespace corvane {
namespace {

using testing::FirstRunValues;
using testing::NumberBytes;
using testing::StoredValue;
using testing::TextBytes;

enum class Window { Main, BootLoader };

// One save and the value it must leave behind. The handle is passed in when the row runs, so rows
// of both windows fit one table.
struct TriggerCase {
  const char* what;
  Window window;
  std::function<SettingsStatus(SettingsKey&)> save;
  // Also picks the entry to replace in the snapshot, so its name must be one that a first run
  // already stores.
  StoredValue written;
};

using SaveTriggersTest = testing::SettingsStoreTest;

// A row proves something only if it changes the store. Interface starts at 0, so the row saving 1
// comes before the row saving 0; the other way round, a save that did nothing would pass the first
// of them. The empty path likewise follows a filled one.
TEST_F(SaveTriggersTest, EachTriggerWritesExactlyItsOneValue) {
  // In order: each radio row changes its value from the one before.
  const TriggerCase cases[] = {
      {"main: USB clicked", Window::Main,
       [](SettingsKey& key) { return SaveInterface(key, kApplicationValueNames, 1); },
       {"app_Interface", 4, NumberBytes(1)}},
      {"main: RS232 clicked", Window::Main,
       [](SettingsKey& key) { return SaveInterface(key, kApplicationValueNames, 0); },
       {"app_Interface", 4, NumberBytes(0)}},
      {"main: port chosen", Window::Main,
       [](SettingsKey& key) { return SavePortName(key, kApplicationValueNames, "COM4"); },
       {"app_Port", 1, TextBytes("COM4")}},
      {"main: baud rate chosen", Window::Main,
       [](SettingsKey& key) { return SaveBaudRate(key, kApplicationValueNames, "57600"); },
       {"app_Baudrate", 1, TextBytes("57600")}},
      {"main: path box left", Window::Main,
       [](SettingsKey& key) { return SaveImagePath(key, kApplicationValueNames, "/fw/\xe9t\xe9 1.dat"); },
       {"app_Path", 1, TextBytes("/fw/\xe9t\xe9 1.dat")}},
      {"main: path box left empty", Window::Main,
       [](SettingsKey& key) { return SaveImagePath(key, kApplicationValueNames, ""); },
       {"app_Path", 1, TextBytes("")}},
      {"main: file browsed", Window::Main,
       [](SettingsKey& key) { return SaveImagePath(key, kApplicationValueNames, "/home/tech/app.bin"); },
       {"app_Path", 1, TextBytes("/home/tech/app.bin")}},
      {"boot loader: USB clicked", Window::BootLoader,
       [](SettingsKey& key) { return SaveInterface(key, kBootLoaderValueNames, 1); },
       {"loader_Interface", 4, NumberBytes(1)}},
      {"boot loader: RS232 clicked", Window::BootLoader,
       [](SettingsKey& key) { return SaveInterface(key, kBootLoaderValueNames, 0); },
       {"loader_Interface", 4, NumberBytes(0)}},
      {"boot loader: port chosen", Window::BootLoader,
       [](SettingsKey& key) { return SavePortName(key, kBootLoaderValueNames, "COM3"); },
       {"loader_Port", 1, TextBytes("COM3")}},
      {"boot loader: baud rate chosen", Window::BootLoader,
       [](SettingsKey& key) { return SaveBaudRate(key, kBootLoaderValueNames, "115200"); },
       {"loader_Baudrate", 1, TextBytes("115200")}},
      {"boot loader: path box left", Window::BootLoader,
       [](SettingsKey& key) { return SaveImagePath(key, kBootLoaderValueNames, "/fw/boot.dat"); },
       {"loader_Path", 1, TextBytes("/fw/boot.dat")}},
      {"boot loader: file browsed", Window::BootLoader,
       [](SettingsKey& key) { return SaveImagePath(key, kBootLoaderValueNames, "/home/tech/boot.bin"); },
       {"loader_Path", 1, TextBytes("/home/tech/boot.bin")}},
  };

  // Both windows open at once, each with its own handle.
  SettingsKey mainKey;
  SettingsMembers mainMembers{0, "COM1", "9600", ""};
  LoadApplicationSettings(mainKey, mainMembers);
  SettingsKey loaderKey;
  SettingsMembers loaderMembers{0, "COM1", "9600", ""};
  LoadBootLoaderSettings(loaderKey, loaderMembers);
  ASSERT_EQ(Values(), FirstRunValues());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The state before this save, with one entry replaced: in the first row app_Interface goes
    // from 0 to 1 and the other seven entries must stay equal. A write under the other window's
    // name would show up too.
    auto expected = Values();
    for (auto& value : expected)
      if (value.name == c.written.name) value = c.written;

    EXPECT_EQ(c.save(c.window == Window::Main ? mainKey : loaderKey), SettingsStatus::Ok);
    EXPECT_EQ(Values(), expected);
  }
}

TEST_F(SaveTriggersTest, AClosedKeyStoresNothing) {
  SettingsKey key;
  SettingsMembers members{0, "COM1", "9600", ""};
  LoadApplicationSettings(key, members);
  key.Close();

  EXPECT_FALSE(key.IsOpen());
  EXPECT_NE(SaveInterface(key, kApplicationValueNames, 1), SettingsStatus::Ok);
  EXPECT_NE(SaveImagePath(key, kApplicationValueNames, "/fw/app.dat"), SettingsStatus::Ok);
  EXPECT_EQ(Values(), FirstRunValues());
}

TEST_F(SaveTriggersTest, AKeyOpenedWithoutWriteAccessStoresNothing) {
  // This load fills the store first, so that the read-only open below has a key to find.
  SettingsKey creator;
  SettingsMembers members{0, "COM1", "9600", ""};
  LoadApplicationSettings(creator, members);

  SettingsKey readOnly;
  const auto root = CurrentUserSettingsStore();
  ASSERT_EQ(readOnly.Open(*root, SettingsPath, key_access::kQueryValue), SettingsStatus::Ok);
  // A successful read shows that the handle works, so the refusal that follows comes from the
  // missing write access and not from a failed open.
  EXPECT_EQ(readOnly.ReadText("app_Port").text, "COM1");
  EXPECT_EQ(SavePortName(readOnly, kApplicationValueNames, "COM2"), settings_status::kAccessDenied);
  EXPECT_EQ(Values(), FirstRunValues());
}

}  // namespace
}  // namespace corvane

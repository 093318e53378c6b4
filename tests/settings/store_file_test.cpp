/*
 * Tests the settings store as a file that can be damaged, empty, or in use by another program.
 * Damaged files must be set aside unchanged and replaced by a fresh store, while an empty file is
 * simply used. Sharing is tried twice: with a lock held inside this process, where the order of
 * events is controlled, and with two writer processes running at the same time. The final contents
 * are read through the fixture's own connection.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "settings/save_triggers.h"
#include "settings/window_settings.h"
#include "tests/settings/store_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FirstRunValues;
using testing::NumberBytes;
using testing::RawBytes;
using testing::ReadFileBytes;
using testing::StoredValue;
using testing::TextBytes;

class StoreFileTest : public testing::SettingsStoreTest {
 protected:
  // Names in the store folder other than the store file and its log and index.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(StoreFolder())) {
      const std::string name = entry.path().filename();
      if (name != "settings.db" && name != "settings.db-wal" && name != "settings.db-shm")
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteStoreFile(const Bytes& bytes) const {
    fs::create_directories(StoreFolder());
    std::FILE* file = std::fopen(DatabasePath().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // The key is local, so its handle is gone before the caller touches the file.
  void FirstRun() {
    SettingsKey key;
    SettingsMembers members{0, "COM1", "9600", ""};
    LoadApplicationSettings(key, members);
    EXPECT_TRUE(key.IsOpen());
  }
};

TEST_F(StoreFileTest, UnreadableStoreIsMovedAsideAndTheProgramStartsAfresh) {
  // A real store whose pages after the first are overwritten.
  FirstRun();
  Bytes damaged = ReadFileBytes(DatabasePath());
  // Without bytes past the first 4096 the overwrite below would damage nothing, and begin() + 4096
  // could lie out of range.
  ASSERT_GT(damaged.size(), 4096u);
  std::fill(damaged.begin() + 4096, damaged.end(), 0xA5);
  // The length of 16 is given so that the zero byte ending the header counts; the literal alone
  // would give a view of 15 bytes.
  const Bytes header = RawBytes(std::string_view("SQLite format 3\0", 16));
  Bytes headerThenNoise = header;
  headerThenNoise.resize(300, 0x5A);

  struct Case {
    const char* what;
    Bytes store;
  };
  const Case cases[] = {
      {"a text file", RawBytes("these are not the settings\n")},
      {"a database with damaged pages", damaged},
      {"a database header, then noise", headerThenNoise},
  };
  const std::regex asideName(R"(settings\.db\.broken-\d{8}-\d{6}(-\d+)?)");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the set-aside file of the previous case too, which would otherwise make the count of
    // other files 2.
    fs::remove_all(StoreFolder());
    WriteStoreFile(c.store);

    SettingsKey key;
    SettingsMembers members{0, "COM1", "9600", ""};
    LoadApplicationSettings(key, members);

    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(Values(), FirstRunValues());
    const auto others = OtherFiles();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(std::regex_match(others[0], asideName)) << others[0];
    EXPECT_EQ(ReadFileBytes(StoreFolder() + "/" + others[0]), c.store);
  }
}

TEST_F(StoreFileTest, EmptyStoreFileIsUsedAsAFreshStore) {
  WriteStoreFile({});
  FirstRun();
  EXPECT_EQ(Values(), FirstRunValues());
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(StoreFileTest, AnotherProgramsWriteIsWaitedForNeverSeenHalfDone) {
  SettingsKey key;
  SettingsMembers members{0, "COM1", "9600", ""};
  LoadApplicationSettings(key, members);

  testing::StoreLock other(DatabasePath());
  other.PutUncommitted("app_Port", TextBytes("COM9"));
  // A read does not wait, and sees only what has been committed.
  const TextRead read = key.ReadText("app_Port");
  EXPECT_EQ(read.status, SettingsStatus::Ok);
  EXPECT_EQ(read.text, "COM1");

  std::atomic<bool> released{false};
  std::thread finishing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Set before Release(), so a save that got through once the lock was freed is sure to find it
    // true. In the opposite order the save could return first and the check would fail at random.
    released = true;
    other.Release();
  });
  EXPECT_EQ(SavePortName(key, kApplicationValueNames, "COM2"), SettingsStatus::Ok);
  // The store was locked until then, so success means the write waited.
  EXPECT_TRUE(released);
  finishing.join();
  // Both writes happened, in that order: the last one wins.
  EXPECT_EQ(Value("app_Port"), (StoredValue{"app_Port", 1, TextBytes("COM2")}));
}

TEST_F(StoreFileTest, TwoProgramsWriteTheSameStoreAtOnce) {
  FirstRun();
  constexpr int kRounds = 150;

  QProcess first, second;
  for (QProcess* writer : {&first, &second}) writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Both are started before either is waited for, so their rounds can overlap. They inherit
  // XDG_CONFIG_HOME from this process and so open the fixture's store.
  first.start(CORVANE_SETTINGS_WRITER, {"A", QString::number(kRounds)});
  second.start(CORVANE_SETTINGS_WRITER, {"B", QString::number(kRounds)});
  for (QProcess* writer : {&first, &second}) {
    ASSERT_TRUE(writer->waitForFinished(120000));
    EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer->exitCode(), 0) << "failed operations";
  }

  // Every write of either program is there, whole; the shared values hold one
  // program's last write.
  std::map<std::string, StoredValue> values;
  for (auto& value : Values()) values[value.name] = value;
  for (const auto& tag : {std::string("A"), std::string("B")}) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = tag + "_" + std::to_string(i);
      // operator[] adds an empty entry for a name that is missing, which then fails the
      // comparison.
      EXPECT_EQ(values[name], (StoredValue{name, 1, TextBytes(tag + " value " + std::to_string(i))}));
    }
  }
  // Each program writes its rounds in order, so the last write to a shared name is round 149 of
  // one of them. Text and number are separate writes and may end with different programs, so they
  // are checked apart.
  const std::string last = std::to_string(kRounds - 1);
  const StoredValue sharedText = values["shared_text"];
  EXPECT_TRUE(sharedText == (StoredValue{"shared_text", 1, TextBytes("A " + last)}) ||
              sharedText == (StoredValue{"shared_text", 1, TextBytes("B " + last)}))
      << ::testing::PrintToString(sharedText);
  // For A the number is 0x41 << 16 | 149, or 0x00410095, stored as the bytes 95 00 41 00.
  const std::uint32_t lastRound = kRounds - 1;
  const StoredValue sharedNumber = values["shared_number"];
  EXPECT_TRUE(sharedNumber == (StoredValue{"shared_number", 4, NumberBytes('A' << 16 | lastRound)}) ||
              sharedNumber == (StoredValue{"shared_number", 4, NumberBytes('B' << 16 | lastRound)}))
      << ::testing::PrintToString(sharedNumber);
  for (const auto& expected : FirstRunValues()) EXPECT_EQ(values[expected.name], expected);
  // 300 own values, 2 shared and 8 from the first run make 310; a stray extra name would break the
  // sum.
  EXPECT_EQ(values.size(), 2u * kRounds + 2u + 8u);
}

}  // namespace
}  // namespace corvane

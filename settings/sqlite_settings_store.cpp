#include "settings/sqlite_settings_store.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/config_paths.h"
#include "settings/sqlite_database.h"
#include "settings/store_file.h"

namespace corvane {

namespace {

using settings_status::kBadDatabase;
using settings_status::kCantOpen;
using settings_status::kCantRead;
using settings_status::kCantWrite;
using settings_status::kFileNotFound;
using settings_status::kInvalidParameter;
using settings_status::kKeyDeleted;
using settings_status::kOk;

// Long enough to outlast any other instance's write, which takes milliseconds.
constexpr int kBusyTimeoutMs = 2000;

// Keys are rows named by their full path; values belong to a key by its id.
// The ids are never reused, so values left behind by a key removed by hand
// never turn up under a key created later.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings_keys (
  id   INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS settings_values (
  key_id INTEGER NOT NULL REFERENCES settings_keys(id) ON DELETE CASCADE,
  name   TEXT NOT NULL COLLATE NOCASE,
  type   INTEGER NOT NULL,
  data   BLOB NOT NULL,
  PRIMARY KEY (key_id, name)
);
PRAGMA user_version = 1;
)sql";

SettingsStatus StatusOf(int rc, SettingsStatus otherwise) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return kOk;
  return sqlite::IsUnreadableDatabase(rc) ? kBadDatabase : otherwise;
}

// Checks that the file is a sound database and puts the tables in place.
int PrepareSchema(sqlite3* db) {
  int rc = sqlite::Execute(db, "PRAGMA foreign_keys = ON");
  if (rc != SQLITE_OK) return rc;
  {
    // Damage counts only when the check has run to its end: rows it gives
    // before an I/O error say nothing about the file.
    sqlite::Statement check(db, "PRAGMA quick_check");
    bool sound = true;
    while ((rc = check.Step()) == SQLITE_ROW) sound = sound && check.ColumnText(0) == "ok";
    if (rc != SQLITE_DONE) return rc;
    if (!sound) return SQLITE_CORRUPT;
  }
  {
    // Write-ahead logging: a reader never waits for a writer, so one program's
    // writes cannot shut the other out of its reads; and a commit needs no
    // flush to disk of its own, only the checkpoints do. A power cut may undo
    // the last few writes but never tears the file.
    sqlite::Statement mode(db, "PRAGMA journal_mode = WAL");
    rc = mode.Step();
    if (rc != SQLITE_ROW) return rc;
  }
  rc = sqlite::Execute(db, "PRAGMA synchronous = NORMAL");
  if (rc != SQLITE_OK) return rc;
  {
    sqlite::Statement tables(db,
                             "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name IN ('settings_keys', 'settings_values')");
    rc = tables.Step();
    if (rc != SQLITE_ROW) return rc;
    if (tables.ColumnInt64(0) == 2) return SQLITE_OK;
  }
  return sqlite::RunWriteTransaction(db, [db] { return sqlite::Execute(db, kSchema); });
}

// Key paths are components separated by '\'; none may be empty.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>& prefixes) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    if (end == start || start == path.size()) return false;
    if (end == std::string_view::npos) break;
    prefixes.push_back(path.substr(0, end));
    start = end + 1;
  }
  prefixes.push_back(path);
  return true;
}

class SqliteKeyHandle : public KeyHandle {
 public:
  SqliteKeyHandle(sqlite::Database db, std::int64_t keyId) : db_(std::move(db)), keyId_(keyId) {}

  ValueQuery QueryValue(std::string_view name) override {
    sqlite::Statement query(db_.get(),
                            "SELECT v.type, v.data FROM settings_keys AS k "
                            "LEFT JOIN settings_values AS v ON v.key_id = k.id AND v.name = ?2 "
                            "WHERE k.id = ?1");
    query.BindInt64(1, keyId_);
    query.BindText(2, name);
    const int rc = query.Step();
    if (rc == SQLITE_DONE) return {kKeyDeleted, 0, {}};
    if (rc != SQLITE_ROW) return {StatusOf(rc, kCantRead), 0, {}};
    if (query.ColumnIsNull(0)) return {kFileNotFound, 0, {}};
    return {kOk, static_cast<std::uint32_t>(query.ColumnInt64(0)), query.ColumnBytes(1)};
  }

  SettingsStatus SetValue(std::string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> bytes) override {
    bool keyGone = false;
    const int rc = sqlite::RunWriteTransaction(db_.get(), [&] {
      sqlite::Statement key(db_.get(), "SELECT 1 FROM settings_keys WHERE id = ?1");
      key.BindInt64(1, keyId_);
      int step = key.Step();
      if (step == SQLITE_DONE) {
        keyGone = true;
        return SQLITE_ABORT;
      }
      if (step != SQLITE_ROW) return step;

      sqlite::Statement upsert(db_.get(),
                               "INSERT INTO settings_values (key_id, name, type, data) "
                               "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (key_id, name) "
                               "DO UPDATE SET type = excluded.type, data = excluded.data");
      upsert.BindInt64(1, keyId_);
      upsert.BindText(2, name);
      upsert.BindInt64(3, type);
      upsert.BindBlob(4, bytes);
      return upsert.Step();
    });
    return keyGone ? kKeyDeleted : StatusOf(rc, kCantWrite);
  }

 private:
  sqlite::Database db_;
  const std::int64_t keyId_;
};

// SQLITE_ROW with the key's id, SQLITE_DONE when there is no such key, or an error.
int FindKey(sqlite3* db, std::string_view path, std::int64_t& keyId) {
  sqlite::Statement find(db, "SELECT id FROM settings_keys WHERE path = ?1");
  find.BindText(1, path);
  const int rc = find.Step();
  if (rc == SQLITE_ROW) keyId = find.ColumnInt64(0);
  return rc;
}

// A connection to the store file with its tables in place.
SettingsStatus Connect(const std::string& databasePath, sqlite::Database& db) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    StoreFileId fileId;
    if (!EnsureStoreFile(databasePath, fileId)) return kCantOpen;
    sqlite3* opened = nullptr;
    const int openRc = sqlite3_open_v2(databasePath.c_str(), &opened,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite::Database candidate(opened);  // closed on every path, even a failed open
    if (openRc != SQLITE_OK) return kCantOpen;
    sqlite3_busy_timeout(opened, kBusyTimeoutMs);

    const int rc = PrepareSchema(opened);
    if (rc == SQLITE_OK) {
      db = std::move(candidate);
      return kOk;
    }
    if (!sqlite::IsUnreadableDatabase(rc)) return StatusOf(rc, kCantOpen);
    candidate.reset();
    // Whether this instance moves it or another one already has, the next
    // attempt starts on a fresh file.
    MoveStoreAside(databasePath, fileId);
  }
  return kBadDatabase;
}

}  // namespace

SqliteSettingsStore::SqliteSettingsStore(std::string databasePath)
    : databasePath_(std::move(databasePath)) {}

OpenedKey SqliteSettingsStore::OpenKey(std::string_view path) {
  std::vector<std::string_view> prefixes;
  if (!SplitKeyPath(path, prefixes)) return {kInvalidParameter, nullptr};
  sqlite::Database db;
  if (const SettingsStatus status = Connect(databasePath_, db); status != kOk) return {status, nullptr};

  std::int64_t keyId = 0;
  const int rc = FindKey(db.get(), path, keyId);
  if (rc == SQLITE_DONE) return {kFileNotFound, nullptr};
  if (rc != SQLITE_ROW) return {StatusOf(rc, kCantRead), nullptr};
  return {kOk, std::make_unique<SqliteKeyHandle>(std::move(db), keyId)};
}

OpenedKey SqliteSettingsStore::CreateKey(std::string_view path) {
  std::vector<std::string_view> prefixes;
  if (!SplitKeyPath(path, prefixes)) return {kInvalidParameter, nullptr};
  sqlite::Database db;
  if (const SettingsStatus status = Connect(databasePath_, db); status != kOk) return {status, nullptr};

  std::int64_t keyId = 0;
  const int rc = sqlite::RunWriteTransaction(db.get(), [&] {
    for (const std::string_view prefix : prefixes) {
      sqlite::Statement insert(db.get(),
                               "INSERT INTO settings_keys (path) VALUES (?1) "
                               "ON CONFLICT (path) DO NOTHING");
      insert.BindText(1, prefix);
      if (const int step = insert.Step(); step != SQLITE_DONE) return step;
    }
    const int found = FindKey(db.get(), path, keyId);
    if (found == SQLITE_ROW) return SQLITE_OK;
    return found == SQLITE_DONE ? SQLITE_ERROR : found;
  });
  if (rc != SQLITE_OK) return {StatusOf(rc, kCantWrite), nullptr};
  return {kOk, std::make_unique<SqliteKeyHandle>(std::move(db), keyId)};
}

std::unique_ptr<SettingsStore> CurrentUserSettingsStore() {
  return std::make_unique<SqliteSettingsStore>(SettingsDatabasePath());
}

}  // namespace corvane

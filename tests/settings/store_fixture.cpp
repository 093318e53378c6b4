/*
 * Gives the settings tests a private store location and reads and writes the store file with plain
 * SQLite, so that results don't depend on the code under test. The fixture points XDG_CONFIG_HOME
 * at a temporary folder while it lives and then puts the old setting back. Its helpers open a
 * short-lived Connection per call, so they hold no lock or handle between calls. StoreLock instead
 * keeps one connection with an open transaction, to act as a second program.
 */
#include "tests/settings/store_fixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::testing {

namespace {

// Has to match the path the program stores its key under; with another path Values() would come
// back empty.
constexpr std::string_view kKeyPath = "Software\\TALVEN\\Corvane V2.0";

// A connection for the test's own look at the file; throws on any SQL failure
// so a broken fixture never passes silently.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection and has it off by default; RemoveSettingsKey
    // deletes only the key row and relies on it for the values that belong to the key.
    Run("PRAGMA foreign_keys = ON", {});
  }
  ~Connection() { sqlite3_close_v2(db_); }

  // Runs one statement with text or blob parameters; returns the rows.
  struct Param {
    std::string text;
    bool blob = false;
  };
  std::vector<std::vector<std::string>> Run(std::string_view sql, const std::vector<Param>& params) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      if (params[i].blob) {
        sqlite3_bind_blob64(statement, index, params[i].text.data(), params[i].text.size(),
                            SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text64(statement, index, params[i].text.data(), params[i].text.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        // Columns come back as bytes, an integer as its decimal text, so type 4 arrives as "4". A
        // zero-length blob gives a null pointer, replaced here by an empty string.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        row.emplace_back(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

StoreLock::StoreLock(const std::string& databasePath) {
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would leave it until the first
  // write.
  if (sqlite3_open_v2(databasePath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot lock " + databasePath);
}

StoreLock::~StoreLock() {
  Release();
  sqlite3_close_v2(db_);
}

void StoreLock::PutUncommitted(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  sqlite3_stmt* statement = nullptr;
  const char* sql = "UPDATE settings_values SET data = ?1 WHERE name = ?2";
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db_));
  sqlite3_bind_blob64(statement, 1, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  sqlite3_bind_text64(statement, 2, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const int rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  // An unknown name updates no row and SQLite still reports success, so the row count is checked
  // as well.
  if (rc != SQLITE_DONE || sqlite3_changes(db_) != 1) throw std::runtime_error("update failed");
}

void StoreLock::Release() {
  // Autocommit is off only inside a transaction, so a second call does nothing, and the destructor
  // can call this after an explicit release.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

SettingsStoreTest::SettingsStoreTest() {
  // Copied into a string before setenv, which may invalidate the pointer from getenv. Leaving it
  // without a value records that the variable was not set, which differs from set but empty.
  if (const char* saved = std::getenv("XDG_CONFIG_HOME")) savedConfigHome_ = saved;
  setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
}

SettingsStoreTest::~SettingsStoreTest() {
  if (savedConfigHome_) {
    setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

std::vector<StoredValue> SettingsStoreTest::Values() const {
  std::vector<StoredValue> values;
  // Before a first run there is no file, which counts as no values and not as an error.
  if (!FileExists(DatabasePath())) return values;
  Connection db(DatabasePath());
  const auto rows = db.Run(
      "SELECT v.name, v.type, v.data FROM settings_values AS v JOIN settings_keys AS k "
      "ON k.id = v.key_id WHERE k.path = ?1 ORDER BY v.name",
      {{std::string(kKeyPath)}});
  for (const auto& row : rows)
    values.push_back({row[0], static_cast<std::uint32_t>(std::stoul(row[1])), RawBytes(row[2])});
  return values;
}

std::optional<StoredValue> SettingsStoreTest::Value(std::string_view name) const {
  for (auto& value : Values())
    if (value.name == name) return value;
  return std::nullopt;
}

std::vector<std::string> SettingsStoreTest::KeyPaths() const {
  std::vector<std::string> paths;
  if (!FileExists(DatabasePath())) return paths;
  Connection db(DatabasePath());
  for (const auto& row : db.Run("SELECT path FROM settings_keys ORDER BY path", {}))
    paths.push_back(row[0]);
  return paths;
}

void SettingsStoreTest::PutValue(std::string_view name, std::uint32_t type,
                                 const Bytes& bytes) const {
  PutValues({{std::string(name), type, bytes}});
}

void SettingsStoreTest::PutValues(const std::vector<StoredValue>& values) const {
  Connection db(DatabasePath());
  db.Run("INSERT OR IGNORE INTO settings_keys (path) VALUES (?1)", {{std::string(kKeyPath)}});
  for (const auto& value : values) {
    // The id comes from the key row, so that row has to be inserted first: without it the SELECT
    // yields nothing and the value is dropped with no error. Parameters are bound as text or blob,
    // hence the CAST for the type.
    db.Run(
        "INSERT OR REPLACE INTO settings_values (key_id, name, type, data) "
        "SELECT id, ?1, CAST(?2 AS INTEGER), ?3 FROM settings_keys WHERE path = ?4",
        {{value.name},
         {std::to_string(value.type)},
         {std::string(value.bytes.begin(), value.bytes.end()), true},
         {std::string(kKeyPath)}});
  }
}

void SettingsStoreTest::RemoveValue(std::string_view name) const {
  Connection db(DatabasePath());
  db.Run("DELETE FROM settings_values WHERE name = ?1", {{std::string(name)}});
}

void SettingsStoreTest::RemoveSettingsKey() const {
  Connection db(DatabasePath());
  db.Run("DELETE FROM settings_keys WHERE path = ?1", {{std::string(kKeyPath)}});
}

}  // namespace corvane::testing

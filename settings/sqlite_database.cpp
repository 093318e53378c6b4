/*
 * Wraps SQLite statements and write transactions so that callers handle plain result codes. A
 * Statement is prepared, bound, stepped and then read by column; the first prepare or bind error
 * is kept and stops Step from running it. RunWriteTransaction repeats a whole transaction while
 * the store is busy.
 */
#include "settings/sqlite_database.h"

namespace corvane::sqlite {

namespace {

constexpr int kWriteAttempts = 3;

// Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
// SQLITE_BUSY.
bool IsBusy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) {
  Keep(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::Keep(int rc) {
  if (error_ == SQLITE_OK && rc != SQLITE_OK) error_ = rc;
}

void Statement::BindText(int index, std::string_view text) {
  if (statement_ == nullptr) return;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view need not outlive this call.
  Keep(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                           SQLITE_UTF8));
}

void Statement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
  if (statement_ == nullptr) return;
  // A null pointer would bind NULL rather than a blob of length 0.
  if (bytes.empty()) {
    Keep(sqlite3_bind_zeroblob(statement_, index, 0));
  } else {
    Keep(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  }
}

void Statement::BindInt64(int index, std::int64_t number) {
  if (statement_ == nullptr) return;
  Keep(sqlite3_bind_int64(statement_, index, number));
}

int Statement::Step() {
  if (error_ != SQLITE_OK) return error_;
  // SQL holding only blanks or comments prepares without error yet yields no statement.
  if (statement_ == nullptr) return SQLITE_MISUSE;
  return sqlite3_step(statement_);
}

bool Statement::ColumnIsNull(int column) {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::ColumnInt64(int column) { return sqlite3_column_int64(statement_, column); }

std::string Statement::ColumnText(int column) {
  const auto* text = sqlite3_column_text(statement_, column);
  // Asked after the text call, which may convert the value, so the size is that of the UTF-8 form.
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::vector<std::uint8_t> Statement::ColumnBytes(int column) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // A blob of length 0 also comes back as a null pointer; only ColumnIsNull tells it from NULL.
  return bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
}

int Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int RunWriteTransaction(sqlite3* db, const std::function<int()>& body) {
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    rc = Execute(db, "BEGIN IMMEDIATE");
    // BEGIN failed, so no transaction is open and there is nothing to roll back.
    if (IsBusy(rc)) continue;
    if (rc != SQLITE_OK) return rc;
    // The body may run up to three times, so what it changes outside the database must bear
    // repeating.
    rc = body();
    if (rc == SQLITE_OK || rc == SQLITE_DONE) rc = Execute(db, "COMMIT");
    if (rc == SQLITE_OK) return SQLITE_OK;
    // Some errors make SQLite roll back by itself; autocommit is 0 only while the transaction is
    // still open, as after a busy COMMIT. The rollback's own result is dropped so that rc keeps
    // the cause.
    if (sqlite3_get_autocommit(db) == 0) Execute(db, "ROLLBACK");
    if (!IsBusy(rc)) return rc;
  }
  return rc;
}

bool IsUnreadableDatabase(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace corvane::sqlite

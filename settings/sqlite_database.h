#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sqlite {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// One prepared statement. Every value is bound, never spliced into the SQL.
// A failed prepare or bind is reported by the next Step().
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindText(int index, std::string_view text);
  void BindBlob(int index, std::span<const std::uint8_t> bytes);
  void BindInt64(int index, std::int64_t number);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();

  bool ColumnIsNull(int column);
  std::int64_t ColumnInt64(int column);
  std::string ColumnText(int column);
  std::vector<std::uint8_t> ColumnBytes(int column);

 private:
  void Keep(int rc);

  sqlite3_stmt* statement_ = nullptr;
  int error_ = SQLITE_OK;
};

// Runs SQL without results (schema, transaction control).
int Execute(sqlite3* db, const char* sql);

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolling back when it fails.
// Taking the write lock at BEGIN lets the busy time-out wait for another
// writer instead of failing at once; a transaction that still meets a busy
// store is run again, a bounded number of times.
int RunWriteTransaction(sqlite3* db, const std::function<int()>& body);

// Whether an error code says the file is not a readable database.
bool IsUnreadableDatabase(int rc);

}  // namespace corvane::sqlite

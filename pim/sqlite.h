// A thin RAII wrapper over SQLite: a connection, prepared statements and write transactions.
//
// Failures throw pim::Error with SQLite's message; the object model turns them into its own
// errors. Every write runs inside BEGIN IMMEDIATE so that a writer waits for the busy timeout
// instead of failing with SQLITE_BUSY halfway through.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pim/outlook_model.h"

namespace quillora::pim::sql {

class Db;

/// The Error raised when the disk (or the database's size limit) leaves no room for what was being
/// written. SQLite may then have rolled back the whole transaction, not only the statement: a
/// writer stops at it instead of passing over one item and going on.
class FullError : public Error {
 public:
  using Error::Error;
};

/// One prepared statement. Bind positions are 1-based; Step gives true while a row is there.
class Stmt {
 public:
  Stmt(Db& db, std::string_view text);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int index, std::int64_t value);
  Stmt& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt& Bind(int index, long long value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt& Bind(int index, double value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Stmt& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  Stmt& BindBlob(int index, std::string_view bytes);
  Stmt& BindNull(int index);

  /// Runs to the next row; false when done.
  bool Step();
  /// Runs a statement that gives no rows.
  void Run();
  void Reset();

  bool IsNull(int col) const;
  std::int64_t Int(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  /// The column's text without a copy; valid until the next Step, Reset or the statement's end.
  std::string_view TextView(int col) const;
  int Type(int col) const;
  /// Whether the column holds a blob (rather than text, a number or NULL).
  bool IsBlob(int col) const;

 private:
  Db& db_;
  std::string text_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  /// Opens (creating) the database file; WAL, foreign keys, busy timeout. Error on failure.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(std::string_view sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }
  /// True inside a transaction (BEGIN without its COMMIT or ROLLBACK yet).
  bool InTransaction() const { return !sqlite3_get_autocommit(db_); }
  [[noreturn]] void Fail(std::string_view what) const;
  /// Waits until every commit made so far is on the disk. With synchronous=NORMAL a commit in
  /// WAL mode is durable only from the next checkpoint; a writer that reports what it stored
  /// calls this first. Error when the log cannot be synced.
  void SyncLog();
  /// One integer from a query without parameters; nullopt when there is no row.
  std::optional<std::int64_t> QueryInt(std::string_view sql);

  /// A prepared statement for the text, from the cache when one is free; Release gives it back.
  sqlite3_stmt* Acquire(std::string_view sql);
  void Release(std::string_view sql, sqlite3_stmt* stmt);

 private:
  sqlite3* db_ = nullptr;
  // Statements are prepared once per connection and reused: most of the client's calls are a
  // handful of short queries whose preparation would otherwise cost more than running them.
  std::unordered_multimap<std::string, sqlite3_stmt*> cache_;
};

/// BEGIN IMMEDIATE for its lifetime; rolled back unless Commit() ran. Nested use within one
/// connection joins the outer transaction.
class WriteTx {
 public:
  explicit WriteTx(Db& db);
  ~WriteTx();
  WriteTx(const WriteTx&) = delete;
  WriteTx& operator=(const WriteTx&) = delete;
  void Commit();

 private:
  Db& db_;
  bool owner_ = false;
  bool done_ = false;
};

}  // namespace quillora::pim::sql

// The one SQLite wrapper: a connection, prepared statements and write transactions, shared by
// the registry hive and the mail store.
//
// Failures throw DatabaseError with SQLite's message after the connection's name; the library
// using it turns them into its own results at its boundary. Every write runs inside BEGIN
// IMMEDIATE so that a writer waits for the busy timeout instead of failing with SQLITE_BUSY
// halfway through. The few lock waits SQLite does not leave to its busy handler (a database
// switched to WAL while another process lays down its schema, a recovery of the log) are waited
// out by the wrapper itself, within the same limit.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/error.h"

namespace quillora::platform::sql {

/// How long a connection waits for another process's write lock before it gives up. One limit
/// for every database: an import's batch of messages, each with its attachment file made
/// durable, or a .reg import of many files in one transaction, may hold the lock for seconds on
/// a slow or loaded disk, and a writer that gave up then would lose what it was asked to store;
/// a minute is past any such transaction, and a holder that is stuck for longer is broken.
inline constexpr int kBusyTimeoutMs = 60000;

/// Whether a result code means another connection holds a lock (SQLITE_BUSY, SQLITE_LOCKED).
bool IsBusy(int rc);

/// A failure of the database; what() names the connection and gives SQLite's message.
class DatabaseError : public Error {
 public:
  using Error::Error;
};

/// The error raised when the disk (or the database's size limit) leaves no room for what was
/// being written. SQLite may then have rolled back the whole transaction, not only the
/// statement: a writer stops at it instead of passing over one item and going on.
class FullError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

class Db;

/// One prepared statement, from the connection's cache. Bind positions are 1-based; Step gives
/// true while a row is there. Text and blobs are copied by SQLite when bound: callers bind
/// temporaries (a folded name) in the same chain as the step.
class Stmt {
 public:
  Stmt(Db& db, std::string_view text);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int index, std::int64_t value);
  Stmt& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt& Bind(int index, long long value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt& Bind(int index, unsigned value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Stmt& Bind(int index, double value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Stmt& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  /// Binds the bytes as a blob; empty bytes are a blob of length zero, never NULL.
  Stmt& BindBlob(int index, std::string_view bytes);
  Stmt& BindNull(int index);

  /// Runs to the next row; false when done. A database busy before the first row is waited
  /// out (a retry then cannot repeat rows), within the busy limit.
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
  bool rows_ = false;  // a row was given since the last reset
};

class Db {
 public:
  /// Opens (creating) the database file, made the user's alone (its log files too), with the
  /// busy timeout. name starts every error message ("the store /home/ann/.../Outlook.db").
  /// Nothing is read or written yet: the caller checks the file and sets its journal.
  /// DatabaseError "cannot open NAME: reason" when it cannot be opened.
  Db(const std::string& path, std::string name);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  /// Runs statements that give no rows; lock waits are waited out within the busy limit.
  void Exec(std::string_view sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }
  const std::string& name() const { return name_; }
  /// True inside a transaction (BEGIN without its COMMIT or ROLLBACK yet).
  bool InTransaction() const { return !sqlite3_get_autocommit(db_); }
  /// Throws the connection's last error: FullError when the disk is full, DatabaseError
  /// otherwise, the message being what, then SQLite's.
  [[noreturn]] void Fail(std::string_view what) const;
  /// Waits until every commit made so far is on the disk. With synchronous=NORMAL a commit in
  /// WAL mode is durable only from the next checkpoint; a writer that reports what it stored
  /// calls this first. DatabaseError when the log cannot be synced.
  void SyncLog();
  /// One integer from a query without parameters; nullopt when there is no row.
  std::optional<std::int64_t> QueryInt(std::string_view sql);

  /// A prepared statement for the text, from the cache when one is free; Release gives it back.
  sqlite3_stmt* Acquire(std::string_view sql);
  void Release(std::string_view sql, sqlite3_stmt* stmt);

 private:
  sqlite3* db_ = nullptr;
  std::string name_;
  // Statements are prepared once per connection and reused: most calls are a handful of short
  // queries whose preparation would otherwise cost more than running them.
  std::unordered_multimap<std::string, sqlite3_stmt*> cache_;
};

/// BEGIN IMMEDIATE for its lifetime; rolled back unless Commit() ran. Nested within a
/// transaction of the same connection it joins the outer one, or, as a savepoint, undoes only
/// its own changes when it is not committed.
class WriteTx {
 public:
  enum class Nesting { kJoin, kSavepoint };
  explicit WriteTx(Db& db, Nesting nesting = Nesting::kJoin);
  ~WriteTx();
  WriteTx(const WriteTx&) = delete;
  WriteTx& operator=(const WriteTx&) = delete;
  /// Commits (or releases the savepoint); on failure the transaction is undone and the error
  /// thrown.
  void Commit();

 private:
  void Undo();
  Db& db_;
  bool owner_ = false;      // began the transaction
  bool savepoint_ = false;  // opened a savepoint inside another
  bool done_ = false;
};

}  // namespace quillora::platform::sql

// The SQLite wrapper: connections, statements and write transactions.
#include "platform/database.h"

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace quillora::platform::sql {
namespace {

// Lock waits the wrapper waits out itself are retried this often, and said on standard error
// once they have lasted a while (once a process: the next one is the same story).
constexpr int kRetryMs = 5;
constexpr int kSayWaitingAfterMs = 2000;

void SayWaiting(const std::string& path) {
  static bool said = false;
  if (said) return;
  std::fprintf(stderr, "%s: still locked by another program, waiting\n", path.c_str());
  said = true;
}

}  // namespace

// With extended result codes on, the low byte still holds the primary code: SQLITE_BUSY_SNAPSHOT
// is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

Db::Db(const std::string& path, std::string name) : name_(std::move(name)) {
  PrepareDatabaseFile(path);
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open usually still leaves a handle. It is closed here, after its message was
    // copied, because the destructor does not run for an object whose constructor throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open " + name_ + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Db::~Db() {
  for (auto& [text, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Db::Acquire(std::string_view sql) {
  auto found = cache_.find(std::string(sql));
  if (found != cache_.end()) {
    sqlite3_stmt* stmt = found->second;
    // The statement leaves the cache while it is in use, so two live Stmts with the same text
    // never step the same handle. The second one prepares its own, and both may come back later as
    // duplicates in the multimap.
    cache_.erase(found);
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(name_);
  }
  return stmt;
}

void Db::Release(std::string_view sql, sqlite3_stmt* stmt) {
  if (!stmt) return;
  // The reset ends the statement's run; without it a query stopped halfway would keep its read
  // transaction open while it sits in the cache.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // The cap keeps a connection that runs many different texts from holding on to a statement for
  // each of them.
  if (cache_.size() < 200) {
    cache_.emplace(std::string(sql), stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

void Db::Fail(std::string_view what) const {
  std::string message = std::string(what) + ": " + sqlite3_errmsg(db_);
  if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_FULL) throw FullError(message);
  throw DatabaseError(message);
}

void Db::Exec(std::string_view sql) {
  std::string text(sql);
  // waited adds up the sleeps made here, not the time SQLite's busy handler spends inside a call.
  // At 5 ms each, the notice is due after 400 sleeps and the wait ends after 12000. Each retry
  // runs the whole text again from its first statement.
  for (int waited = 0;; waited += kRetryMs) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    std::string error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (IsBusy(rc) && waited < kBusyTimeoutMs) {
      if (waited >= kSayWaitingAfterMs) SayWaiting(sqlite3_db_filename(db_, "main"));
      sqlite3_sleep(kRetryMs);
      continue;
    }
    if ((rc & 0xFF) == SQLITE_FULL) throw FullError(name_ + ": " + error);
    throw DatabaseError(name_ + ": " + error);
  }
}

void Db::SyncLog() {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
      !log->pMethods)
    return;  // no log open: every commit is in the database file, synced by its checkpoint
  int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  if (rc == SQLITE_OK) return;
  if ((rc & 0xFF) == SQLITE_FULL)
    throw FullError(name_ + ": cannot sync the log: the disk is full");
  throw DatabaseError(name_ + ": cannot sync the log: " + sqlite3_errstr(rc));
}

std::optional<std::int64_t> Db::QueryInt(std::string_view sql) {
  Stmt stmt(*this, sql);
  // A NULL value counts as no value too: MAX over an empty table gives one row holding NULL, and
  // the result is nullopt.
  if (!stmt.Step() || stmt.IsNull(0)) return std::nullopt;
  return stmt.Int(0);
}

Stmt::Stmt(Db& db, std::string_view text) : db_(db), text_(text), stmt_(db.Acquire(text)) {}

// This hands the statement back to the connection, so the Db must outlive every Stmt made from it.
Stmt::~Stmt() { db_.Release(text_, stmt_); }

Stmt& Stmt::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Stmt& Stmt::Bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Stmt& Stmt::Bind(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Stmt& Stmt::BindBlob(int index, std::string_view bytes) {
  // SQLite binds NULL for a null pointer whatever the length, and the data of an empty view may be
  // null, so empty bytes pass the address of a literal instead.
  sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Stmt::Step() {
  for (int waited = 0;; waited += kRetryMs) {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      rows_ = true;
      return true;
    }
    if (rc == SQLITE_DONE) return false;
    if (IsBusy(rc) && !rows_ && waited < kBusyTimeoutMs) {
      // A reset rewinds the statement but keeps its bindings, so the retry runs with the same
      // parameters.
      sqlite3_reset(stmt_);
      sqlite3_sleep(kRetryMs);
      continue;
    }
    db_.Fail(db_.name());
  }
}

void Stmt::Run() {
  while (Step()) {
  }
}

// Clears the bindings as well, so a parameter not bound again is NULL in the next run. With rows_
// cleared, that run may wait out a lock before its first row again.
void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  rows_ = false;
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::Real(int col) const { return sqlite3_column_double(stmt_, col); }
int Stmt::Type(int col) const { return sqlite3_column_type(stmt_, col); }
bool Stmt::IsBlob(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_BLOB; }
// The blob pointer is fetched before the size, so that the size belongs to the form the pointer
// refers to. Taking the length from SQLite keeps embedded zero bytes. NULL and empty text both
// come back as "", so a caller that must tell them apart asks IsNull.
std::string Stmt::Text(int col) const {
  const void* data = sqlite3_column_blob(stmt_, col);
  int size = sqlite3_column_bytes(stmt_, col);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}
std::string_view Stmt::TextView(int col) const {
  const void* data = sqlite3_column_blob(stmt_, col);
  int size = sqlite3_column_bytes(stmt_, col);
  return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

// Sets at most one of owner_ and savepoint_. When it joins an outer transaction neither is set,
// and then Commit and Undo leave the database alone: the outer WriteTx decides what becomes of the
// changes.
WriteTx::WriteTx(Db& db, Nesting nesting) : db_(db) {
  if (!db.InTransaction()) {
    db.Exec("BEGIN IMMEDIATE");
    owner_ = true;
  } else if (nesting == Nesting::kSavepoint) {
    db.Exec("SAVEPOINT inner");
    savepoint_ = true;
  }
}

WriteTx::~WriteTx() {
  if (!done_) Undo();
}

// Calls sqlite3_exec directly and ignores its result, because it runs in the destructor and while
// a commit's error is being passed on, where Exec could throw a second one. ROLLBACK TO undoes the
// changes but leaves the savepoint open, hence the RELEASE after it.
void WriteTx::Undo() {
  if (owner_) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else if (savepoint_) {
    sqlite3_exec(db_.handle(), "ROLLBACK TO inner; RELEASE inner", nullptr, nullptr, nullptr);
  }
}

void WriteTx::Commit() {
  if (done_) return;
  // Set before the attempt: if the commit fails, the handler below undoes it, and the destructor
  // must not undo it a second time.
  done_ = true;
  if (!owner_ && !savepoint_) return;
  // On a full disk it is the commit that fails (the pages reach the log only then): the
  // transaction is undone and the failure goes to the caller like any other.
  try {
    db_.Exec(owner_ ? "COMMIT" : "RELEASE inner");
  } catch (...) {
    Undo();
    throw;
  }
}

}  // namespace quillora::platform::sql

// The SQLite wrapper: connections, statements and write transactions.
#include "pim/sqlite.h"

#include <string>

#include "pim/mail_codec_loader.h"
#include "pim/stored_message.h"
#include "platform/files.h"

namespace quillora::pim::sql {
namespace {

// Whether a text is ASCII without NUL. Case folding changes such a text only in its letters A to
// Z, so two of them compare folded exactly as with ASCII letters lowered: the index of subjects
// is kept in the same order without the codec's folding (two allocations a comparison, some
// thirty comparisons whenever a mail enters or leaves a large folder).
bool IsPlainAscii(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

// Text comparison without regard to case beyond ASCII: both sides case-folded as UTF-8 by the
// mail codec module; without it, only ASCII letters are folded.
int CompareNoCaseUtf8(void*, int len_a, const void* a, int len_b, const void* b) {
  const char* ta = static_cast<const char*>(a);
  const char* tb = static_cast<const char*>(b);
  if (!IsPlainAscii(ta, len_a) || !IsPlainAscii(tb, len_b)) {
    if (const MailCodecApi* codec = MailCodecIfAvailable())
      return codec->compare_no_case(ta, len_a, tb, len_b);
  }
  for (int i = 0; i < len_a && i < len_b; ++i) {
    int ca = (ta[i] >= 'A' && ta[i] <= 'Z') ? ta[i] + 32 : static_cast<unsigned char>(ta[i]);
    int cb = (tb[i] >= 'A' && tb[i] <= 'Z') ? tb[i] + 32 : static_cast<unsigned char>(tb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return len_a < len_b ? -1 : len_a > len_b ? 1 : 0;
}

// stored_text(x): a text column's text, whether kept as text or packed into a blob.
void StoredText(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) != SQLITE_BLOB) {
    sqlite3_result_value(context, args[0]);
    return;
  }
  try {
    std::string text = UnpackText(std::string_view(
        static_cast<const char*>(sqlite3_value_blob(args[0])),
        static_cast<size_t>(sqlite3_value_bytes(args[0]))));
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
  }
}

}  // namespace

Db::Db(const std::string& path) {
  platform::PrepareDatabaseFile(path);  // mail is the user's alone, its log files too
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open the store " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 60000);
  sqlite3_create_collation(db_, "UNOCASE", SQLITE_UTF8, nullptr, CompareNoCaseUtf8);
  sqlite3_create_function(db_, "stored_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          StoredText, nullptr, nullptr);
  // A file that is no database fails here; the destructor does not run for a constructor that
  // throws, so the connection is closed before the error goes on.
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
  } catch (...) {
    for (auto& [text, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Db::~Db() {
  for (auto& [text, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Db::Acquire(std::string_view sql) {
  auto found = cache_.find(std::string(sql));
  if (found != cache_.end()) {
    sqlite3_stmt* stmt = found->second;
    cache_.erase(found);
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail("store query");
  }
  return stmt;
}

void Db::Release(std::string_view sql, sqlite3_stmt* stmt) {
  if (!stmt) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (cache_.size() < 200) {
    cache_.emplace(std::string(sql), stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

void Db::Fail(std::string_view what) const {
  std::string message = std::string(what) + ": " + sqlite3_errmsg(db_);
  if (sqlite3_errcode(db_) == SQLITE_FULL) throw FullError(message);
  throw Error(message);
}

void Db::Exec(std::string_view sql) {
  std::string text(sql);
  // Some lock waits are not left to the busy handler: switching a new database to WAL while
  // another process lays down its schema, or a WAL recovery, give "locked" at once. Those are
  // waited out here, within the same limit as the busy timeout.
  constexpr int kRetryMs = 5, kMostWaitMs = 60000;
  for (int waited = 0;; waited += kRetryMs) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    std::string error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    int primary = rc & 0xFF;
    if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && waited < kMostWaitMs) {
      sqlite3_sleep(kRetryMs);
      continue;
    }
    if (primary == SQLITE_FULL) throw FullError("store: " + error);
    throw Error("store: " + error);
  }
}

void Db::SyncLog() {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
      !log->pMethods)
    return;  // no log open: every commit is in the database file, synced by its checkpoint
  int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  if (rc == SQLITE_OK) return;
  if ((rc & 0xFF) == SQLITE_FULL) throw FullError("store: cannot sync the log: the disk is full");
  throw Error(std::string("store: cannot sync the log: ") + sqlite3_errstr(rc));
}

std::optional<std::int64_t> Db::QueryInt(std::string_view sql) {
  Stmt stmt(*this, sql);
  if (!stmt.Step() || stmt.IsNull(0)) return std::nullopt;
  return stmt.Int(0);
}

Stmt::Stmt(Db& db, std::string_view text) : db_(db), text_(text), stmt_(db.Acquire(text)) {}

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
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Stmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("store");
}

void Stmt::Run() {
  while (Step()) {
  }
}

void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::Real(int col) const { return sqlite3_column_double(stmt_, col); }
int Stmt::Type(int col) const { return sqlite3_column_type(stmt_, col); }
bool Stmt::IsBlob(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_BLOB; }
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

WriteTx::WriteTx(Db& db) : db_(db) {
  if (sqlite3_get_autocommit(db.handle())) {
    db.Exec("BEGIN IMMEDIATE");
    owner_ = true;
  }
}

WriteTx::~WriteTx() {
  if (owner_ && !done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTx::Commit() {
  if (owner_ && !done_) db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace quillora::pim::sql

// Large attachments kept in files beside the database: written once per transaction, made
// durable before its commit, read back whole or piece by piece, and removed once freed.
#include <sodium.h>

#include <algorithm>
#include <cassert>

#include "pim/attachment_writer.h"
#include "pim/store.h"
#include "platform/entries.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace quillora::pim {

namespace {

// The number of an attachment file's name ("12345.dat"); 0 for any other name.
std::int64_t AttachmentFileNumber(std::string_view name) {
  constexpr std::string_view kEnding = ".dat";
  if (name.size() <= kEnding.size() || name.substr(name.size() - kEnding.size()) != kEnding)
    return 0;
  std::string_view digits = name.substr(0, name.size() - kEnding.size());
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  return std::stoll(std::string(digits));
}

// Streams a digest over pieces of an attachment.
class Digest {
 public:
  Digest() {
    if (sodium_init() < 0) throw Error("the digest library cannot be started");
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES);
  }
  void Add(std::string_view bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
  }
  std::string Final() {
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash_final(&state_, reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
  }

 private:
  crypto_generichash_state state_;
};

constexpr std::uint64_t kWindowBytes = 1 << 20;

// A range of an attachment file, read without following a link and only from a regular file.
std::string ReadAttachmentRange(const std::string& file, std::uint64_t offset,
                                std::uint64_t length) {
  std::string why;
  auto bytes = platform::ReadOwnFileRange(file, offset, length, &why);
  if (!bytes) throw Error("the attachment's file " + file + " cannot be used: " + why);
  return std::move(*bytes);
}

// Checks that an attachment's bytes in its file are the ones its row recorded (its size, and
// its digest when the row has one), before anything of them is used: a file changed or put in
// the place of the one written is refused, not sent or shown.
void CheckAttachmentFile(const std::string& file, std::uint64_t start, std::uint64_t length,
                         const std::string& digest) {
  if (digest.empty()) {
    ReadAttachmentRange(file, start + (length ? length - 1 : 0), length ? 1 : 0);
    return;
  }
  Digest sum;
  for (std::uint64_t at = 0; at < length; at += kWindowBytes) {
    sum.Add(ReadAttachmentRange(file, start + at, std::min(kWindowBytes, length - at)));
  }
  if (sum.Final() != digest)
    throw Error("the attachment's file " + file +
                " does not hold what was stored (its digest "
                "differs): it was changed outside the client");
}

}  // namespace

std::string Store::AttachmentDigest(std::string_view bytes) {
  Digest sum;
  sum.Add(bytes);
  return sum.Final();
}

std::string Store::AttachmentFilePath(std::int64_t number) const {
  return attachment_folder_ + "/" + std::to_string(number) + ".dat";
}

std::pair<std::int64_t, std::int64_t> Store::AppendAttachmentFile(std::string_view data) {
  assert(db_.InTransaction() && "attachment files are written inside a write transaction");
  if (!attachment_file_) {
    if (!platform::CreateFolderPath(attachment_folder_))
      throw Error("cannot create the folder " + attachment_folder_);
    // The counter names the file. A number whose file exists already (one left by a writer
    // killed before its commit, or one whose counter step a partial rollback took back) is
    // passed over: a file is never replaced.
    for (int attempt = 0; attempt < 1000 && !attachment_file_; ++attempt) {
      std::int64_t number = NextCounter();
      attachment_file_ = platform::AppendFile::Create(AttachmentFilePath(number));
      if (attachment_file_) {
        attachment_file_number_ = number;
      } else if (!platform::FileExists(AttachmentFilePath(number))) {
        throw Error("cannot create the attachment file " + AttachmentFilePath(number));
      }
    }
    if (!attachment_file_) throw Error("cannot create a file in " + attachment_folder_);
    attachment_file_end_ = 0;
    attachment_file_end_known_ = true;
  }
  attachment_file_durable_ = false;
  if (data.empty()) {
    SettleAttachmentWrites();
    attachment_file_end_known_ = false;  // the caller appends on its own
    return {attachment_file_number_, static_cast<std::int64_t>(attachment_file_->size())};
  }
  if (!attachment_writer_) attachment_writer_ = std::make_unique<AttachmentWriter>();
  bool full = false;
  if (attachment_writer_->Failed(&full)) SettleAttachmentWrites();  // throws
  // Nothing is queued after the caller's own appends (they began with a wait), so the size
  // read here is the file's end.
  if (!attachment_file_end_known_) attachment_file_end_ = attachment_file_->size();
  attachment_file_end_known_ = true;
  auto offset = static_cast<std::int64_t>(attachment_file_end_);
  attachment_writer_->Append(*attachment_file_, std::string(data));
  attachment_file_end_ += data.size();
  return {attachment_file_number_, offset};
}

void Store::SettleAttachmentWrites() {
  bool full = false;
  if (!attachment_writer_ || attachment_writer_->Wait(&full)) return;
  std::string what = "cannot write the attachment file " +
                     (attachment_file_ ? attachment_file_->path() : attachment_folder_);
  if (full) throw sql::FullError(what + ": the disk is full");
  throw Error(what);
}

bool Store::SyncAttachmentFile() {
  if (!attachment_file_) return true;
  bool full = false;
  if (attachment_writer_ && !attachment_writer_->Wait(&full)) attachment_file_failed_ = true;
  if (attachment_file_failed_ || (!attachment_file_durable_ && !attachment_file_->Sync())) {
    DiscardAttachmentFile();
    return false;
  }
  attachment_file_.reset();
  attachment_file_number_ = 0;
  attachment_file_durable_ = false;
  return true;
}

void Store::MakeAttachmentFileDurable() {
  if (!attachment_file_ || attachment_file_failed_ || attachment_file_durable_) return;
  try {
    SettleAttachmentWrites();
  } catch (const Error&) {
    attachment_file_failed_ = true;
    throw;
  }
  if (attachment_file_->Sync()) {
    attachment_file_durable_ = true;
    return;
  }
  attachment_file_failed_ = true;
  std::string what =
      "cannot write the attachment file " + attachment_file_->path() + " to the disk";
  if (attachment_file_->out_of_space()) throw sql::FullError(what + ": the disk is full");
  throw Error(what);
}

void Store::DiscardAttachmentFile() {
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);  // nothing is written to the file once it goes
    attachment_writer_->Clear();
  }
  attachment_file_failed_ = false;
  attachment_file_durable_ = false;
  if (!attachment_file_) return;
  std::string file = attachment_file_->path();
  attachment_file_.reset();
  attachment_file_number_ = 0;
  platform::DeleteFile(file);
}

bool Store::AddAttachmentFromFile(ItemData& item, AttachmentData& attachment,
                                  const std::string& host_path) {
  if (platform::StampOf(host_path).size < kMinFiledAttachment) return false;
  sql::WriteTx tx(db_);
  // The bytes go first: a file that cannot be copied leaves the item as it was.
  auto [number, offset] = AppendAttachmentFile("");
  platform::AppendedCopy copied = platform::AppendCopyOfFile(host_path, *attachment_file_);
  if (!copied.ok) throw Error("cannot attach " + host_path + ": " + copied.error);
  const bool was_new = item.id == 0;
  try {
    if (was_new) SaveItem(item, std::nullopt);
    sql::Stmt add(db_,
                  "INSERT INTO attachments(item_id, pos, file_name, display_name, path, type, "
                  "position, size, data, data_file, data_offset, data_digest) "
                  "VALUES(?, ?, ?, ?, '', ?, ?, ?, NULL, ?, ?, ?)");
    add.Bind(1, item.id).Bind(2, static_cast<std::int64_t>(item.attachments.size()));
    add.Bind(3, attachment.file_name).Bind(4, attachment.display_name).Bind(5, olByValue);
    add.Bind(6, static_cast<std::int64_t>(attachment.position));
    add.Bind(7, static_cast<std::int64_t>(copied.size)).Bind(8, number).Bind(9, offset);
    // The digest of the bytes as they lie in the store's own file, read back from it.
    Digest sum;
    for (std::uint64_t at = 0; at < copied.size; at += kWindowBytes) {
      sum.Add(ReadAttachmentRange(attachment_file_->path(), static_cast<std::uint64_t>(offset) + at,
                                  std::min(kWindowBytes, copied.size - at)));
    }
    add.BindBlob(10, sum.Final());
    add.Run();
    attachment.rowid = db_.LastInsertId();
    tx.Commit();
  } catch (...) {
    // The hidden copy goes with the transaction: the item is a new one again.
    attachment.rowid = 0;
    if (was_new) {
      item.id = 0;
      item.entry_id.clear();
      item.saved = false;
      item.folder_id.reset();
      for (auto& a : item.attachments) a.rowid = 0;
      item.attachments_changed = true;
    }
    throw;
  }
  attachment.type = olByValue;
  attachment.path.clear();
  attachment.size = static_cast<std::int64_t>(copied.size);
  attachment.data.reset();
  return true;
}

void Store::RemoveFreedAttachmentFiles() {
  if (db_.InTransaction()) return;
  if (!db_.QueryInt("SELECT 1 FROM freed_attachment_files LIMIT 1")) return;
  sql::WriteTx tx(db_);
  std::vector<std::int64_t> gone;
  {
    sql::Stmt s(db_,
                "SELECT number FROM freed_attachment_files f WHERE NOT EXISTS "
                "(SELECT 1 FROM attachments WHERE data_file = f.number)");
    while (s.Step()) gone.push_back(s.Int(0));
  }
  // A file that still holds attachments is noted again when its last one goes.
  db_.Exec("DELETE FROM freed_attachment_files");
  // No transaction can come to refer to a freed file: each is written by one transaction only.
  for (auto number : gone) platform::DeleteFile(AttachmentFilePath(number));
  tx.Commit();
}

void Store::RemoveOrphanAttachmentFiles() {
  auto entries = platform::ListEntries(attachment_folder_);
  auto unreferenced = [&] {
    std::vector<std::int64_t> numbers;
    sql::Stmt used(db_, "SELECT 1 FROM attachments WHERE data_file = ? LIMIT 1");
    for (const auto& entry : entries) {
      std::int64_t number = AttachmentFileNumber(entry.name);
      if (!number || entry.kind != platform::EntryKind::kFile) continue;
      used.Reset();
      used.Bind(1, number);
      if (!used.Step()) numbers.push_back(number);
    }
    return numbers;
  };
  // Looked for first without the write lock: nearly always there is nothing to remove. A file
  // that a transaction of another process is writing looks unreferenced until it commits, so
  // the files are only removed under the write lock, when no such transaction is open.
  if (!entries.empty() && !unreferenced().empty()) {
    sql::WriteTx tx(db_);
    for (auto number : unreferenced()) platform::DeleteFile(AttachmentFilePath(number));
    tx.Commit();
  }
  RemoveFreedAttachmentFiles();
}

std::string Store::AttachmentBytes(std::int64_t rowid) {
  // An attachment added by this transaction may still be on its way to the file; one whose
  // write failed is found cut short below.
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);
  }
  sql::Stmt s(
      db_, "SELECT data, data_file, data_offset, size, data_digest FROM attachments WHERE id = ?");
  s.Bind(1, rowid);
  if (!s.Step()) throw Error("the attachment no longer exists");
  if (s.IsNull(1)) return s.Text(0);
  std::string file = AttachmentFilePath(s.Int(1));
  std::string bytes = ReadAttachmentRange(file, static_cast<std::uint64_t>(s.Int(2)),
                                          static_cast<std::uint64_t>(s.Int(3)));
  std::string digest = s.IsNull(4) ? "" : s.Text(4);
  if (!digest.empty() && AttachmentDigest(bytes) != digest)
    throw Error("the attachment's file " + file +
                " does not hold what was stored (its digest "
                "differs): it was changed outside the client");
  return bytes;
}

std::function<size_t(std::uint64_t, char*, size_t)> Store::AttachmentPieces(std::int64_t rowid) {
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);  // as AttachmentBytes
  }
  // Bytes kept in the row are read as a blob, incrementally: SQLite copies only the pages of the
  // piece asked for.
  sqlite3_blob* opened = nullptr;
  if (sqlite3_blob_open(db_.handle(), "main", "attachments", "data", rowid, 0, &opened) !=
      SQLITE_OK) {
    sqlite3_blob_close(opened);
    sql::Stmt s(db_,
                "SELECT data_file, data_offset, size, data_digest FROM attachments WHERE id = ?");
    s.Bind(1, rowid);
    if (!s.Step()) throw Error("the attachment no longer exists");
    if (s.IsNull(0)) {
      // No bytes of its own (the column is NULL): read whole, as every other reader does.
      auto bytes = std::make_shared<const std::string>(AttachmentBytes(rowid));
      return [bytes](std::uint64_t offset, char* buffer, size_t size) {
        if (offset >= bytes->size()) return size_t{0};
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, bytes->size() - offset));
        std::copy_n(bytes->data() + offset, n, buffer);
        return n;
      };
    }
    // A large attachment kept in a file beside the store: read a window of it at a time.
    struct Window {
      std::string file;
      std::uint64_t start = 0, length = 0;  // where the attachment's bytes lie in the file
      std::uint64_t at = 0;                 // the offset of the window's first byte
      std::string bytes;                    // the window
    };
    auto window = std::make_shared<Window>();
    window->file = AttachmentFilePath(s.Int(0));
    window->start = static_cast<std::uint64_t>(s.Int(1));
    window->length = static_cast<std::uint64_t>(s.Int(2));
    std::string digest = s.IsNull(3) ? "" : s.Text(3);
    // Checked whole before the first byte is given out.
    CheckAttachmentFile(window->file, window->start, window->length, digest);
    return [window](std::uint64_t offset, char* buffer, size_t size) {
      Window& w = *window;
      if (offset >= w.length) return size_t{0};
      if (offset < w.at || offset >= w.at + w.bytes.size()) {
        std::uint64_t n = std::min(kWindowBytes, w.length - offset);
        w.bytes = ReadAttachmentRange(w.file, w.start + offset, n);
        w.at = offset;
      }
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, w.at + w.bytes.size() - offset));
      std::copy_n(w.bytes.data() + (offset - w.at), n, buffer);
      return n;
    };
  }
  std::shared_ptr<sqlite3_blob> blob(opened, sqlite3_blob_close);
  const std::uint64_t length = static_cast<std::uint64_t>(sqlite3_blob_bytes(opened));
  return [blob, length](std::uint64_t offset, char* buffer, size_t size) {
    if (offset >= length) return size_t{0};
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(size), length - offset, std::uint64_t{1} << 30}));
    if (sqlite3_blob_read(blob.get(), buffer, static_cast<int>(n), static_cast<int>(offset)) !=
        SQLITE_OK)
      throw Error("the attachment changed while it was read");
    return n;
  };
}

}  // namespace quillora::pim

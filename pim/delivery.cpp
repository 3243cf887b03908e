// Mail coming in: one message delivered, the messages of an mbox, and whole folders imported
// (Maildir, a folder of message files, mbox files), each message stored once per folder.
//
// A message is known by its key: its Message-ID, or without one the SHA-256 digest of its
// bytes. The key is kept beside the item, so that a message delivered or imported again into a
// folder that already holds it (an import re-run after it was stopped) is counted as a
// duplicate instead of being stored twice.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "pim/client.h"
#include "pim/mbox.h"
#include "pim/mime.h"
#include "pim/objects.h"
#include "pim/ordered_pool.h"
#include "pim/store.h"
#include "pim/stored_message.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace {

// Messages larger than this keep only their parts, not also the bytes as received.
constexpr size_t kMaxRawKept = 8 * 1024 * 1024;
// Imports commit in batches: one transaction per this many messages, or sooner once the batch's
// messages reach kImportBatchBytes. Each commit waits for the batch's attachment file to be on
// the disk, so fewer, larger batches wait less in all.
constexpr int kImportBatch = 1000;
constexpr size_t kImportBatchBytes = 64 * 1024 * 1024;
constexpr int kImportCheckpointPages = 16384;  // 64 MB of 4 KB pages
// Messages are parsed on up to this many threads beside the one that stores them.
constexpr unsigned kMaxParseThreads = 6;
// At most this many messages, and bytes of them, wait between reading and storing.
constexpr size_t kParseWindow = 256;
constexpr size_t kParseWindowBytes = 64 * 1024 * 1024;
// A folder is listed in runs of this many entries, each sorted by name: a folder up to this size
// is stored in name order (a Maildir's names begin with the time of delivery), a larger one run
// by run, so that the listing held at once does not grow with the folder.
constexpr size_t kListingRun = 8192;
// The size limit when the setting holds none.
constexpr std::uint64_t kDefaultLimitMegabytes = 100;

ItemData PrepareDelivery(std::string_view message) {
  ItemData item = ParseMessage(message);
  if (message.size() <= kMaxRawKept) item.raw = std::string(message);
  return item;
}

// The value of the message's Message-ID header (unfolded, trimmed); "" when it has none.
std::string MessageIdOf(std::string_view message) {
  auto value_of = [](const std::string& header) -> std::string {
    size_t colon = header.find(':');
    if (colon == std::string::npos) return "";
    if (!EqualsNoCase(Trim(header.substr(0, colon)), "Message-ID")) return "";
    return Trim(header.substr(colon + 1));
  };
  std::string current;  // the header being read, continuation lines joined
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = message.find('\n', pos);
    std::string_view line =
        message.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? message.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      current += std::string(line);
      continue;
    }
    if (std::string id = value_of(current); !id.empty()) return id;
    if (line.empty()) return "";  // the end of the headers
    current = std::string(line);
  }
  return value_of(current);
}

std::string HexDigest(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The entry ID of an item anywhere in the store (any folder; not an unsaved item) with that
// key; "" when there is none.
std::string DeliveredAnywhere(Store& store, const std::string& key) {
  sql::Stmt s(store.db(),
              "SELECT items.entry_id FROM message_keys JOIN items ON items.id = "
              "message_keys.item_id WHERE message_keys.key = ? AND items.folder_id IS NOT NULL "
              "LIMIT 1");
  s.Bind(1, key);
  return s.Step() ? s.Text(0) : "";
}

// The entry ID of an item in the folder with that key; "" when there is none.
std::string Delivered(Store& store, std::int64_t folder_id, const std::string& key) {
  sql::Stmt s(store.db(),
              "SELECT items.entry_id FROM message_keys JOIN items ON items.id = "
              "message_keys.item_id WHERE message_keys.key = ? AND items.folder_id = ? LIMIT 1");
  s.Bind(1, key).Bind(2, folder_id);
  return s.Step() ? s.Text(0) : "";
}

void RememberKey(Store& store, std::int64_t item_id, const std::string& key) {
  sql::Stmt s(store.db(), "INSERT OR REPLACE INTO message_keys(item_id, key) VALUES(?, ?)");
  s.Bind(1, item_id).Bind(2, key).Run();
}

// Stores one message unless its key is in the folder already; the entry ID of what was stored
// or found, and whether it was found.
std::pair<std::string, bool> StoreOnce(Store& store, std::int64_t folder_id,
                                       std::string_view message) {
  std::string key = MessageKey(message);
  if (std::string found = Delivered(store, folder_id, key); !found.empty()) return {found, true};
  ItemData item = PrepareDelivery(message);
  store.SaveItem(item, folder_id);
  RememberKey(store, item.id, key);
  return {item.entry_id, false};
}

std::string TooLarge(std::uint64_t size, std::uint64_t limit) {
  return "larger (" + std::to_string(size) + " bytes) than the message size limit of " +
         std::to_string(limit) + " bytes (setting \"Client\"/\"MaxMessageSize\", in MB)";
}

// Reads at most limit + 1 bytes: more than limit means the message is too large.
std::string ReadBounded(std::istream& in, std::uint64_t limit) {
  std::string bytes;
  char buffer[64 * 1024];
  while (in && bytes.size() <= limit) {
    in.read(buffer, sizeof buffer);
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return bytes;
}

// Whether a stream begins like an mbox; nothing is consumed.
bool StreamIsMbox(std::istream& in) {
  char start[5];
  size_t n = 0;
  while (n < sizeof start) {
    int c = in.peek();
    if (c == std::char_traits<char>::eof()) break;
    start[n++] = static_cast<char>(in.get());
  }
  for (size_t i = n; i > 0; --i) in.putback(start[i - 1]);
  in.clear();
  return LooksLikeMbox(std::string_view(start, n));
}

// A message between reading and storing: read (when it is a file of its own), its key and
// parts made on a parsing thread.
struct ParseJob {
  std::string path;  // host path of a message file, read by the parsing thread; "" when bytes
  std::string bytes;
  std::string shown;
  std::string key;
  std::optional<ItemData> item;
  std::string error;    // why it cannot be stored
  std::string skipped;  // why it was passed over (its file could not be read)
  size_t weight = 0;    // the message's bytes
  bool mbox = false;    // the file read is an mbox, in bytes: its messages are stored one by one
};

// The work of a parsing thread: everything of a message's delivery that needs no store.
void ParseForImport(ParseJob& job, std::uint64_t limit) noexcept {
  try {
    if (!job.path.empty()) {
      bool too_large = false;
      auto bytes = platform::ReadFile(job.path, limit, &too_large);
      if (!bytes) {
        job.skipped = too_large
                          ? TooLarge(platform::FileLength(job.path).value_or(limit + 1), limit)
                          : "cannot be read";
        return;
      }
      job.bytes = std::move(*bytes);
      if (LooksLikeMbox(std::string_view(job.bytes).substr(0, 5))) {
        job.mbox = true;
        return;
      }
    }
    job.key = MessageKey(job.bytes);
    ItemData item = ParseMessage(job.bytes);
    // The long texts are packed here too, as the store keeps them, instead of on the writer.
    for (const char* name : {"Body", "HTMLBody"}) {
      auto field = item.fields.find(name);
      if (field == item.fields.end() || !field->second.IsText() ||
          field->second.ToText().size() < kMinPackedText)
        continue;
      item.packed_fields[name] = PackText(field->second.ToText());
      item.fields.erase(field);
    }
    if (job.bytes.size() <= kMaxRawKept) {
      std::vector<std::string_view> data;
      for (const auto& a : item.attachments)
        data.push_back(a.data && a.type != olByReference ? std::string_view(*a.data) : "");
      PackedMessage packed = PackByPosition(job.bytes, data);
      item.raw_packed.emplace(std::move(packed.blob), std::move(packed.packing));
      item.raw = std::move(job.bytes);  // only its size is stored: the packed form is kept
    }
    job.item = std::move(item);
  } catch (const std::exception& e) {
    job.error = e.what();
  }
  job.bytes = std::string();  // stored only as the parts say
}

unsigned ParseThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxParseThreads);
}

class Importer {
 public:
  Importer(Store& store, std::int64_t folder_id, const ImportProgress& progress, bool again)
      : store_(store),
        folder_id_(folder_id),
        again_(again),
        limit_(MessageSizeLimit()),
        progress_(progress),
        pool_([this](ParseJob& job) { ParseForImport(job, limit_); },
              [this](ParseJob& job) { StoreParsed(job); }, ParseThreads(), kParseWindow,
              kParseWindowBytes) {}

  ImportResult& result() { return result_; }

  void Folder(const std::string& host, const std::string& shown) {
    bool maildir = platform::FolderExists(host + "/cur") || platform::FolderExists(host + "/new");
    auto each = [&](const std::string& folder_host, const std::string& folder_shown) {
      platform::VisitEntries(folder_host, kListingRun, [&](const platform::FolderEntry& entry) {
        if (stopped_) return false;
        Entry(folder_host + "/" + entry.name, folder_shown + "/" + entry.name, entry);
        return true;
      });
    };
    if (maildir) {
      for (const char* sub : {"cur", "new"}) each(host + "/" + sub, shown + "/" + sub);
      return;
    }
    each(host, shown);
  }

  // A file named on the command line: one message or an mbox.
  void File(const std::string& host, const std::string& shown) {
    std::ifstream in(host, std::ios::binary);
    if (!in) {
      Skip(shown, "cannot be read");
      return;
    }
    if (StreamIsMbox(in)) {
      Mbox(in, shown);
      return;
    }
    // Read on a parsing thread: reading every file here would keep the one writer from storing.
    in.close();
    size_t weight = static_cast<size_t>(platform::FileLength(host).value_or(0));
    pool_.Add(ParseJob{host, "", shown, "", std::nullopt, "", "", weight}, weight);
  }

  void Finish() {
    pool_.Drain();
    finishing_ = true;
    CommitBatch();
    Report(true);
  }

  // While the import runs, the write-ahead log is copied into the database after every
  // kImportCheckpointPages pages instead of SQLite's 1000, which a batch's rows pass, so that the
  // copy (which waits for the disk twice) came after nearly every batch. The destructor puts
  // the default back.
  void HoldCheckpoints() {
    store_.db().Exec("PRAGMA wal_autocheckpoint=" + std::to_string(kImportCheckpointPages));
    checkpoints_held_ = true;
  }
  ~Importer() {
    if (!checkpoints_held_) return;
    try {
      store_.db().Exec("PRAGMA wal_autocheckpoint=1000");
    } catch (const Error&) {
      // The connection keeps the larger interval: only later checkpoints come later.
    }
  }

 private:
  void Entry(const std::string& host, const std::string& shown, const platform::FolderEntry& e) {
    if (e.kind != platform::EntryKind::kFile) {
      Skip(shown, platform::DescribeEntryKind(e.kind));
      return;
    }
    // A file as large as this is passed over before it is read, unless it is an mbox, whose
    // messages each have the limit.
    if (e.size > limit_) {
      std::ifstream in(host, std::ios::binary);
      if (!in || !StreamIsMbox(in)) {
        Skip(shown, TooLarge(e.size, limit_));
        return;
      }
      Mbox(in, shown);
      return;
    }
    // Opened and read on a parsing thread (which also tells an mbox apart): the writer only
    // stores.
    size_t weight = static_cast<size_t>(e.size);
    pool_.Add(ParseJob{host, "", shown, "", std::nullopt, "", "", weight}, weight);
  }

  void Mbox(std::istream& in, const std::string& shown) {
    MboxReader reader(in, limit_);
    MboxMessage message;
    while (!stopped_ && reader.Next(message)) {
      std::string name = shown + ": message " + std::to_string(message.number);
      if (message.too_large) {
        Skip(name, TooLarge(message.size, limit_));
        continue;
      }
      Message(std::move(message.bytes), name);
    }
  }

  // Messages are parsed on other threads and stored here, one by one in their order.
  void Message(std::string bytes, const std::string& shown) {
    size_t weight = bytes.size();
    pool_.Add(ParseJob{"", std::move(bytes), shown, "", std::nullopt, "", "", weight}, weight);
  }

  void StoreParsed(ParseJob& job) {
    if (stopped_) return;  // the jobs still queued when the store failed
    if (!job.skipped.empty()) {
      Skip(job.shown, job.skipped);
      return;
    }
    if (job.mbox) {
      // An mbox among the message files: its messages are parsed here, in their order.
      std::istringstream in(std::move(job.bytes));
      MboxReader reader(in, limit_);
      MboxMessage message;
      while (!stopped_ && reader.Next(message)) {
        std::string name = job.shown + ": message " + std::to_string(message.number);
        if (message.too_large) {
          Skip(name, TooLarge(message.size, limit_));
          continue;
        }
        ParseJob one{"", std::move(message.bytes), name, "", std::nullopt, "", "", 0};
        one.weight = one.bytes.size();
        ParseForImport(one, limit_);
        StoreParsed(one);
      }
      return;
    }
    if (!tx_) {
      try {
        tx_ = std::make_unique<sql::WriteTx>(store_.db());
      } catch (const Error& e) {
        Stop(e, false);
        return;
      }
    }
    if (!StoreOne(job)) return;
    batch_bytes_ += job.weight;
    if (++in_batch_ >= kImportBatch || batch_bytes_ >= kImportBatchBytes) CommitBatch();
    Report(false);
  }

  // Stores one parsed message in the batch, as one: a message the store fails on leaves nothing
  // of itself behind and is refused. False when the import has to stop (the disk is full, or
  // the failure took the whole batch with it).
  bool StoreOne(ParseJob& job) {
    sql::Db& db = store_.db();
    try {
      // A message the folder holds already is a duplicate even when it cannot be parsed.
      // Held anywhere in the store (filed away since the last import, say), it is not brought
      // back; asked to import again, only the folder's own copy counts.
      if (!job.key.empty() &&
          !(again_ ? Delivered(store_, folder_id_, job.key) : DeliveredAnywhere(store_, job.key))
               .empty()) {
        ++batch_duplicates_;
        return true;
      }
      if (!job.item) {
        result_.refused.push_back(job.shown + ": " + job.error);
        return true;
      }
      sql::Stmt(db, "SAVEPOINT import_message").Run();
      store_.SaveItem(*job.item, folder_id_);
      RememberKey(store_, job.item->id, job.key);
      sql::Stmt(db, "RELEASE import_message").Run();
      ++batch_delivered_;
      return true;
    } catch (const sql::FullError& e) {
      Stop(e, true);
      return false;
    } catch (const Error& e) {
      // SQLite may have rolled back more than the statement that failed: when the batch's
      // transaction is gone, so are the messages stored in it.
      if (!db.InTransaction()) {
        Stop(e, false);
        return false;
      }
      try {
        sql::Stmt(db, "ROLLBACK TO import_message").Run();
        sql::Stmt(db, "RELEASE import_message").Run();
      } catch (const Error& undo) {
        Stop(undo, false);
        return false;
      }
      result_.refused.push_back(job.shown + ": " + e.what());
      return true;
    }
  }

  // Commits the batch, its attachment file made durable first. Commits wait for the disk only
  // at checkpoints: the last one of an import waits for the log, so that what the import
  // reports stored stays stored.
  void CommitBatch() {
    if (stopped_) return;
    try {
      if (tx_) {
        store_.MakeAttachmentFileDurable();
        tx_->Commit();
      }
      if (finishing_) store_.db().SyncLog();
    } catch (const sql::FullError& e) {
      Stop(e, true);
      return;
    } catch (const Error& e) {
      Stop(e, false);
      return;
    }
    tx_.reset();
    result_.delivered += batch_delivered_;
    result_.duplicates += batch_duplicates_;
    batch_delivered_ = batch_duplicates_ = 0;
    batch_bytes_ = 0;
    in_batch_ = 0;
  }

  // Rolls the batch back (when SQLite has not) and stops reading: its messages are not counted.
  void Stop(const Error& e, bool full) {
    long lost = batch_delivered_;
    tx_.reset();
    batch_delivered_ = batch_duplicates_ = 0;
    stopped_ = true;
    result_.stopped = std::string(full ? "the disk of the store is full" : "the store failed") +
                      " (" + e.what() + "); the import stopped, and the " + std::to_string(lost) +
                      (lost == 1 ? " message" : " messages") +
                      " of its last batch were not stored. Import again once that is mended: "
                      "the messages delivered are not stored twice";
  }

  void Skip(const std::string& shown, const std::string& why) {
    result_.skipped.push_back(shown + ": " + why);
  }

  void Report(bool last) {
    if (!progress_) return;
    long done = result_.delivered + result_.duplicates + batch_delivered_ + batch_duplicates_;
    auto now = std::chrono::steady_clock::now();
    if (!last && now - last_report_ < std::chrono::milliseconds(250)) return;
    last_report_ = now;
    progress_(done, std::chrono::duration<double>(now - start_).count(), last);
  }

  Store& store_;
  std::int64_t folder_id_;
  bool again_ = false;
  std::uint64_t limit_;
  const ImportProgress& progress_;
  ImportResult result_;
  std::unique_ptr<sql::WriteTx> tx_;
  int in_batch_ = 0;
  size_t batch_bytes_ = 0;
  long batch_delivered_ = 0;  // stored in the batch not yet committed
  long batch_duplicates_ = 0;
  bool stopped_ = false;
  bool finishing_ = false;  // every message has been stored: the commit is the last
  bool checkpoints_held_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_report_ = start_;
  OrderedPool<ParseJob> pool_;  // last: its threads stop before the members they use go
};

}  // namespace

std::uint64_t MessageSizeLimit() {
  std::string text = Trim(platform::GetSetting(platform::kApplication, "Client", "MaxMessageSize",
                                               std::to_string(kDefaultLimitMegabytes)));
  double megabytes = Val(text);
  if (!(megabytes > 0) || megabytes > 1024 * 1024) megabytes = kDefaultLimitMegabytes;
  return static_cast<std::uint64_t>(megabytes * 1024 * 1024);
}

std::string MessageKey(std::string_view message) {
  std::string id = MessageIdOf(message);
  if (!id.empty()) return "id:" + id;
  return "sha256:" + HexDigest(message);
}

std::int64_t StoreReceived(Store& store, std::int64_t folder_id, std::string_view message) {
  ItemData item = PrepareDelivery(message);
  sql::WriteTx tx(store.db());
  store.SaveItem(item, folder_id);
  RememberKey(store, item.id, MessageKey(message));
  tx.Commit();
  return item.id;
}

MailItemPtr DeliverMessage(Application& app, std::string_view message, const FolderPtr& folder) {
  auto store = StoreOf(app);
  store->CheckOpen();
  ItemData item = PrepareDelivery(message);
  sql::WriteTx tx(store->db());
  store->SaveItem(item, DeliveryFolderId(*store, folder));
  RememberKey(*store, item.id, MessageKey(message));
  tx.Commit();
  return std::dynamic_pointer_cast<MailItem>(MakeItemObject(store, std::move(item)));
}

DeliverResult DeliverStream(Application& app, std::istream& in, const FolderPtr& folder) {
  auto store = StoreOf(app);
  store->CheckOpen();
  std::int64_t folder_id = DeliveryFolderId(*store, folder);
  std::uint64_t limit = MessageSizeLimit();
  DeliverResult result;
  auto store_one = [&](std::string_view bytes, const std::string& which) {
    try {
      auto [entry_id, found] = StoreOnce(*store, folder_id, bytes);
      result.entry_ids.push_back(entry_id);
      if (found) ++result.duplicates;
    } catch (const Error& e) {
      throw Error(which + e.what());
    }
  };
  // Everything in one transaction: an mbox is stored whole or not at all.
  sql::WriteTx tx(store->db());
  if (StreamIsMbox(in)) {
    MboxReader reader(in, limit);
    MboxMessage message;
    while (reader.Next(message)) {
      std::string which = "message " + std::to_string(message.number) + ": ";
      if (message.too_large) throw Error(which + TooLarge(message.size, limit));
      store_one(message.bytes, which);
    }
    if (result.entry_ids.empty()) throw Error("the mbox holds no message");
  } else {
    std::string bytes = ReadBounded(in, limit);
    if (bytes.size() > limit) throw Error(TooLarge(bytes.size(), limit));
    store_one(bytes, "");
  }
  tx.Commit();
  return result;
}

ImportResult ImportMail(Application& app, std::string_view path, const FolderPtr& folder,
                        const ImportProgress& progress, bool again) {
  auto store = StoreOf(app);
  store->CheckOpen();
  std::string host = platform::HostPath(path);
  std::string shown(path);
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  Importer importer(*store, DeliveryFolderId(*store, folder), progress, again);
  importer.HoldCheckpoints();
  if (platform::FolderExists(host)) {
    importer.Folder(host, shown);
  } else if (platform::FileExists(host)) {
    importer.File(host, shown);
  } else {
    throw Error("no folder or file " + std::string(path));
  }
  importer.Finish();
  return importer.result();
}

}  // namespace quillora::pim

// The profile's store: the SQLite schema, folders, items with their parts, and client windows.
//
// Internal to pim/: the object model and the delivery code use it. Every item is kept as common
// columns (the properties that filters and sorting use most) plus typed rows of further
// properties; recipients and attachments have tables of their own. A folder's item count is a
// column kept by triggers, so reading it costs the same for any size. Items are in the order
// they were added: each addition (or move into a folder) takes the next number of a counter
// that is never reused, as are entry IDs. A long body is kept compressed in its column; a
// loaded item holds it so and unpacks it only when it is read.
//
// Large attachments are kept in files beside the database (the folder "<store>.db-attachments"),
// one file per write transaction that added any, so that their bytes are written once instead of
// twice through the write-ahead log. Such a file is on the disk before the transaction that
// refers to it commits; a file of a transaction that did not commit is removed, and one that no
// attachment refers to any more goes when the store next cleans up (RemoveFreedAttachmentFiles,
// and on every opening).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/value.h"
#include "pim/item_data.h"
#include "pim/outlook_model.h"
#include "platform/append_file.h"
#include "platform/database.h"
#include "platform/database_watch.h"

namespace quillora::pim {

namespace sql = platform::sql;

class AttachmentWriter;

/// The item type a standard folder holds (a default-folder number): mail for the mail folders
/// and any number it does not know.
int ItemTypeOfRole(int role);

/// Kinds of property values, as Outlook's user property types.
enum class PropKind { kText, kNumber, kDate, kBool };

/// A built-in property: its Outlook name, kind and the items column that holds it ("" when it
/// lives in the property rows).
struct PropDef {
  const char* name;
  PropKind kind;
  const char* column;
};
/// The built-in property of that name (without regard to case), or nullptr.
const PropDef* FindPropDef(std::string_view name);
/// Whether the items column of a built-in property may hold its text packed (the long texts:
/// Body and HTMLBody). SQL reads such a column through stored_text().
bool IsPackedColumn(const PropDef& def);
/// The SQL expression that reads the items column of a built-in property as its value.
std::string ColumnSql(const PropDef& def);
/// The kind of a user property type (olText ... olCurrency).
PropKind KindOfUserType(int type);
/// The empty value of a kind: "", 0, NoDate, False.
Value EmptyValue(PropKind kind);
/// Converts a value to a kind; Error when it cannot be.
Value ConvertValue(const Value& value, PropKind kind);

struct FolderRow {
  std::int64_t id = 0;
  std::string entry_id;
  std::int64_t store_id = 0;
  std::int64_t parent_id = 0;  // 0 for a store's root
  std::string name;
  int item_type = olMailItem;
  int role = 0;  // OlDefaultFolders number of a standard folder, else 0
  long count = 0;
};

/// The folders below the store roots, as the folder index reads them: links sorted by parent
/// and then by each parent's order, and their names and entry IDs end to end in one text.
struct FolderTree {
  struct Link {
    std::int64_t id = 0;
    std::int64_t parent_id = 0;
    long count = -1;
    std::int64_t seq = 0;  // the order among the parent's subfolders
    std::uint32_t name_at = 0, name_size = 0, entry_size = 0;  // the entry ID follows the name
  };
  std::vector<Link> links;
  std::string texts;
  std::string_view Name(const Link& link) const {
    return std::string_view(texts).substr(link.name_at, link.name_size);
  }
  std::string_view EntryId(const Link& link) const {
    return std::string_view(texts).substr(link.name_at + link.name_size, link.entry_size);
  }
};

struct WindowRow {
  std::int64_t id = 0;
  int kind = olExplorer;
  std::int64_t folder_id = 0;
  std::int64_t item_id = 0;
  int mode = 0;
  bool open = false;
};

class Store {
 public:
  /// Opens QUILLORA_HOME/pim/<profile>.db, making the schema and the default store with its
  /// standard folders when they are missing. Error when it cannot be opened.
  static std::shared_ptr<Store> Open(std::string_view profile);
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sql::Db& db() { return db_; }
  const std::string& path() const { return path_; }
  /// Error once the session has been logged off.
  void CheckOpen() const;
  void SetLoggedOff(bool off) { logged_off_ = off; }

  std::string Meta(std::string_view key, std::string_view fallback = "");
  void SetMeta(std::string_view key, std::string_view value);
  /// The next value of the counter that numbers entry IDs and the order of items (in a write
  /// transaction); with steps, the last of that many values taken at once.
  std::int64_t NextCounter(int steps = 1);
  /// A number for a new folder that no folder has had before (in a write transaction).
  std::int64_t UnusedFolderNumber();
  std::string NewEntryId(std::int64_t store_id);

  std::int64_t DefaultStoreId();
  std::optional<FolderRow> FolderById(std::int64_t id);
  std::optional<FolderRow> FolderByEntryId(std::string_view entry_id);
  std::vector<FolderRow> SubFolders(std::int64_t parent_id);
  std::vector<FolderRow> Roots();
  /// Every folder that has a parent, by parent and then in each parent's order: the whole tree
  /// in one query, kept lean (the texts end to end in one string). Item counts are read when
  /// asked for, else given as -1.
  FolderTree SubFolderTree(bool counts);
  /// The standard folder of an OlDefaultFolders number in the default store; nullopt if none.
  std::optional<FolderRow> DefaultFolder(int role);
  /// The folder an unsaved item of that type goes to when saved.
  FolderRow FolderForType(int item_type);
  /// Error when the parent already has a subfolder of that name.
  FolderRow AddFolder(std::int64_t parent_id, std::string_view name, int item_type, int role = 0);
  /// A new store with its root folder; Error when a store of that name exists.
  FolderRow AddStore(std::string_view name);
  void RenameFolder(std::int64_t id, std::string_view name);
  /// Removes a folder, its subfolders and their items for good.
  void RemoveFolder(std::int64_t id);

  ItemData LoadItem(std::int64_t id);
  /// Calls row for every item of the folder in its order, with the item's entry ID, type and
  /// subject, from one pass over the folder's order index: listing a folder costs the same per
  /// item at any size, and nothing but the row at hand is held.
  void ForEachItemSummary(std::int64_t folder_id,
                          const std::function<void(std::string_view entry_id, int item_type,
                                                   std::string_view subject)>& row);
  std::optional<std::int64_t> ItemIdByEntryId(std::string_view entry_id);
  /// Inserts or updates the item with its parts; it is put into folder_id when given (an item
  /// without a folder is kept hidden). Runs in one transaction.
  void SaveItem(ItemData& item, std::optional<std::int64_t> folder_id);
  /// Moves a stored item into a folder, at the end of its order.
  void MoveItem(std::int64_t id, std::int64_t folder_id);
  /// Removes a stored item and its parts for good.
  void RemoveItem(std::int64_t id);
  /// The bytes of a stored attachment, from the database or the file beside it that holds
  /// them. Error when the attachment no longer exists or its file is missing or cut short.
  std::string AttachmentBytes(std::int64_t rowid);
  /// The digest kept for an attachment in a file: BLAKE2b-256 of its bytes.
  static std::string AttachmentDigest(std::string_view bytes);
  /// A stored attachment's bytes for reading piece by piece, never whole: the function copies up
  /// to size bytes from offset and gives the count (0 at the end). Error when the attachment no
  /// longer exists, and from the function when it changes or goes meanwhile. The function may be
  /// used on another thread while this store is not used otherwise.
  std::function<size_t(std::uint64_t offset, char* buffer, size_t size)> AttachmentPieces(
      std::int64_t rowid);
  /// Adds a file by value as the next attachment of an item without holding the file's bytes in
  /// memory: they are copied straight into the transaction's attachment file, and the row made.
  /// An item never stored is first stored hidden (no folder), so that the row has an item to
  /// belong to. The attachment's row id and size are filled in, and its data left unloaded; the
  /// caller adds it to the item's list. Gives false, and does nothing, when the file is too small
  /// to be kept beside the database (the caller keeps its bytes in the row as before). Error
  /// when the file cannot be read, changes while it is copied, or the disk fills: nothing of the
  /// attachment is then kept.
  bool AddAttachmentFromFile(ItemData& item, AttachmentData& attachment,
                             const std::string& host_path);
  /// Deletes the files of large attachments that no attachment refers to any more. Every
  /// function that removes items or attachments calls it after its commit; inside a transaction
  /// it does nothing (a rollback could bring the rows back), and the next call, or the next
  /// opening of the store, takes the files away. Costs one query when nothing was freed.
  void RemoveFreedAttachmentFiles();
  /// Makes the attachment file of the write transaction in progress durable now, ahead of the
  /// commit, so that a failure is told as what it is: FullError when the disk is full, Error
  /// otherwise; the transaction's commit is then refused (it must be rolled back). Does nothing
  /// when the transaction wrote no attachment file.
  void MakeAttachmentFileDurable();
  /// The folder beside the database that holds the files of large attachments.
  const std::string& attachment_folder() const { return attachment_folder_; }
  /// The message as it was received, byte for byte; nullopt when the item did not come by mail
  /// (or its message was too large to keep whole). Error when the item no longer exists.
  std::optional<std::string> ReceivedMessage(std::int64_t id);

  /// A new window; it becomes active (most recently opened). Returns its id.
  std::int64_t OpenWindow(int kind, std::int64_t folder_id, std::int64_t item_id, int mode);
  std::optional<WindowRow> Window(std::int64_t id);
  /// The most recently opened window of a kind that is still open.
  std::optional<WindowRow> ActiveWindow(int kind);
  /// The open windows of a kind, the most recently opened or activated first.
  std::vector<WindowRow> OpenWindows(int kind);
  /// Makes an open window the active one of its kind (as if opened now); false when it is closed.
  bool ActivateWindow(std::int64_t id);
  void SetWindowFolder(std::int64_t id, std::int64_t folder_id);
  /// Closes a window; an inspector's hidden (unsaved) item is removed with it when no other
  /// window shows it.
  void CloseWindow(std::int64_t id);
  void CloseAllWindows();
  std::vector<std::int64_t> WindowsOfItem(std::int64_t item_id);

  /// Declares a user property name for a folder's filters.
  void AddFolderField(std::int64_t folder_id, std::string_view name, int type);
  std::optional<int> FolderFieldType(std::int64_t folder_id, std::string_view name);

 private:
  /// Attachments at least this large are kept in the attachment files beside the database;
  /// smaller ones cost less as part of their row than as a range of a file.
  static constexpr size_t kMinFiledAttachment = 16 * 1024;

  void CreateSchema();
  /// A new store's unique id: 16 random bytes in hexadecimal.
  static std::string NewStoreUid();
  /// The entry ID that a counter value gives an item of that store.
  std::string EntryIdFor(std::int64_t store_id, std::int64_t counter);
  /// The tables of recurring appointments: which items are series, and their occurrences.
  void CreateSeriesTables();
  /// Keeps the occurrences of a saved appointment that recurs (none for any other item); Error
  /// when its rule cannot be read.
  void SaveSeries(const ItemData& item);
  void LoadParts(ItemData& item);
  /// The stored bytes of a body column of an item larger than a load reads with the row, read
  /// without a second copy; Error when it cannot.
  std::string ReadTextColumn(const char* column, std::int64_t id);
  /// Empties the folder rows kept from earlier reads when the database may have changed since:
  /// a write on this connection, or a commit by any other (the write-ahead log's stamp moved).
  /// Gives whether rows read now may be kept.
  bool CheckFolderCache();
  // The steps of SaveItem, in the order it takes them.
  /// Where the large attachments new to an item went, by their place in its list.
  using FiledAttachments = std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>>;
  /// The store of the folder an item is saved into (the default store for none); Error when
  /// the folder no longer exists.
  std::int64_t StoreOfSave(std::optional<std::int64_t> folder_id);
  /// Sets the creation time when the item has none, and the modification time to now.
  void StampSaveTimes(ItemData& item);
  /// Appends the bytes of the item's large new attachments to the transaction's attachment
  /// file, before any row of the item is written.
  FiledAttachments FileNewAttachments(const ItemData& item, bool insert);
  /// Writes a new item's row whole, its columns with it, and gives it its id and entry ID.
  void InsertItemRow(ItemData& item, std::optional<std::int64_t> folder_id, std::int64_t store_id,
                     long size);
  /// Puts a stored item into another folder (none: hidden), at the end of its order.
  void PlaceItemRow(const ItemData& item, std::optional<std::int64_t> folder_id);
  /// Writes a stored item's columns.
  void UpdateItemRow(const ItemData& item, long size);
  /// Replaces the item's property rows (built-in ones without a column, then user properties).
  void SaveProps(const ItemData& item, bool insert);
  void SaveRecipients(const ItemData& item, bool insert);
  /// Removes the attachment rows the item no longer has, numbers those it keeps and adds the
  /// new ones, filed or in their row.
  void SaveAttachments(ItemData& item, bool insert, const FiledAttachments& filed);
  /// Keeps a new item's received message packed, its attachments' bytes cut out of it.
  void SavePackedMessage(ItemData& item);
  /// Before attachment rows go: a packed message that needs any of them is packed whole.
  void KeepMessageWhole(std::int64_t id, const std::vector<std::int64_t>& gone);
  /// The columns and tables that keep large attachments in files, for a store made before.
  void CreateAttachmentFileTables();
  /// Appends a large attachment's bytes to the file of the write transaction in progress
  /// (making the file first); gives the file's number and the offset. The bytes are written on
  /// the attachment writer's thread, and are in the file once the commit's sync has waited for
  /// them (or SettleAttachmentWrites). Empty bytes wait for the appends queued before, so that
  /// the caller may append to attachment_file_ itself from the offset given. Error when the
  /// file cannot be made, FullError when an earlier append found the disk full.
  std::pair<std::int64_t, std::int64_t> AppendAttachmentFile(std::string_view data);
  std::string AttachmentFilePath(std::int64_t number) const;
  /// Waits until the appends queued so far are in their file. FullError or Error when one of
  /// them failed (the transaction cannot commit).
  void SettleAttachmentWrites();
  /// Commit and rollback of the connection: the transaction's attachment file is made durable
  /// before the commit (false: it could not be, and the commit is turned into a rollback), and
  /// removed on a rollback.
  bool SyncAttachmentFile();
  void DiscardAttachmentFile();
  /// At opening: files that no attachment refers to (left by a writer that was killed before
  /// its commit, or after a removal's), and those freed, are removed.
  void RemoveOrphanAttachmentFiles();

  sql::Db db_;
  std::string path_;
  std::string wal_path_;  // the write-ahead log beside it
  std::string attachment_folder_;
  // The attachment file of the write transaction in progress, when it added one.
  std::int64_t attachment_file_number_ = 0;
  std::unique_ptr<platform::AppendFile> attachment_file_;
  // Set when that file could not be made durable: a second sync could report success for bytes
  // that never reached the disk, so the commit is refused without one.
  bool attachment_file_failed_ = false;
  bool attachment_file_durable_ = false;  // synced, and nothing appended since
  // Where the next append goes once those queued are written; unknown (the file's size to be
  // read) after a caller appended to the file itself.
  std::uint64_t attachment_file_end_ = 0;
  bool attachment_file_end_known_ = true;
  std::unique_ptr<AttachmentWriter> attachment_writer_;  // after the file: it goes first
  bool logged_off_ = false;
  // Folder rows by id, read while nothing changed: the watch loop reads the standard folders'
  // counts twice a second, nearly always of an unchanged store.
  std::unordered_map<std::int64_t, FolderRow> folder_cache_;
  // The active window of each kind (nullopt: none open), kept under the same rule.
  std::unordered_map<int, std::optional<WindowRow>> active_window_cache_;
  std::int64_t cache_changes_ = -1;           // this connection's count of changes at the last look
  std::uint64_t cache_checked_in_scope_ = 0;  // the DatabaseLookScope of the last look, 0 outside
  platform::DatabaseWatch watch_;             // whether other processes wrote to the files
};

}  // namespace quillora::pim

// Folders, the folder lists and the index of folders by name that scripts look folders up in.
#include <algorithm>
#include <optional>

#include "common/text.h"
#include "pim/objects_internal.h"
#include "pim/store.h"

namespace quillora::pim::detail {
namespace {

int ItemTypeOfFolderType(int folder_type) {
  switch (folder_type) {
    case olFolderDeletedItems:
    case olFolderOutbox:
    case olFolderSentMail:
    case olFolderInbox:
    case olFolderDrafts:
    case olFolderCalendar:
    case olFolderContacts:
    case olFolderJournal:
    case olFolderNotes:
    case olFolderTasks:
      return ItemTypeOfRole(folder_type);
    default:
      throw Error("not a folder type: " + std::to_string(folder_type));
  }
}

class FoldersImpl : public Folders {
 public:
  FoldersImpl(StorePtr store, std::int64_t parent) : store_(std::move(store)), parent_(parent) {}
  long Count() override { return static_cast<long>(Rows().size()); }
  FolderPtr Item(long index) override {
    auto rows = Rows();
    if (index < 1 || index > static_cast<long>(rows.size()))
      throw Error("no folder " + std::to_string(index));
    return FolderObject(store_, rows[index - 1].id);
  }
  FolderPtr Item(std::string_view name) override {
    for (const auto& row : Rows()) {
      if (EqualsNoCase(row.name, name)) return FolderObject(store_, row.id);
    }
    return nullptr;
  }
  FolderPtr Add(std::string_view name, int folder_type) override {
    Store& s = Open(store_);
    if (!parent_) throw Error("use a new store to add a top-level folder");
    auto parent = s.FolderById(parent_);
    if (!parent) throw Error("the folder no longer exists");
    int type = folder_type < 0 ? parent->item_type : ItemTypeOfFolderType(folder_type);
    return FolderObject(store_, s.AddFolder(parent_, Trim(name), type).id);
  }
  void Remove(long index) override { Item(index)->Delete(); }

 private:
  std::vector<FolderRow> Rows() {
    Store& s = Open(store_);
    return parent_ ? s.SubFolders(parent_) : s.Roots();
  }
  StorePtr store_;
  std::int64_t parent_;
};

class FolderImpl : public MAPIFolder {
 public:
  FolderImpl(StorePtr store, FolderRow row) : store_(std::move(store)), row_(std::move(row)) {}
  std::string ClassName() const override { return "MAPIFolder"; }
  std::string DefaultText() const override { return row_.name; }
  std::string Name() override { return Row().name; }
  void SetName(std::string_view name) override {
    Row();
    Open(store_).RenameFolder(row_.id, Trim(name));
    row_.name = Trim(name);
  }
  std::string EntryID() override { return row_.entry_id; }
  std::string StoreID() override {
    Store& s = Open(store_);
    FolderRow r = Row();
    while (r.parent_id) r = *s.FolderById(r.parent_id);
    return r.entry_id;
  }
  ItemsPtr Items() override {
    Row();
    return MakeItems(store_, row_.id);
  }
  FoldersPtr Folders() override {
    Row();
    return std::make_shared<FoldersImpl>(store_, row_.id);
  }
  FolderPtr Parent() override {
    FolderRow r = Row();
    return r.parent_id ? FolderObject(store_, r.parent_id) : nullptr;
  }
  int DefaultItemType() override { return Row().item_type; }
  std::string DefaultMessageClass() override { return MessageClassOfType(Row().item_type); }
  ExplorerPtr GetExplorer(int display_mode) override {
    Row();
    return MakeExplorer(store_, 0, row_.id, display_mode);
  }
  void Display() override { GetExplorer(olFolderDisplayNormal)->Display(); }
  void Delete() override {
    Store& s = Open(store_);
    FolderRow r = Row();
    if (!r.parent_id || r.role) throw Error("the folder " + r.name + " cannot be deleted");
    auto trash = s.DefaultFolder(olFolderDeletedItems);
    bool in_trash = false;
    for (auto p = s.FolderById(r.parent_id); p;
         p = p->parent_id ? s.FolderById(p->parent_id) : std::nullopt) {
      if (trash && p->id == trash->id) in_trash = true;
    }
    if (in_trash || !trash) {
      s.RemoveFolder(r.id);
      return;
    }
    sql::WriteTx tx(s.db());
    sql::Stmt move(s.db(), "UPDATE folders SET parent_id = ?, seq = ? WHERE id = ?");
    move.Bind(1, trash->id).Bind(2, s.NextCounter()).Bind(3, r.id).Run();
    tx.Commit();
  }

 private:
  FolderRow Row() {
    auto r = Open(store_).FolderById(row_.id);
    // The store gives a removed folder's number to the next folder made: the entry ID, never
    // given twice, tells whether the row is still this folder's.
    if (!r || (!row_.entry_id.empty() && r->entry_id != row_.entry_id))
      throw Error("the folder " + row_.name + " no longer exists");
    row_ = *r;
    return row_;
  }
  StorePtr store_;
  FolderRow row_;
};

// The index of BuildFolderIndex for a namespace of this object model, from the whole folder tree
// read in two queries. Nothing is made per folder but its slot in the index: the walk takes the
// names from the tree's own text, finds a folder's subfolders by a binary search of the tree's
// links (sorted by parent), and folder objects wait until a caller asks for one.
FolderIndex IndexFromStore(const StorePtr& store, std::string_view today_name, bool counts) {
  Store& s = Open(store);
  std::vector<FolderRow> roots = s.Roots();
  FolderTree tree = s.SubFolderTree(counts);

  FolderIndex index(store);
  // Most keys are a parent's name, a full stop and the folder's name.
  index.Reserve(roots.size() + tree.links.size(), 2 * tree.texts.size() + tree.links.size());
  struct Walked {
    std::int64_t id;
    std::string_view name;
  };
  std::vector<Walked> walk, next;
  for (const FolderRow& root : roots) {
    if (root.name.find("Public") != std::string::npos) continue;
    if (index.Add(std::nullopt, root.name, root.id, root.entry_id, counts ? root.count : -1))
      walk.push_back({root.id, root.name});
  }
  auto by_parent = [](const FolderTree::Link& link, std::int64_t id) {
    return link.parent_id < id;
  };
  while (!walk.empty()) {
    next.clear();
    for (const Walked& parent : walk) {
      bool plain = parent.name == today_name;
      auto sub = std::lower_bound(tree.links.begin(), tree.links.end(), parent.id, by_parent);
      for (; sub != tree.links.end() && sub->parent_id == parent.id; ++sub) {
        std::string_view name = tree.Name(*sub);
        std::optional<std::string_view> head;
        if (!plain) head = parent.name;
        if (index.Add(head, name, sub->id, tree.EntryId(*sub), sub->count)) {
          next.push_back({sub->id, name});
        }
      }
    }
    std::swap(walk, next);
  }
  return index;
}

}  // namespace

FolderPtr FolderObject(const StorePtr& store, std::int64_t id) {
  auto row = store->FolderById(id);
  if (!row) throw Error("the folder no longer exists");
  return std::make_shared<FolderImpl>(store, *row);
}

FoldersPtr MakeFolders(StorePtr store, std::int64_t parent) {
  return std::make_shared<FoldersImpl>(std::move(store), parent);
}

}  // namespace quillora::pim::detail

namespace quillora::pim {

FolderPtr MakeFolderObject(const std::shared_ptr<Store>& store, std::int64_t id) {
  return detail::FolderObject(store, id);
}

std::string_view FolderIndex::Key(size_t position) const {
  const Slot& slot = slots_.at(position);
  return std::string_view(keys_).substr(slot.key_at, slot.key_size);
}

FolderPtr FolderIndex::Folder(size_t position) const {
  const Slot& slot = slots_.at(position);
  if (folders_.size() < slots_.size()) folders_.resize(slots_.size());
  FolderPtr& folder = folders_[position];
  if (folder || !store_) return folder;
  std::string_view entry_id =
      std::string_view(keys_).substr(slot.key_at + slot.key_size, slot.entry_size);
  std::optional<FolderRow> row;
  Try([&] { row = store_->FolderById(slot.id); });
  if (!row || row->entry_id != entry_id) {
    // Removed since the index was made (its number perhaps given to a folder made since): an
    // object that knows the folder as it was, whose members then fail as those of any removed
    // folder.
    row.emplace();
    row->id = slot.id;
    row->entry_id = std::string(entry_id);
    row->name = std::string(Key(position).substr(slot.key_size - slot.name_size));
  }
  folder = std::make_shared<detail::FolderImpl>(store_, std::move(*row));
  return folder;
}

long FolderIndex::ItemCount(size_t position) const {
  const Slot& slot = slots_.at(position);
  if (slot.count >= 0) return slot.count;
  long count = -1;
  FolderPtr folder = Folder(position);
  if (folder) Try([&] { count = folder->Items()->Count(); });
  return count;
}

std::optional<size_t> FolderIndex::Find(std::string_view key) const {
  return Find(key, HashNoCase(key));
}

std::optional<size_t> FolderIndex::Find(std::string_view key, std::size_t hash) const {
  if (table_.empty()) return std::nullopt;
  std::size_t mask = table_.size() - 1;
  for (std::size_t at = hash & mask; table_[at] != 0; at = (at + 1) & mask) {
    size_t position = table_[at] - 1;
    if (slots_[position].hash == hash && EqualsNoCase(Key(position), key)) return position;
  }
  return std::nullopt;
}

void FolderIndex::Reserve(size_t folders, size_t key_bytes) {
  keys_.reserve(key_bytes);
  slots_.reserve(folders);
  size_t places = 64;
  while (places < 2 * folders) places *= 2;
  if (places > table_.size()) {
    table_.assign(places / 2, 0);  // Grow doubles it and places the slots already there
    Grow();
  }
}

void FolderIndex::Grow() {
  std::vector<std::uint32_t> table(table_.empty() ? 64 : table_.size() * 2, 0);
  std::size_t mask = table.size() - 1;
  for (size_t position = 0; position < slots_.size(); ++position) {
    std::size_t at = slots_[position].hash & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = static_cast<std::uint32_t>(position + 1);
  }
  table_ = std::move(table);
}

bool FolderIndex::Add(std::optional<std::string_view> head, std::string_view name, std::int64_t id,
                      std::string_view entry_id, long count, FolderPtr folder) {
  // The key is written in place at the end of the keys' text and taken back when it is present.
  size_t key_at = keys_.size();
  if (head) keys_.append(*head).append(1, '.');
  keys_.append(name);
  std::string_view key = std::string_view(keys_).substr(key_at);
  std::size_t hash = HashNoCase(key);
  if (Find(key, hash)) {
    keys_.resize(key_at);
    return false;
  }
  // Kept at most half full, so that a look-up meets few other keys.
  if ((slots_.size() + 1) * 2 > table_.size()) Grow();
  Slot& slot = slots_.emplace_back();
  slot.key_at = static_cast<std::uint32_t>(key_at);
  slot.key_size = static_cast<std::uint32_t>(key.size());
  slot.name_size = static_cast<std::uint32_t>(name.size());
  slot.entry_size = static_cast<std::uint32_t>(entry_id.size());
  keys_.append(entry_id);  // kept behind the key
  slot.id = id;
  slot.count = count;
  slot.hash = hash;
  std::size_t mask = table_.size() - 1;
  std::size_t at = slot.hash & mask;
  while (table_[at] != 0) at = (at + 1) & mask;
  table_[at] = static_cast<std::uint32_t>(slots_.size());
  if (folder) {
    folders_.resize(slots_.size());
    folders_.back() = std::move(folder);
  }
  return true;
}

FolderIndex BuildFolderIndex(NameSpace& ns, std::string_view today_name, bool counts) {
  if (auto store = detail::StoreOfNameSpace(ns)) {
    FolderIndex index;
    if (Try([&] { index = detail::IndexFromStore(store, today_name, counts); })) return index;
    return {};
  }
  // Any other object model, through its collections.
  FolderIndex index;
  std::vector<std::pair<std::string, FolderPtr>> walk;  // name and folder of the walked ones
  Try([&] {
    auto roots = ns.Folders();
    for (long i = 1; i <= roots->Count(); ++i) {
      Try([&] {
        FolderPtr root = roots->Item(i);
        std::string name = root->Name();
        if (name.find("Public") != std::string::npos) return;
        if (index.Add(std::nullopt, name, 0, {}, -1, root)) walk.emplace_back(name, root);
      });
    }
  });
  while (!walk.empty()) {
    std::vector<std::pair<std::string, FolderPtr>> next;
    for (const auto& walked : walk) {
      // Named, not bound: a lambda may not capture a structured binding in every compiler.
      const std::string& parent_name = walked.first;
      const FolderPtr& parent = walked.second;
      Try([&] {
        auto subs = parent->Folders();
        for (long i = 1; i <= subs->Count(); ++i) {
          Try([&] {
            FolderPtr sub = subs->Item(i);
            std::string name = sub->Name();
            std::optional<std::string_view> head;
            if (parent_name != today_name) head = parent_name;
            if (index.Add(head, name, 0, {}, -1, sub)) next.emplace_back(name, sub);
          });
        }
      });
    }
    walk = std::move(next);
  }
  return index;
}

FolderPtr FindInFolderIndex(const FolderIndex& index, std::string_view key) {
  std::optional<size_t> position = index.Find(key);
  return position ? index.Folder(*position) : nullptr;
}

}  // namespace quillora::pim

// Folders, the folder lists and the index of folders by name that scripts look folders up in.
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "pim/objects_internal.h"
#include "pim/sqlite.h"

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
    if (!r) throw Error("the folder " + row_.name + " no longer exists");
    row_ = *r;
    return row_;
  }
  StorePtr store_;
  FolderRow row_;
};

// The index of BuildFolderIndex for a namespace of this object model, from the whole folder tree
// read in two queries: costs grow with the number of folders, not with its square.
std::vector<std::pair<std::string, FolderPtr>> IndexFromStore(const StorePtr& store,
                                                             std::string_view today_name) {
  Store& s = Open(store);
  std::vector<FolderRow> roots = s.Roots();
  std::unordered_map<std::int64_t, std::vector<FolderRow>> children;
  for (FolderRow& row : s.AllSubFolders()) children[row.parent_id].push_back(std::move(row));

  std::vector<std::pair<std::string, FolderPtr>> index;
  std::unordered_set<std::string> keys;  // in lower case: keys compare without regard to case
  auto add = [&](std::string key, const FolderRow& row) {
    if (!keys.insert(LCase(key)).second) return false;
    index.emplace_back(std::move(key), std::make_shared<FolderImpl>(store, row));
    return true;
  };
  std::vector<const FolderRow*> walk;
  for (const FolderRow& root : roots) {
    if (root.name.find("Public") != std::string::npos) continue;
    if (add(root.name, root)) walk.push_back(&root);
  }
  while (!walk.empty()) {
    std::vector<const FolderRow*> next;
    for (const FolderRow* parent : walk) {
      auto subs = children.find(parent->id);
      if (subs == children.end()) continue;
      for (const FolderRow& sub : subs->second) {
        std::string key = parent->name == today_name ? sub.name : parent->name + "." + sub.name;
        if (add(std::move(key), sub)) next.push_back(&sub);
      }
    }
    walk = std::move(next);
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

std::vector<std::pair<std::string, FolderPtr>> BuildFolderIndex(NameSpace& ns,
                                                                std::string_view today_name) {
  if (auto store = detail::StoreOfNameSpace(ns)) {
    std::vector<std::pair<std::string, FolderPtr>> index;
    if (Try([&] { index = detail::IndexFromStore(store, today_name); })) return index;
    return {};
  }
  // Any other object model, through its collections.
  std::vector<std::pair<std::string, FolderPtr>> index;
  auto present = [&](const std::string& key) {
    for (const auto& [k, f] : index) {
      if (EqualsNoCase(k, key)) return true;
    }
    return false;
  };
  std::vector<FolderPtr> walk;
  Try([&] {
    auto roots = ns.Folders();
    for (long i = 1; i <= roots->Count(); ++i) {
      Try([&] {
        FolderPtr root = roots->Item(i);
        std::string name = root->Name();
        if (name.find("Public") != std::string::npos || present(name)) return;
        index.emplace_back(name, root);
        walk.push_back(root);
      });
    }
  });
  while (!walk.empty()) {
    std::vector<FolderPtr> next;
    for (const auto& parent : walk) {
      Try([&] {
        std::string parent_name = parent->Name();
        auto subs = parent->Folders();
        for (long i = 1; i <= subs->Count(); ++i) {
          Try([&] {
            FolderPtr sub = subs->Item(i);
            std::string key =
                parent_name == today_name ? sub->Name() : parent_name + "." + sub->Name();
            if (present(key)) return;
            index.emplace_back(key, sub);
            next.push_back(sub);
          });
        }
      });
    }
    walk = std::move(next);
  }
  return index;
}

FolderPtr FindInFolderIndex(const std::vector<std::pair<std::string, FolderPtr>>& index,
                            std::string_view key) {
  for (const auto& [k, folder] : index) {
    if (EqualsNoCase(k, key)) return folder;
  }
  return nullptr;
}

}  // namespace quillora::pim

// The application and its MAPI namespace: the entry into the local object model.
#include "common/text.h"
#include "pim/objects_internal.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::pim::detail {
namespace {

// Gives callers an Application and its one NameSpace, both working on the same Store.
// OpenApplication opens the store of a profile and hands it to the application, which makes its
// namespace at once and returns that same object for each request. Calls that read rows go through
// Open(store_) first, then wrap what they find in folder, item or window objects. Logon and Logoff
// set a state kept in the store, not in these objects. StoreOf and StoreOfNameSpace lead back from
// the public interfaces to the store.
class NameSpaceImpl : public NameSpace, public std::enable_shared_from_this<NameSpaceImpl> {
 public:
  explicit NameSpaceImpl(StorePtr store) : store_(std::move(store)) {}
  const StorePtr& store() const { return store_; }
  std::string ClassName() const override { return "NameSpace"; }
  std::string DefaultText() const override {
    return store_->path().empty() ? "" : CurrentUserName();
  }
  // None of the four arguments is read. It goes to store_ directly, as Logoff does, and not
  // through Open like the calls that fetch data.
  void Logon(std::string_view, std::string_view, bool, bool) override {
    store_->SetLoggedOff(false);
  }
  void Logoff() override { store_->SetLoggedOff(true); }
  FolderPtr GetDefaultFolder(int folder_type) override {
    auto row = Open(store_).DefaultFolder(folder_type);
    // Type 0 is refused even if the store returns a row for it. A missing folder throws here,
    // while the lookups by entry ID below return null.
    if (!row || folder_type == 0) throw Error("no default folder " + std::to_string(folder_type));
    return FolderObject(store_, row->id);
  }
  FolderPtr GetFolderFromID(std::string_view entry_id) override {
    auto row = Open(store_).FolderByEntryId(Trim(entry_id));
    return row ? FolderObject(store_, row->id) : nullptr;
  }
  ItemPtr GetItemFromID(std::string_view entry_id) override {
    std::string id = Trim(entry_id);
    if (id.empty()) return nullptr;
    auto row = Open(store_).ItemIdByEntryId(id);
    // An ID that belongs to no stored item may still name an occurrence, so it gets a second
    // lookup, and that result is returned as it is.
    if (!row) return OccurrenceFromEntryId(store_, id);
    ItemPtr item = LoadItemObject(store_, *row);
    return item->EntryID().empty() ? nullptr : item;  // never-saved items have no entry ID yet
  }
  FoldersPtr Folders() override {
    Open(store_);
    return MakeFolders(store_, 0);
  }
  RecipientPtr CurrentUser() override {
    Open(store_);
    RecipientData me;
    me.name = CurrentUserName();
    me.address = platform::GetSetting(platform::kApplication, "Client", "Address");
    me.resolved = true;
    return MakeRecipient(me);
  }
  // shared_from_this needs an object already owned by a shared_ptr; ApplicationImpl meets this by
  // making its namespace with make_shared.
  NameSpacePtr Session() override {
    Open(store_);
    return shared_from_this();
  }

 private:
  StorePtr store_;
};

class ApplicationImpl : public Application {
 public:
  // ns_ is built from store_, so store_ must stay declared before it: members are initialised in
  // the order of their declaration.
  explicit ApplicationImpl(StorePtr store)
      : store_(std::move(store)), ns_(std::make_shared<NameSpaceImpl>(store_)) {}
  std::string ClassName() const override { return "Application"; }
  std::string DefaultText() const override { return "Microsoft Outlook"; }
  // The text after the key is the default for a store with no version recorded; SetClientVersion
  // writes the same key.
  std::string Version() override { return Open(store_).Meta("version", "9.0.0.2711"); }
  NameSpacePtr GetNamespace(std::string_view type) override {
    if (!EqualsNoCase(type, "MAPI")) throw Error("no namespace " + std::string(type));
    return ns_;
  }
  ItemPtr CreateItem(int item_type) override {
    Open(store_);
    if (item_type < olMailItem || item_type > olPostItem)
      throw Error("not an item type: " + std::to_string(item_type));
    return ItemObject(store_, NewItemData(item_type));
  }
  ExplorerPtr ActiveExplorer() override {
    auto w = Open(store_).ActiveWindow(olExplorer);
    if (!w) return nullptr;
    return MakeExplorer(store_, w->id, w->folder_id, w->mode);
  }
  InspectorPtr ActiveInspector() override {
    auto w = Open(store_).ActiveWindow(olInspector);
    if (!w) return nullptr;
    return MakeInspector(store_, w->id, nullptr);
  }
  std::vector<ExplorerPtr> Explorers() override {
    std::vector<ExplorerPtr> explorers;
    for (const auto& w : Open(store_).OpenWindows(olExplorer)) {
      explorers.push_back(MakeExplorer(store_, w.id, w.folder_id, w.mode));
    }
    return explorers;
  }
  // The file holds one token and a line end, as RunDesktop writes it; the token is cut at the
  // first CR or LF, or taken whole if there is none. A file left behind by a process that has
  // ended yields "", so its presence alone does not count as a running desktop.
  std::string DesktopProcess() override {
    auto token = platform::ReadFile(DesktopProcessFile(store_->path()), 64, nullptr);
    if (!token) return "";
    std::string running = token->substr(0, token->find_first_of("\r\n"));
    return platform::ProcessRunning(running) ? running : "";
  }
  std::vector<InspectorPtr> Inspectors() override {
    std::vector<InspectorPtr> inspectors;
    for (const auto& w : Open(store_).OpenWindows(olInspector)) {
      inspectors.push_back(MakeInspector(store_, w.id, nullptr));
    }
    return inspectors;
  }
  void Quit() override { Open(store_).CloseAllWindows(); }
  const StorePtr& store() const { return store_; }

 private:
  StorePtr store_;
  std::shared_ptr<NameSpaceImpl> ns_;
};

}  // namespace
// Returns null for a namespace of another class, where StoreOf throws for a foreign application.
StorePtr StoreOfNameSpace(NameSpace& ns) {
  auto* ours = dynamic_cast<NameSpaceImpl*>(&ns);
  return ours ? ours->store() : nullptr;
}

}  // namespace quillora::pim::detail

namespace quillora::pim {

std::shared_ptr<Store> StoreOf(Application& app) {
  auto* local = dynamic_cast<detail::ApplicationImpl*>(&app);
  if (!local) throw Error("not the local client");
  return local->store();
}

ApplicationPtr OpenApplication(std::string_view profile) {
  return std::make_shared<detail::ApplicationImpl>(Store::Open(profile));
}

}  // namespace quillora::pim

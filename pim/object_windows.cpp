// The client's windows as objects: explorers over folders and inspectors over items.
#include "pim/objects_internal.h"

namespace quillora::pim::detail {
namespace {

// Presents windows kept as rows in the store through two kinds of object, one showing a folder and
// one an item. Each object holds a window id, where 0 means no window has been opened yet, and
// reads the row again on each call, so a change made elsewhere is seen at once. Display fills in
// the id; captions, open state and desktop names then follow from the row it names.
class ExplorerImpl : public Explorer {
 public:
  ExplorerImpl(StorePtr store, std::int64_t window, std::int64_t folder, int mode)
      : store_(std::move(store)), window_(window), folder_(folder), mode_(mode) {}
  std::string ClassName() const override { return "Explorer"; }
  std::string DefaultText() const override { return const_cast<ExplorerImpl*>(this)->Caption(); }
  FolderPtr CurrentFolder() override {
    Store& s = Open(store_);
    if (window_) {
      auto w = s.Window(window_);
      if (!w || !w->open) return nullptr;
      // Remembered so that Display can reopen a closed window on the folder last seen here.
      folder_ = w->folder_id;
    }
    // A folder id of 0, or one whose folder is no longer in the store, gives nullptr, and so an
    // empty caption.
    return folder_ && s.FolderById(folder_) ? FolderObject(store_, folder_) : nullptr;
  }
  void SetCurrentFolder(const FolderPtr& folder) override {
    if (!folder) throw Error("no folder given");
    auto row = Open(store_).FolderByEntryId(folder->EntryID());
    if (!row) throw Error("the folder is not one of this client's");
    if (window_) store_->SetWindowFolder(window_, row->id);
    // Kept beside the window's row because with no window yet this is the only record, and Display
    // opens with it.
    folder_ = row->id;
  }
  std::string Caption() override {
    auto folder = CurrentFolder();
    return folder ? folder->Name() + " - Microsoft Outlook" : std::string();
  }
  void Display() override {
    Store& s = Open(store_);
    // An open window comes to the front; a closed or new one is opened.
    if (window_ && s.ActivateWindow(window_)) return;
    window_ = s.OpenWindow(olExplorer, folder_, 0, mode_);
  }
  void Close() override {
    if (window_) Open(store_).CloseWindow(window_);
  }
  bool IsOpen() override {
    if (!window_) return false;
    auto w = Open(store_).Window(window_);
    return w && w->open;
  }
  std::string DesktopName() override { return IsOpen() ? DesktopWindowName(window_) : ""; }

 private:
  StorePtr store_;
  std::int64_t window_;
  std::int64_t folder_;
  int mode_;
};

// The held item matters only while the window id is 0; after that the window's row decides which
// item is meant.
class InspectorImpl : public Inspector {
 public:
  InspectorImpl(StorePtr store, std::int64_t window, ItemPtr item)
      : store_(std::move(store)), window_(window), item_(std::move(item)) {}
  std::string ClassName() const override { return "Inspector"; }
  std::string DefaultText() const override { return const_cast<InspectorImpl*>(this)->Caption(); }
  ItemPtr CurrentItem() override {
    Store& s = Open(store_);
    if (!window_) return item_;
    auto w = s.Window(window_);
    if (!w || !w->open) return nullptr;
    try {
      // Loaded afresh from the row's item id, so the caller gets a different object from the one
      // passed in; an item that cannot be loaded gives nullptr.
      return ItemObject(store_, s.LoadItem(w->item_id));
    } catch (const Error&) {
      return nullptr;
    }
  }
  std::string Caption() override {
    auto item = CurrentItem();
    return item ? InspectorCaption(*item) : "";
  }
  void Display() override {
    // An open window comes to the front.
    if (window_) {
      Open(store_).ActivateWindow(window_);
      return;
    }
    if (item_) item_->Display();
    // The item's Display opened the window; find it.
    if (item_) {
      auto& data = CoreOf(*item_).PartsData();
      auto windows = Open(store_).WindowsOfItem(data.id);
      // If no window is found the id stays 0, and the next Display goes through the item again.
      if (!windows.empty()) window_ = windows.back();
    }
  }
  void Close(int save_mode) override {
    Store& s = Open(store_);
    if (!window_) {
      if (item_) item_->Close(save_mode);
      return;
    }
    auto w = s.Window(window_);
    if (!w || !w->open) return;
    if (save_mode != olDiscard) {
      try {
        ItemData data = s.LoadItem(w->item_id);
        // Only an item that is in no folder yet is saved, into the folder for its type; one
        // already filed is not written again here.
        if (!data.folder_id) {
          std::int64_t folder = s.FolderForType(data.item_type).id;
          s.SaveItem(data, folder);
        }
      } catch (const Error&) {
        // The item went away while its window was open; closing still succeeds.
      }
    }
    s.CloseWindow(window_);
  }
  bool IsOpen() override {
    if (!window_) return false;
    auto w = Open(store_).Window(window_);
    return w && w->open;
  }
  std::string DesktopName() override { return IsOpen() ? DesktopWindowName(window_) : ""; }

 private:
  StorePtr store_;
  std::int64_t window_;
  ItemPtr item_;
};

}  // namespace

std::string DesktopWindowName(std::int64_t window) {
  // Window 7 becomes "qlmail-window-7".
  return "qlmail-window-" + std::to_string(window);
}

std::string DesktopProcessFile(const std::string& store_path) { return store_path + "-desktop"; }

ExplorerPtr MakeExplorer(StorePtr store, std::int64_t window, std::int64_t folder, int mode) {
  return std::make_shared<ExplorerImpl>(std::move(store), window, folder, mode);
}

InspectorPtr MakeInspector(StorePtr store, std::int64_t window, ItemPtr item) {
  return std::make_shared<InspectorImpl>(std::move(store), window, std::move(item));
}

}  // namespace quillora::pim::detail

namespace quillora::pim {

std::string InspectorCaption(Item& item) {
  std::string subject = item.Subject();
  // PartsData is enough for the type and leaves the long texts packed. A message without a subject
  // gives "Untitled - Message".
  return (subject.empty() ? std::string("Untitled") : subject) + " - " +
         detail::FormNameOfType(CoreOf(item).PartsData().item_type);
}

}  // namespace quillora::pim

// The attachments of an item: files by value or by reference, and embedded items.
#include "pim/mail_text.h"
#include "pim/objects_internal.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace quillora::pim::detail {
namespace {

// Gives access to an item's attachments, which live as a list inside the item's own data; the
// objects here hold only the item and, for one attachment, a place in that list. Contents are
// fetched through the item when asked for, or read from the referenced file. Adding builds an
// entry, takes its contents from a file or from another item's text, and appends it. Adding and
// deleting both mark the list as changed, so that the item counts as unsaved.
class AttachmentImpl : public Attachment {
 public:
  AttachmentImpl(ItemPtr item, size_t index) : item_(std::move(item)), index_(index) {}
  std::string ClassName() const override { return "Attachment"; }
  std::string DefaultText() const override {
    return const_cast<AttachmentImpl*>(this)->Meta().display_name;
  }
  std::string FileName() override { return Meta().file_name; }
  std::string DisplayName() override { return Meta().display_name; }
  std::string PathName() override { return Meta().type == olByReference ? Meta().path : ""; }
  int Type() override { return Meta().type; }
  long Position() override { return Meta().position; }
  long Index() override { return static_cast<long>(index_ + 1); }
  std::string Bytes() { return CoreOf(*item_).AttachmentBytes(index_); }
  void SaveAsFile(std::string_view path) override {
    std::string host = platform::HostPath(path);
    std::string bytes;
    if (Meta().type == olByReference) {
      // A reference holds no contents of its own, so what is copied is the file as it is now.
      auto contents = platform::ReadFile(platform::HostPath(Meta().path));
      if (!contents) throw Error("cannot read " + Meta().path);
      bytes = *contents;
    } else {
      bytes = Bytes();
    }
    if (!platform::WriteFileAtomic(host, bytes)) throw Error("cannot write " + std::string(path));
  }
  std::string Data() override { return Bytes(); }
  void Delete() override {
    // PartsData leaves the packed texts alone, where Data would unpack them all for nothing.
    auto& list = CoreOf(*item_).PartsData().attachments;
    if (index_ >= list.size()) throw Error("the attachment has been removed");
    list.erase(list.begin() + index_);
    CoreOf(*item_).PartsData().attachments_changed = true;
  }

 private:
  // Looks the entry up at each call: a reference kept across calls would dangle once the list
  // grows or shrinks. The check catches an index past the end after removals.
  AttachmentData& Meta() {
    auto& list = CoreOf(*item_).PartsData().attachments;
    if (index_ >= list.size()) throw Error("the attachment has been removed");
    return list[index_];
  }
  ItemPtr item_;
  size_t index_;
};

class AttachmentsImpl : public Attachments {
 public:
  explicit AttachmentsImpl(ItemPtr item) : item_(std::move(item)) {}
  long Count() override { return static_cast<long>(List().size()); }
  AttachmentPtr Item(long index) override {
    if (index < 1 || index > Count())
      throw Error("no attachment " + std::to_string(index) + " (there are " +
                  std::to_string(Count()) + ")");
    return std::make_shared<AttachmentImpl>(item_, static_cast<size_t>(index - 1));
  }
  AttachmentPtr Add(std::string_view path, int type, long position,
                    std::string_view display_name) override {
    std::string host = platform::HostPath(path);
    AttachmentData a;
    a.file_name = SafeFileName(
        host.substr(host.find_last_of('/') == std::string::npos ? 0 : host.find_last_of('/') + 1));
    a.display_name = display_name.empty() ? a.file_name : std::string(display_name);
    a.type = type == olByReference ? olByReference : olByValue;
    a.position = Clip(position);
    if (a.type == olByReference) {
      if (!platform::FileExists(host) && !platform::FolderExists(host))
        throw Error("no file " + std::string(path));
      // The path stays as the caller gave it and is turned into a host path when read. The empty
      // contents mark the entry as having nothing to fetch from the store.
      a.path = std::string(path);
      a.data = std::string();
    } else {
      // A large file goes straight from the disk into the store's attachment files, never whole
      // into memory. Only for an item not yet in a folder (a new one, kept hidden from here on):
      // in one that is, the attachment would be part of the stored item before it is saved.
      ItemData& data = CoreOf(*item_).PartsData();
      if (!data.folder_id && Open(CoreOf(*item_).GetStore()).AddAttachmentFromFile(data, a, host))
        return Push(std::move(a));
      // Reached for an item already in a folder, or when the store did not take the file: the
      // bytes then stay in memory with the entry.
      auto contents = platform::ReadFile(host);
      if (!contents) throw Error("cannot read " + std::string(path));
      a.data = std::move(*contents);
      a.size = static_cast<std::int64_t>(a.data->size());
    }
    return Push(std::move(a));
  }
  AttachmentPtr Add(const ItemPtr& item, int type, long position,
                    std::string_view display_name) override {
    if (!item) throw Error("no item to attach");
    AttachmentData a;
    std::string subject = item->Subject();
    a.display_name =
        display_name.empty() ? (subject.empty() ? "Untitled" : subject) : std::string(display_name);
    a.position = Clip(position);
    if (type == olByReference) {
      a.type = olByReference;
      a.file_name = SafeFileName(a.display_name);
      a.path = item->EntryID();
      a.data = std::string();
    } else {
      a.type = olEmbeddeditem;
      a.file_name = SafeFileName(a.display_name) + ".txt";
      // An embedded item is kept as its text at this moment, so later changes to it do not show
      // here.
      a.data = ItemText(*item);
      a.size = static_cast<std::int64_t>(a.data->size());
    }
    return Push(std::move(a));
  }
  void Remove(long index) override { Item(index)->Delete(); }

 private:
  // Keeps a position between 0 and one past the body's length. With a body of 10 bytes, -3 becomes
  // 0, 10 stays 10 and 50 becomes 11.
  long Clip(long position) {
    long length = static_cast<long>(item_->Body().size());
    if (position < 0) return 0;
    return position > length ? length + 1 : position;
  }
  AttachmentPtr Push(AttachmentData a) {
    List().push_back(std::move(a));
    CoreOf(*item_).PartsData().attachments_changed = true;
    return std::make_shared<AttachmentImpl>(item_, List().size() - 1);
  }
  std::vector<AttachmentData>& List() { return CoreOf(*item_).PartsData().attachments; }
  ItemPtr item_;
};

}  // namespace

AttachmentsPtr MakeAttachments(ItemPtr item) {
  return std::make_shared<AttachmentsImpl>(std::move(item));
}

}  // namespace quillora::pim::detail

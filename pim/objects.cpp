// The local object model: Outlook-shaped objects over the profile's store.
#include "pim/objects.h"

#include <cmath>
#include <cstring>

#include "common/dates.h"
#include "common/text.h"
#include "pim/client.h"
#include "pim/filter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim {
namespace {

using StorePtr = std::shared_ptr<Store>;

Store& Open(const StorePtr& store) {
  store->CheckOpen();
  return *store;
}

int ClassOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return olAppointment;
    case olContactItem:
      return olContact;
    case olTaskItem:
      return olTask;
    case olJournalItem:
      return olJournal;
    case olNoteItem:
      return olNote;
    case olPostItem:
      return olPost;
    default:
      return olMail;
  }
}

const char* MessageClassOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return "IPM.Appointment";
    case olContactItem:
      return "IPM.Contact";
    case olTaskItem:
      return "IPM.Task";
    case olJournalItem:
      return "IPM.Activity";
    case olNoteItem:
      return "IPM.StickyNote";
    case olPostItem:
      return "IPM.Post";
    default:
      return "IPM.Note";
  }
}

const char* FormNameOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return "Appointment";
    case olContactItem:
      return "Contact";
    case olTaskItem:
      return "Task";
    case olJournalItem:
      return "Journal Entry";
    case olNoteItem:
      return "Note";
    case olPostItem:
      return "Post";
    default:
      return "Message";
  }
}

/// The subject without leading reply and forward prefixes.
std::string TopicOf(std::string_view subject) {
  std::string s = Trim(subject);
  for (bool again = true; again;) {
    again = false;
    for (const char* prefix : {"RE:", "FW:", "FWD:", "AW:", "WG:"}) {
      if (StartsWithNoCase(s, prefix)) {
        s = Trim(s.substr(std::strlen(prefix)));
        again = true;
      }
    }
  }
  return s;
}

struct ParsedAddress {
  std::string name;
  std::string address;
};

bool WellFormedAddress(std::string_view a) {
  size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  for (char c : a) {
    if (c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        static_cast<unsigned char>(c) < 0x21)
      return false;
  }
  std::string_view domain = a.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.front() != '.' &&
         domain.back() != '.';
}

/// "Ann <ann@x.org>", "ann@x.org" or a bare name.
ParsedAddress ParseAddress(std::string_view text) {
  std::string t = Trim(text);
  ParsedAddress out;
  size_t lt = t.rfind('<');
  size_t gt = t.rfind('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
    out.address = Trim(t.substr(lt + 1, gt - lt - 1));
    out.name = Trim(t.substr(0, lt));
    if (out.name.size() >= 2 && out.name.front() == '"' && out.name.back() == '"')
      out.name = out.name.substr(1, out.name.size() - 2);
    if (out.name.empty()) out.name = out.address;
    return out;
  }
  out.name = t;
  if (WellFormedAddress(t)) out.address = t;
  return out;
}

Date RoundUpToHalfHour(Date now) {
  double minutes = std::ceil(now.serial * 48.0 - 1e-9) / 48.0;
  return Date{minutes};
}

// ---- forward declarations of the object classes -------------------------------------------

FolderPtr FolderObject(const StorePtr& store, std::int64_t id);
ItemPtr ItemObject(const StorePtr& store, ItemData data);

// ---- windows --------------------------------------------------------------------------------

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
      folder_ = w->folder_id;
    }
    return folder_ && s.FolderById(folder_) ? FolderObject(store_, folder_) : nullptr;
  }
  void SetCurrentFolder(const FolderPtr& folder) override {
    if (!folder) throw Error("no folder given");
    auto row = Open(store_).FolderByEntryId(folder->EntryID());
    if (!row) throw Error("the folder is not one of this client's");
    if (window_) store_->SetWindowFolder(window_, row->id);
    folder_ = row->id;
  }
  std::string Caption() override {
    auto folder = CurrentFolder();
    return folder ? folder->Name() + " - Microsoft Outlook" : std::string();
  }
  void Display() override {
    Store& s = Open(store_);
    if (window_) {
      auto w = s.Window(window_);
      if (w && w->open) return;
    }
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

 private:
  StorePtr store_;
  std::int64_t window_;
  std::int64_t folder_;
  int mode_;
};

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
      return ItemObject(store_, s.LoadItem(w->item_id));
    } catch (const Error&) {
      return nullptr;
    }
  }
  std::string Caption() override {
    auto item = CurrentItem();
    if (!item) return "";
    std::string subject = item->Subject();
    return (subject.empty() ? std::string("Untitled") : subject) + " - " +
           FormNameOfType(CoreOf(*item).Data().item_type);
  }
  void Display() override {
    if (window_) return;
    if (item_) item_->Display();
    // The item's Display opened the window; find it.
    if (item_) {
      auto& data = CoreOf(*item_).Data();
      auto windows = Open(store_).WindowsOfItem(data.id);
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

 private:
  StorePtr store_;
  std::int64_t window_;
  ItemPtr item_;
};

// ---- recipients -----------------------------------------------------------------------------

class AddressEntryImpl : public AddressEntry {
 public:
  AddressEntryImpl(std::string name, std::string address, std::string type)
      : name_(std::move(name)), address_(std::move(address)), type_(std::move(type)) {}
  std::string ClassName() const override { return "AddressEntry"; }
  std::string DefaultText() const override { return name_; }
  std::string Name() override { return name_; }
  std::string Address() override { return address_; }
  std::string Type() override { return type_; }

 private:
  std::string name_, address_, type_;
};

/// Looks a name or address up in the default Contacts folder: true and the contact's name and
/// address when one matches.
bool ResolveRecipient(Store& store, RecipientData& r) {
  ParsedAddress parsed = ParseAddress(r.address.empty() ? r.name : r.name + " <" + r.address + ">");
  if (r.name.empty() && r.address.empty()) return false;
  if (auto contacts = store.DefaultFolder(olFolderContacts)) {
    sql::Stmt s(store.db(),
                "SELECT id FROM items WHERE folder_id = ?1 AND ("
                "(email1 <> '' AND email1 = ?2 COLLATE UNOCASE) OR subject = ?3 COLLATE UNOCASE OR "
                "EXISTS (SELECT 1 FROM props WHERE item_id = items.id AND user = 0 AND "
                "name IN ('FullName', 'FileAs', 'Email1DisplayName') AND value = ?3 COLLATE "
                "UNOCASE)) ORDER BY seq LIMIT 1");
    s.Bind(1, contacts->id).Bind(2, parsed.address.empty() ? parsed.name : parsed.address);
    s.Bind(3, parsed.name);
    if (s.Step()) {
      ItemData contact = store.LoadItem(s.Int(0));
      std::string email = contact.fields["Email1Address"].ToText();
      if (!email.empty()) {
        std::string full = contact.fields["FullName"].ToText();
        r.name = full.empty() ? parsed.name : full;
        r.address = email;
        r.resolved = true;
        return true;
      }
    }
  }
  if (!parsed.address.empty() && WellFormedAddress(parsed.address)) {
    r.name = parsed.name;
    r.address = parsed.address;
    r.resolved = true;
    return true;
  }
  return false;
}

class RecipientImpl : public Recipient {
 public:
  // A recipient of an item: index into the item's recipients.
  RecipientImpl(ItemPtr item, size_t index) : item_(std::move(item)), index_(index) {}
  // A recipient on its own (the current user).
  explicit RecipientImpl(RecipientData data) : own_(std::move(data)) {}
  std::string ClassName() const override { return "Recipient"; }
  std::string DefaultText() const override { return const_cast<RecipientImpl*>(this)->Data().name; }
  std::string Name() override { return Data().name; }
  std::string Address() override { return Data().address; }
  int Type() override { return Data().type; }
  void SetType(int type) override {
    if (type < olOriginator || type > olBCC)
      throw Error("not a recipient type: " + std::to_string(type));
    Data().type = type;
  }
  bool Resolve() override {
    RecipientData& r = Data();
    if (r.resolved) return true;
    if (!item_) return false;
    return ResolveRecipient(Open(CoreOf(*item_).GetStore()), r);
  }
  bool Resolved() override { return Data().resolved; }
  AddressEntryPtr AddressEntry() override {
    if (!Resolve() && !item_) {
      return std::make_shared<AddressEntryImpl>(Data().name, Data().address, "SMTP");
    }
    if (!Data().resolved) return nullptr;
    return std::make_shared<AddressEntryImpl>(Data().name, Data().address, "SMTP");
  }

 private:
  RecipientData& Data() {
    if (!item_) return own_;
    auto& list = CoreOf(*item_).Data().recipients;
    if (index_ >= list.size()) throw Error("the recipient has been removed");
    return list[index_];
  }
  ItemPtr item_;
  size_t index_ = 0;
  RecipientData own_;
};

class RecipientsImpl : public Recipients {
 public:
  explicit RecipientsImpl(ItemPtr item) : item_(std::move(item)) {}
  long Count() override { return static_cast<long>(List().size()); }
  RecipientPtr Item(long index) override {
    if (index < 1 || index > Count())
      throw Error("no recipient " + std::to_string(index) + " (there are " +
                  std::to_string(Count()) + ")");
    return std::make_shared<RecipientImpl>(item_, static_cast<size_t>(index - 1));
  }
  RecipientPtr Add(std::string_view name) override {
    std::string text = Trim(name);
    if (text.empty()) throw Error("a recipient needs a name or an address");
    ParsedAddress parsed = ParseAddress(text);
    RecipientData r;
    r.name = parsed.name;
    r.address = parsed.address;
    r.type = olTo;
    List().push_back(r);
    return std::make_shared<RecipientImpl>(item_, List().size() - 1);
  }
  void Remove(long index) override {
    if (index < 1 || index > Count()) throw Error("no recipient " + std::to_string(index));
    List().erase(List().begin() + (index - 1));
  }
  bool ResolveAll() override {
    bool all = true;
    for (long i = 1; i <= Count(); ++i) all = Item(i)->Resolve() && all;
    return all;
  }

 private:
  std::vector<RecipientData>& List() { return CoreOf(*item_).Data().recipients; }
  ItemPtr item_;
};

// ---- attachments ----------------------------------------------------------------------------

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
    auto& list = CoreOf(*item_).Data().attachments;
    if (index_ >= list.size()) throw Error("the attachment has been removed");
    list.erase(list.begin() + index_);
    CoreOf(*item_).Data().attachments_changed = true;
  }

 private:
  AttachmentData& Meta() {
    auto& list = CoreOf(*item_).Data().attachments;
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
      a.path = std::string(path);
      a.data = std::string();
    } else {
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
      a.data = ItemText(*item);
      a.size = static_cast<std::int64_t>(a.data->size());
    }
    return Push(std::move(a));
  }
  void Remove(long index) override { Item(index)->Delete(); }

 private:
  long Clip(long position) {
    long length = static_cast<long>(item_->Body().size());
    if (position < 0) return 0;
    return position > length ? length + 1 : position;
  }
  AttachmentPtr Push(AttachmentData a) {
    List().push_back(std::move(a));
    CoreOf(*item_).Data().attachments_changed = true;
    return std::make_shared<AttachmentImpl>(item_, List().size() - 1);
  }
  std::vector<AttachmentData>& List() { return CoreOf(*item_).Data().attachments; }
  ItemPtr item_;
};

// ---- user properties ------------------------------------------------------------------------

class UserPropertyImpl : public UserProperty {
 public:
  UserPropertyImpl(ItemPtr item, std::string name)
      : item_(std::move(item)), name_(std::move(name)) {}
  std::string ClassName() const override { return "UserProperty"; }
  std::string DefaultText() const override { return name_; }
  std::string Name() override { return Data().name; }
  int Type() override { return Data().type; }
  Value GetValue() override { return Data().value; }
  void SetValue(const Value& value) override {
    UserPropData& p = Data();
    p.value = ConvertValue(value, KindOfUserType(p.type));
  }

 private:
  UserPropData& Data() {
    for (auto& p : CoreOf(*item_).Data().user_props) {
      if (EqualsNoCase(p.name, name_)) return p;
    }
    throw Error("the user property " + name_ + " has been removed");
  }
  ItemPtr item_;
  std::string name_;
};

class UserPropertiesImpl : public UserProperties {
 public:
  explicit UserPropertiesImpl(ItemPtr item) : item_(std::move(item)) {}
  long Count() override { return static_cast<long>(List().size()); }
  UserPropertyPtr Item(long index) override {
    if (index < 1 || index > Count()) throw Error("no user property " + std::to_string(index));
    return std::make_shared<UserPropertyImpl>(item_, List()[index - 1].name);
  }
  UserPropertyPtr Find(std::string_view name) override {
    for (auto& p : List()) {
      if (EqualsNoCase(p.name, name)) return std::make_shared<UserPropertyImpl>(item_, p.name);
    }
    return nullptr;
  }
  UserPropertyPtr Add(std::string_view name, int type, bool add_to_folder_fields) override {
    std::string n = Trim(name);
    if (n.empty() || n.find_first_of("[]") != std::string::npos)
      throw Error("not a property name: \"" + std::string(name) + "\"");
    if (FindPropDef(n)) throw Error("\"" + n + "\" is a built-in property");
    if (auto found = Find(n)) return found;
    switch (type) {
      case olText:
      case olNumber:
      case olDateTime:
      case olYesNo:
      case olDuration:
      case olKeywords:
      case olPercent:
      case olCurrency:
        break;
      default:
        throw Error("not a user property type: " + std::to_string(type));
    }
    List().push_back({n, type, EmptyValue(KindOfUserType(type))});
    auto& data = CoreOf(*item_).Data();
    if (add_to_folder_fields && data.folder_id)
      CoreOf(*item_).GetStore()->AddFolderField(*data.folder_id, n, type);
    return std::make_shared<UserPropertyImpl>(item_, n);
  }
  void Remove(long index) override {
    if (index < 1 || index > Count()) throw Error("no user property " + std::to_string(index));
    List().erase(List().begin() + (index - 1));
  }

 private:
  std::vector<UserPropData>& List() { return CoreOf(*item_).Data().user_props; }
  ItemPtr item_;
};

class FormDescriptionImpl : public FormDescription {
 public:
  FormDescriptionImpl(int type, std::string message_class)
      : type_(type), message_class_(std::move(message_class)) {}
  std::string ClassName() const override { return "FormDescription"; }
  std::string DefaultText() const override {
    return const_cast<FormDescriptionImpl*>(this)->Name();
  }
  std::string Name() override { return Custom() ? CustomName() : FormNameOfType(type_); }
  std::string DisplayName() override { return Custom() ? CustomName() : ""; }
  std::string Category() override { return ""; }
  std::string Template() override { return ""; }
  std::string MessageClass() override { return message_class_; }
  bool OneOff() override { return false; }

 private:
  bool Custom() const {
    std::string standard = MessageClassOfType(type_);
    return message_class_.size() > standard.size() + 1 &&
           StartsWithNoCase(message_class_, standard + ".");
  }
  std::string CustomName() const {
    return message_class_.substr(message_class_.find_last_of('.') + 1);
  }
  int type_;
  std::string message_class_;
};

// ---- items ------------------------------------------------------------------------------------

template <class Iface>
class ItemImpl : public Iface,
                 public ItemCore,
                 public std::enable_shared_from_this<ItemImpl<Iface>> {
 public:
  ItemImpl(StorePtr store, ItemData data) : store_(std::move(store)), data_(std::move(data)) {}

  // ItemCore
  ItemData& Data() override { return data_; }
  const StorePtr& GetStore() override { return store_; }
  std::string AttachmentBytes(size_t index) override {
    if (index >= data_.attachments.size()) throw Error("the attachment has been removed");
    AttachmentData& a = data_.attachments[index];
    if (!a.data) a.data = Open(store_).AttachmentBytes(a.rowid);
    return *a.data;
  }

  // Object
  std::string ClassName() const override { return ItemClassName(data_.item_type); }
  std::string DefaultText() const override { return const_cast<ItemImpl*>(this)->Subject(); }

  // Item
  int Class() override { return ClassOfType(data_.item_type); }
  std::string EntryID() override { return data_.saved ? data_.entry_id : ""; }
  std::string Subject() override { return Text("Subject"); }
  void SetSubject(std::string_view subject) override {
    Set("Subject", Value(std::string(subject)));
  }
  std::string Body() override { return Text("Body"); }
  void SetBody(std::string_view body) override { Set("Body", Value(std::string(body))); }
  std::string Categories() override { return Text("Categories"); }
  void SetCategories(std::string_view c) override { Set("Categories", Value(std::string(c))); }
  int Importance() override { return static_cast<int>(Number("Importance", 1)); }
  void SetImportance(int importance) override {
    if (importance < 0 || importance > 2)
      throw Error("not an importance: " + std::to_string(importance));
    Set("Importance", Value(importance));
  }
  std::string MessageClass() override {
    std::string c = Text("MessageClass");
    return c.empty() ? MessageClassOfType(data_.item_type) : c;
  }
  void SetMessageClass(std::string_view c) override { Set("MessageClass", Value(std::string(c))); }
  std::string ConversationTopic() override {
    std::string topic = Text("ConversationTopic");
    return topic.empty() ? TopicOf(Subject()) : topic;
  }
  Date CreationTime() override { return DateOf("CreationTime"); }
  Date LastModificationTime() override { return DateOf("LastModificationTime"); }
  long Size() override {
    long size = static_cast<long>(data_.raw.size());
    for (const auto& [name, value] : data_.fields) {
      if (value.IsText()) size += static_cast<long>(value.ToText().size());
    }
    for (const auto& a : data_.attachments) size += static_cast<long>(a.size);
    return size;
  }
  bool Saved() override { return data_.id != 0 && !dirty_; }
  FolderPtr Parent() override {
    if (!data_.folder_id) return nullptr;
    return FolderObject(store_, *data_.folder_id);
  }
  AttachmentsPtr Attachments() override { return std::make_shared<AttachmentsImpl>(Self()); }
  UserPropertiesPtr UserProperties() override {
    return std::make_shared<UserPropertiesImpl>(Self());
  }
  FormDescriptionPtr FormDescription() override {
    return std::make_shared<FormDescriptionImpl>(data_.item_type, MessageClass());
  }
  RecipientsPtr Recipients() override {
    if (data_.item_type == olContactItem || data_.item_type == olNoteItem ||
        data_.item_type == olPostItem)
      throw Error(ClassName() + " has no recipients");
    return std::make_shared<RecipientsImpl>(Self());
  }

  void Save() override {
    Store& s = Open(store_);
    BeforeSave();
    std::optional<std::int64_t> folder = data_.folder_id;
    if (!folder) folder = target_folder_ ? target_folder_ : s.FolderForType(data_.item_type).id;
    s.SaveItem(data_, folder);
    dirty_ = false;
  }
  void Display(bool) override {
    Store& s = Open(store_);
    if (data_.id == 0 || (dirty_ && !data_.folder_id)) {
      BeforeSave();
      s.SaveItem(data_, data_.folder_id);  // kept hidden until saved
    }
    s.OpenWindow(olInspector, data_.folder_id.value_or(0), data_.id, 0);
    ShowInViewer();
  }
  void Close(int save_mode) override {
    Store& s = Open(store_);
    if (save_mode == olSave || save_mode == olPromptForSave) {
      if (dirty_ || !data_.folder_id) Save();
    }
    if (data_.id) {
      for (auto window : s.WindowsOfItem(data_.id)) s.CloseWindow(window);
    }
    if (save_mode == olDiscard && data_.id && !data_.folder_id) {
      data_.id = 0;  // the hidden copy went with its window
      data_.attachments_changed = true;
      for (auto& a : data_.attachments) {
        if (!a.data && a.rowid) a.data = std::string();
        a.rowid = 0;
      }
    }
  }
  void Delete() override {
    Store& s = Open(store_);
    if (data_.id == 0) return;
    auto trash = s.DefaultFolder(olFolderDeletedItems);
    auto current = data_.folder_id ? s.FolderById(*data_.folder_id) : std::nullopt;
    if (!current || !trash || current->role == olFolderDeletedItems) {
      s.RemoveItem(data_.id);
      data_.id = 0;
      data_.saved = false;
      data_.folder_id.reset();
      return;
    }
    if (dirty_) s.SaveItem(data_, data_.folder_id);
    s.MoveItem(data_.id, trash->id);
    data_.folder_id = trash->id;
    dirty_ = false;
  }
  ItemPtr Move(const FolderPtr& folder) override {
    Store& s = Open(store_);
    if (!folder) throw Error("no folder to move into");
    auto row = s.FolderByEntryId(folder->EntryID());
    if (!row) throw Error("the folder is not one of this client's");
    BeforeSave();
    if (data_.id == 0 || dirty_) {
      s.SaveItem(data_, row->id);
    } else {
      s.MoveItem(data_.id, row->id);
      data_.folder_id = row->id;
      data_.saved = true;
    }
    dirty_ = false;
    return Self();
  }
  ItemPtr Copy() override {
    Store& s = Open(store_);
    ItemData copy = data_;
    for (size_t i = 0; i < copy.attachments.size(); ++i) {
      copy.attachments[i].data = AttachmentBytes(i);
      copy.attachments[i].rowid = 0;
    }
    copy.id = 0;
    copy.saved = false;
    copy.attachments_changed = true;
    copy.fields.erase("CreationTime");
    auto folder = data_.folder_id
                      ? data_.folder_id
                      : std::optional<std::int64_t>(s.FolderForType(data_.item_type).id);
    s.SaveItem(copy, folder);
    return ItemObject(store_, std::move(copy));
  }
  void SaveAs(std::string_view path, int format) override {
    WriteItemFile(*this, platform::HostPath(path), format);
  }
  void PrintOut() override {
    std::string printer = platform::GetSetting(platform::kApplication, "Client", "Printer");
    std::string folder = platform::QuilloraHome() + "/pim/printed";
    if (!platform::CreateFolderPath(folder)) throw Error("cannot create " + folder);
    std::string file =
        folder + "/" + SafeFileName(Subject().empty() ? "Untitled" : Subject()) + "-" +
        std::to_string(static_cast<long long>(platform::Now().serial * 86400)) + ".txt";
    if (!platform::WriteFileAtomic(file, ItemText(*this))) throw Error("cannot write " + file);
    if (!printer.empty() && !platform::StartProgram(printer, {file}))
      throw Error("cannot start the printer program " + printer);
  }
  InspectorPtr GetInspector() override {
    if (data_.id) {
      auto windows = Open(store_).WindowsOfItem(data_.id);
      if (!windows.empty()) return std::make_shared<InspectorImpl>(store_, windows.back(), Self());
    }
    return std::make_shared<InspectorImpl>(store_, 0, Self());
  }

  Value GetProperty(std::string_view name) override {
    std::string n(name);
    if (EqualsNoCase(n, "EntryID")) return Value(EntryID());
    if (EqualsNoCase(n, "Class")) return Value(Class());
    if (EqualsNoCase(n, "Size")) return Value(static_cast<double>(Size()));
    if (EqualsNoCase(n, "Saved")) return Value(Saved());
    if (EqualsNoCase(n, "Subject")) return Value(Subject());
    if (EqualsNoCase(n, "MessageClass")) return Value(MessageClass());
    if (EqualsNoCase(n, "ConversationTopic")) return Value(ConversationTopic());
    if (EqualsNoCase(n, "To")) return Value(Names(olTo));
    if (EqualsNoCase(n, "CC")) return Value(Names(olCC));
    if (EqualsNoCase(n, "BCC")) return Value(Names(olBCC));
    for (const auto& p : data_.user_props) {
      if (EqualsNoCase(p.name, n)) return p.value;
    }
    const PropDef* def = FindPropDef(n);
    if (!def) throw Error(ClassName() + " has no property " + n);
    auto it = data_.fields.find(def->name);
    if (it != data_.fields.end()) return it->second;
    if (EqualsNoCase(n, "Importance")) return Value(1);
    return EmptyValue(def->kind);
  }
  void SetProperty(std::string_view name, const Value& value) override {
    std::string n(name);
    for (auto& p : data_.user_props) {
      if (EqualsNoCase(p.name, n)) {
        p.value = ConvertValue(value, KindOfUserType(p.type));
        dirty_ = true;
        return;
      }
    }
    const PropDef* def = FindPropDef(n);
    if (!def || EqualsNoCase(n, "CreationTime") || EqualsNoCase(n, "LastModificationTime"))
      throw Error(ClassName() + " has no property " + n + " that can be set");
    Set(def->name, ConvertValue(value, def->kind));
  }

 protected:
  std::shared_ptr<ItemImpl> Self() { return this->shared_from_this(); }
  std::string Text(const char* name) {
    auto it = data_.fields.find(name);
    return it == data_.fields.end() ? std::string() : it->second.ToText();
  }
  double Number(const char* name, double fallback = 0) {
    auto it = data_.fields.find(name);
    return it == data_.fields.end() ? fallback : it->second.ToNumber();
  }
  bool Bool(const char* name) {
    auto it = data_.fields.find(name);
    return it != data_.fields.end() && it->second.ToBoolean();
  }
  Date DateOf(const char* name) {
    auto it = data_.fields.find(name);
    if (it == data_.fields.end()) return NoDate();
    auto d = it->second.ToDate();
    return d ? *d : NoDate();
  }
  void Set(const char* name, Value value) {
    data_.fields[name] = std::move(value);
    dirty_ = true;
  }
  std::string Names(int type) {
    std::vector<std::string> names;
    for (const auto& r : data_.recipients) {
      if (r.type == type) names.push_back(r.name);
    }
    return Join(names, "; ");
  }
  void SetNames(int type, std::string_view text) {
    auto& list = data_.recipients;
    std::erase_if(list, [type](const RecipientData& r) { return r.type == type; });
    for (const auto& piece : Split(ReplaceAll(text, ",", ";"), ";")) {
      std::string t = Trim(piece);
      if (t.empty()) continue;
      ParsedAddress parsed = ParseAddress(t);
      RecipientData r;
      r.name = parsed.name;
      r.address = parsed.address;
      r.type = type;
      list.push_back(r);
    }
    dirty_ = true;
  }
  /// Fills properties derived from others before the item is stored.
  virtual void BeforeSave() {
    if (data_.fields.find("MessageClass") == data_.fields.end())
      data_.fields["MessageClass"] = Value(std::string(MessageClassOfType(data_.item_type)));
    if (Text("ConversationTopic").empty() && !Subject().empty())
      data_.fields["ConversationTopic"] = Value(TopicOf(Subject()));
  }
  void ShowInViewer() {
    std::string viewer = platform::GetSetting(platform::kApplication, "Client", "Viewer");
    if (viewer.empty()) return;
    std::string folder = platform::QuilloraHome() + "/pim/shown";
    platform::CreateFolderPath(folder);
    std::string file = folder + "/" + data_.entry_id + ".txt";
    if (platform::WriteFileAtomic(file, ItemText(*this))) platform::StartProgram(viewer, {file});
  }

 public:
  std::int64_t target_folder_ = 0;  // where an item made by Items.Add or a post goes

 protected:
  StorePtr store_;
  ItemData data_;
  bool dirty_ = false;
};

class MailImpl final : public ItemImpl<MailItem> {
 public:
  using ItemImpl::ItemImpl;
  std::string SenderName() override { return Text("SenderName"); }
  std::string SenderEmailAddress() override { return Text("SenderEmailAddress"); }
  std::string To() override { return Names(olTo); }
  void SetTo(std::string_view to) override { SetNames(olTo, to); }
  std::string CC() override { return Names(olCC); }
  void SetCC(std::string_view cc) override { SetNames(olCC, cc); }
  std::string BCC() override { return Names(olBCC); }
  void SetBCC(std::string_view bcc) override { SetNames(olBCC, bcc); }
  std::string HTMLBody() override { return Text("HTMLBody"); }
  void SetHTMLBody(std::string_view html) override { Set("HTMLBody", Value(std::string(html))); }
  Date ReceivedTime() override { return DateOf("ReceivedTime"); }
  Date SentOn() override { return DateOf("SentOn"); }
  bool Sent() override { return Bool("Sent"); }
  bool UnRead() override { return Bool("UnRead"); }
  void SetUnRead(bool unread) override { Set("UnRead", Value(unread)); }
  int FlagStatus() override { return static_cast<int>(Number("FlagStatus")); }
  void SetFlagStatus(int status) override {
    if (status < olNoFlag || status > olFlagMarked)
      throw Error("not a flag status: " + std::to_string(status));
    Set("FlagStatus", Value(status));
  }
  std::string FlagRequest() override { return Text("FlagRequest"); }
  void SetFlagRequest(std::string_view r) override { Set("FlagRequest", Value(std::string(r))); }
  Date FlagDueBy() override { return DateOf("FlagDueBy"); }
  void SetFlagDueBy(Date due) override { Set("FlagDueBy", Value(due)); }
  bool ReminderSet() override { return Bool("ReminderSet"); }
  void SetReminderSet(bool set) override { Set("ReminderSet", Value(set)); }
  Date ReminderTime() override { return DateOf("ReminderTime"); }
  void SetReminderTime(Date time) override { Set("ReminderTime", Value(time)); }

  void Send() override {
    Store& s = Open(store_);
    if (data_.recipients.empty()) throw Error("the mail has no recipient");
    for (auto& r : data_.recipients) {
      if (!r.resolved && !ResolveRecipient(s, r))
        throw Error("the recipient \"" + r.name + "\" cannot be resolved");
    }
    auto outbox = s.DefaultFolder(olFolderOutbox);
    if (!outbox) throw Error("the default store has no Outbox");
    data_.fields["SenderName"] = Value(CurrentUserName());
    data_.fields["SenderEmailAddress"] =
        Value(platform::GetSetting(platform::kApplication, "Client", "Address"));
    BeforeSave();
    sql::WriteTx tx(s.db());
    std::int64_t id = data_.id;
    s.SaveItem(data_, outbox->id);
    for (auto window : s.WindowsOfItem(id)) s.CloseWindow(window);
    tx.Commit();
    dirty_ = false;
  }
  MailItemPtr Reply() override { return MakeReply(false); }
  MailItemPtr ReplyAll() override { return MakeReply(true); }
  MailItemPtr Forward() override {
    ItemData d;
    d.item_type = olMailItem;
    d.fields["Subject"] = Value("FW: " + Subject());
    d.fields["Body"] = Value(Quoted());
    d.fields["ConversationTopic"] = Value(ConversationTopic());
    for (size_t i = 0; i < data_.attachments.size(); ++i) {
      AttachmentData a = data_.attachments[i];
      a.data = AttachmentBytes(i);
      a.rowid = 0;
      d.attachments.push_back(std::move(a));
    }
    d.attachments_changed = true;
    return std::dynamic_pointer_cast<MailItem>(ItemObject(store_, std::move(d)));
  }

 private:
  std::string Quoted() {
    std::string when = ReceivedTime().serial != NoDate().serial ? Value(ReceivedTime()).ToText()
                                                                : Value(SentOn()).ToText();
    std::string out = "\r\n\r\n-----Original Message-----\r\n";
    out += "From: " + SenderName() + "\r\n";
    out += "Sent: " + when + "\r\n";
    out += "To: " + Names(olTo) + "\r\n";
    if (!Names(olCC).empty()) out += "Cc: " + Names(olCC) + "\r\n";
    out += "Subject: " + Subject() + "\r\n\r\n";
    out += Body();
    return out;
  }
  MailItemPtr MakeReply(bool all) {
    ItemData d;
    d.item_type = olMailItem;
    d.fields["Subject"] = Value("RE: " + Subject());
    d.fields["Body"] = Value(Quoted());
    d.fields["ConversationTopic"] = Value(ConversationTopic());
    std::string me = platform::GetSetting(platform::kApplication, "Client", "Address");
    auto add = [&](const std::string& name, const std::string& address, int type) {
      if (name.empty() && address.empty()) return;
      for (const auto& r : d.recipients) {
        if ((!address.empty() && EqualsNoCase(r.address, address)) ||
            (address.empty() && EqualsNoCase(r.name, name)))
          return;
      }
      if (!me.empty() && EqualsNoCase(address, me)) return;
      RecipientData r;
      r.name = name.empty() ? address : name;
      r.address = address;
      r.type = type;
      r.resolved = !address.empty() && WellFormedAddress(address);
      d.recipients.push_back(r);
    };
    add(SenderName(), SenderEmailAddress(), olTo);
    if (all) {
      for (const auto& r : data_.recipients) {
        if (r.type == olTo || r.type == olCC) add(r.name, r.address, r.type);
      }
    }
    return std::dynamic_pointer_cast<MailItem>(ItemObject(store_, std::move(d)));
  }
};

class AppointmentImpl final : public ItemImpl<AppointmentItem> {
 public:
  using ItemImpl::ItemImpl;
  Date Start() override { return DateOf("Start"); }
  void SetStart(Date start) override {
    long minutes = Duration();
    Set("Start", Value(start));
    Set("End", Value(AddSeconds(start, minutes * 60.0)));
  }
  Date End() override { return DateOf("End"); }
  void SetEnd(Date end) override { Set("End", Value(end)); }
  long Duration() override {
    Date s = Start(), e = End();
    if (IsNoDate(s) || IsNoDate(e)) return 0;
    return std::lround((e.serial - s.serial) * 1440);
  }
  void SetDuration(long minutes) override {
    if (minutes < 0) throw Error("a duration cannot be negative");
    Set("End", Value(AddSeconds(Start(), minutes * 60.0)));
  }
  std::string Location() override { return Text("Location"); }
  void SetLocation(std::string_view l) override { Set("Location", Value(std::string(l))); }
  bool AllDayEvent() override { return Bool("AllDayEvent"); }
  void SetAllDayEvent(bool all) override { Set("AllDayEvent", Value(all)); }
  bool ReminderSet() override { return Bool("ReminderSet"); }
  void SetReminderSet(bool set) override { Set("ReminderSet", Value(set)); }
  long ReminderMinutesBeforeStart() override {
    return static_cast<long>(Number("ReminderMinutesBeforeStart"));
  }
  void SetReminderMinutesBeforeStart(long m) override {
    Set("ReminderMinutesBeforeStart", Value(static_cast<double>(m)));
  }
  std::string Organizer() override {
    std::string o = Text("Organizer");
    return o.empty() ? CurrentUserName() : o;
  }
  void Send() override { SendRequest(*this, store_, data_); }

  static void SendRequest(Item& item, const StorePtr& store, ItemData& data) {
    Store& s = Open(store);
    if (data.recipients.empty()) throw Error(item.ClassName() + " has no recipient to send to");
    for (auto& r : data.recipients) {
      if (!r.resolved && !ResolveRecipient(s, r))
        throw Error("the recipient \"" + r.name + "\" cannot be resolved");
    }
    item.Save();
    // The request goes out as a mail that carries the item's text.
    ItemData mail;
    mail.item_type = olMailItem;
    mail.fields["Subject"] = Value(item.Subject());
    mail.fields["Body"] = Value(ItemText(item));
    mail.fields["SenderName"] = Value(CurrentUserName());
    mail.fields["MessageClass"] = Value(std::string("IPM.Note"));
    mail.recipients = data.recipients;
    auto outbox = s.DefaultFolder(olFolderOutbox);
    if (!outbox) throw Error("the default store has no Outbox");
    s.SaveItem(mail, outbox->id);
  }
};

class ContactImpl final : public ItemImpl<ContactItem> {
 public:
  using ItemImpl::ItemImpl;
  std::string Subject() override {
    std::string s = Text("Subject");
    return s.empty() ? FullName() : s;
  }
  std::string FullName() override { return Text("FullName"); }
  void SetFullName(std::string_view name) override {
    std::string n = Trim(name);
    Set("FullName", Value(n));
    Set("Subject", Value(n));
    size_t space = n.rfind(' ');
    Set("FirstName", Value(space == std::string::npos ? n : n.substr(0, space)));
    Set("LastName", Value(space == std::string::npos ? std::string() : n.substr(space + 1)));
  }
  std::string FirstName() override { return Text("FirstName"); }
  void SetFirstName(std::string_view n) override {
    Set("FirstName", Value(std::string(n)));
    Rejoin();
  }
  std::string LastName() override { return Text("LastName"); }
  void SetLastName(std::string_view n) override {
    Set("LastName", Value(std::string(n)));
    Rejoin();
  }
  std::string FileAs() override {
    std::string f = Text("FileAs");
    if (!f.empty()) return f;
    if (LastName().empty()) return FirstName();
    return LastName() + (FirstName().empty() ? "" : ", " + FirstName());
  }
  void SetFileAs(std::string_view f) override { Set("FileAs", Value(std::string(f))); }
#define QL_TEXT_PROP(Name)                            \
  std::string Name() override { return Text(#Name); } \
  void Set##Name(std::string_view v) override { Set(#Name, Value(std::string(v))); }
  QL_TEXT_PROP(CompanyName)
  QL_TEXT_PROP(JobTitle)
  QL_TEXT_PROP(Email1Address)
  QL_TEXT_PROP(BusinessTelephoneNumber)
  QL_TEXT_PROP(HomeTelephoneNumber)
  QL_TEXT_PROP(MobileTelephoneNumber)
  QL_TEXT_PROP(BusinessAddressStreet)
  QL_TEXT_PROP(BusinessAddressCity)
  QL_TEXT_PROP(BusinessAddressState)
  QL_TEXT_PROP(BusinessAddressPostalCode)
  QL_TEXT_PROP(BusinessAddressCountry)
  QL_TEXT_PROP(YomiFirstName)
  std::string Email1AddressType() override {
    std::string t = Text("Email1AddressType");
    return t.empty() && !Email1Address().empty() ? "SMTP" : t;
  }
  void SetEmail1AddressType(std::string_view v) override {
    Set("Email1AddressType", Value(std::string(v)));
  }
  std::string Email1DisplayName() override {
    std::string d = Text("Email1DisplayName");
    if (!d.empty() || Email1Address().empty()) return d;
    return FullName() + " (" + Email1Address() + ")";
  }

 private:
  void Rejoin() {
    std::string full = Trim(FirstName() + " " + LastName());
    Set("FullName", Value(full));
    Set("Subject", Value(full));
  }
};

class TaskImpl final : public ItemImpl<TaskItem> {
 public:
  using ItemImpl::ItemImpl;
  Date StartDate() override { return DateOf("StartDate"); }
  void SetStartDate(Date d) override { Set("StartDate", Value(d)); }
  Date DueDate() override { return DateOf("DueDate"); }
  void SetDueDate(Date d) override { Set("DueDate", Value(d)); }
  Date DateCompleted() override { return DateOf("DateCompleted"); }
  void SetDateCompleted(Date d) override { Set("DateCompleted", Value(d)); }
  int Status() override { return static_cast<int>(Number("Status")); }
  void SetStatus(int status) override {
    if (status < olTaskNotStarted || status > olTaskDeferred)
      throw Error("not a task status: " + std::to_string(status));
    Set("Status", Value(status));
    Set("Complete", Value(status == olTaskComplete));
    if (status == olTaskComplete) {
      if (IsNoDate(DateCompleted())) Set("DateCompleted", Value(DateOnly(platform::Now())));
      Set("PercentComplete", Value(100));
    }
  }
  bool Complete() override { return Bool("Complete"); }
  void SetComplete(bool complete) override {
    if (complete) {
      SetStatus(olTaskComplete);
    } else {
      Set("Complete", Value(false));
      if (Status() == olTaskComplete) Set("Status", Value(olTaskNotStarted));
      Set("DateCompleted", Value(NoDate()));
    }
  }
  long PercentComplete() override { return static_cast<long>(Number("PercentComplete")); }
  void SetPercentComplete(long p) override {
    if (p < 0 || p > 100) throw Error("a percentage is 0 to 100");
    Set("PercentComplete", Value(static_cast<double>(p)));
  }
  std::string ContactNames() override { return Text("ContactNames"); }
  void SetContactNames(std::string_view n) override { Set("ContactNames", Value(std::string(n))); }
  std::string Owner() override {
    std::string o = Text("Owner");
    return o.empty() ? CurrentUserName() : o;
  }
  void SetOwner(std::string_view o) override { Set("Owner", Value(std::string(o))); }
  bool ReminderSet() override { return Bool("ReminderSet"); }
  void SetReminderSet(bool set) override { Set("ReminderSet", Value(set)); }
  Date ReminderTime() override { return DateOf("ReminderTime"); }
  void SetReminderTime(Date t) override { Set("ReminderTime", Value(t)); }
  void Assign() override { Set("Assigned", Value(true)); }
  void Send() override { AppointmentImpl::SendRequest(*this, store_, data_); }
};

class JournalImpl final : public ItemImpl<JournalItem> {
 public:
  using ItemImpl::ItemImpl;
  std::string Type() override { return Text("Type"); }
  void SetType(std::string_view t) override { Set("Type", Value(std::string(t))); }
  Date Start() override { return DateOf("Start"); }
  void SetStart(Date d) override { Set("Start", Value(d)); }
  Date End() override { return DateOf("End"); }
  void SetEnd(Date d) override { Set("End", Value(d)); }
  long Duration() override {
    auto it = data_.fields.find("Duration");
    if (it != data_.fields.end()) return static_cast<long>(it->second.ToNumber());
    if (IsNoDate(Start()) || IsNoDate(End())) return 0;
    return std::lround((End().serial - Start().serial) * 1440);
  }
  void SetDuration(long m) override { Set("Duration", Value(static_cast<double>(m))); }
  std::string ContactNames() override {
    std::string names = Text("ContactNames");
    if (!names.empty()) return names;
    std::vector<std::string> list;
    for (const auto& r : data_.recipients) list.push_back(r.name);
    return Join(list, "; ");
  }
  void SetContactNames(std::string_view n) override { Set("ContactNames", Value(std::string(n))); }
  std::string CompanyName() override { return Text("CompanyName"); }
  void SetCompanyName(std::string_view c) override { Set("CompanyName", Value(std::string(c))); }
  void StartTimer() override {
    Date now = platform::Now();
    if (IsNoDate(Start())) Set("Start", Value(now));
    Set("TimerStart", Value(now));
  }
  void StopTimer() override {
    Date now = platform::Now();
    auto it = data_.fields.find("TimerStart");
    Date from = it != data_.fields.end() && it->second.ToDate() ? *it->second.ToDate() : Start();
    Set("End", Value(now));
    Set("Duration", Value(static_cast<double>(std::lround((now.serial - from.serial) * 1440))));
  }
};

class NoteImpl final : public ItemImpl<NoteItem> {
 public:
  using ItemImpl::ItemImpl;
  std::string Subject() override {
    std::string body = Body();
    size_t end = body.find_first_of("\r\n");
    std::string first = end == std::string::npos ? body : body.substr(0, end);
    return first.empty() ? Text("Subject") : first;
  }

 protected:
  void BeforeSave() override {
    data_.fields["Subject"] = Value(Subject());
    ItemImpl::BeforeSave();
  }
};

class PostImpl final : public ItemImpl<PostItem> {
 public:
  using ItemImpl::ItemImpl;
  std::string SenderName() override { return Text("SenderName"); }
  std::string HTMLBody() override { return Text("HTMLBody"); }
  void SetHTMLBody(std::string_view h) override { Set("HTMLBody", Value(std::string(h))); }
  Date ReceivedTime() override { return DateOf("ReceivedTime"); }
  Date SentOn() override { return DateOf("SentOn"); }
  void Post() override {
    Date now = platform::Now();
    Set("SenderName", Value(CurrentUserName()));
    Set("SentOn", Value(now));
    Set("ReceivedTime", Value(now));
    Set("Posted", Value(true));
    Save();
  }
};

ItemPtr ItemObject(const StorePtr& store, ItemData data) {
  switch (data.item_type) {
    case olAppointmentItem:
      return std::make_shared<AppointmentImpl>(store, std::move(data));
    case olContactItem:
      return std::make_shared<ContactImpl>(store, std::move(data));
    case olTaskItem:
      return std::make_shared<TaskImpl>(store, std::move(data));
    case olJournalItem:
      return std::make_shared<JournalImpl>(store, std::move(data));
    case olNoteItem:
      return std::make_shared<NoteImpl>(store, std::move(data));
    case olPostItem:
      return std::make_shared<PostImpl>(store, std::move(data));
    default:
      return std::make_shared<MailImpl>(store, std::move(data));
  }
}

/// Fresh data for a new item of a type, with Outlook's defaults.
ItemData NewItemData(int type) {
  ItemData d;
  d.item_type = type;
  Date now = platform::Now();
  if (type == olAppointmentItem) {
    Date start = RoundUpToHalfHour(now);
    d.fields["Start"] = Value(start);
    d.fields["End"] = Value(AddSeconds(start, 30 * 60));
    d.fields["ReminderSet"] = Value(true);
    d.fields["ReminderMinutesBeforeStart"] = Value(15.0);
  } else if (type == olJournalItem) {
    d.fields["Start"] = Value(now);
    d.fields["Type"] = Value(std::string("Phone call"));
  } else if (type == olMailItem) {
    d.fields["UnRead"] = Value(false);
  }
  return d;
}

void SetTargetFolder(const ItemPtr& item, std::int64_t folder) {
  // The concrete classes all derive from ItemImpl<...>; reach target_folder_ through each.
  if (auto p = std::dynamic_pointer_cast<MailImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<AppointmentImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<ContactImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<TaskImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<JournalImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<NoteImpl>(item))
    p->target_folder_ = folder;
  else if (auto p = std::dynamic_pointer_cast<PostImpl>(item))
    p->target_folder_ = folder;
}

// ---- folders and collections ------------------------------------------------------------------

class ItemsImpl : public Items {
 public:
  ItemsImpl(StorePtr store, std::int64_t folder) : store_(std::move(store)), folder_(folder) {}

  long Count() override {
    Store& s = Open(store_);
    if (filters_.empty()) {
      auto row = s.FolderById(folder_);
      if (!row) throw Error("the folder no longer exists");
      return row->count;
    }
    sql::Stmt stmt(s.db(), "SELECT count(*) FROM items WHERE folder_id = ?" + Where());
    stmt.Bind(1, folder_);
    BindParams(stmt, FilterParams(), 2);
    stmt.Step();
    return static_cast<long>(stmt.Int(0));
  }
  ItemPtr Item(long index) override {
    auto id = IdAt(index);
    if (!id) throw Error("no item " + std::to_string(index) + " in the folder");
    position_ = index;
    return LoadItemObject(store_, *id);
  }
  ItemPtr Item(std::string_view subject) override {
    Store& s = Open(store_);
    sql::Stmt stmt(s.db(), "SELECT id FROM items WHERE folder_id = ?" + Where() +
                               " AND COALESCE(subject, '') = ? COLLATE UNOCASE" + Order() +
                               " LIMIT 1");
    int n = Bind(stmt);
    stmt.Bind(n, subject);
    BindParams(stmt, sort_params_, n + 1);
    if (!stmt.Step()) return nullptr;
    return LoadItemObject(store_, stmt.Int(0));
  }
  ItemPtr GetFirst() override { return At(1); }
  ItemPtr GetLast() override {
    Store& s = Open(store_);
    if (filters_.empty() && sort_.empty()) {
      // The newest item by the order of addition: one step down the index.
      sql::Stmt stmt(s.db(),
                     "SELECT id, seq FROM items WHERE folder_id = ? ORDER BY seq DESC LIMIT 1");
      stmt.Bind(1, folder_);
      if (!stmt.Step()) return nullptr;
      position_ = Count();
      return LoadItemObject(store_, Remember(position_, stmt.Int(0), stmt.Int(1)));
    }
    return At(Count());
  }
  ItemPtr GetNext() override { return At(position_ + 1); }
  ItemPtr GetPrevious() override { return position_ > 1 ? At(position_ - 1) : nullptr; }
  ItemsPtr Restrict(std::string_view filter) override {
    auto view = std::make_shared<ItemsImpl>(*this);
    view->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    view->position_ = 0;
    view->last_index_ = 0;
    return view;
  }
  ItemPtr Find(std::string_view filter) override {
    find_ = std::make_shared<ItemsImpl>(*this);
    find_->filters_.push_back(CompileFilter(filter, Open(store_), folder_));
    find_->position_ = 0;
    find_->last_index_ = 0;
    return find_->GetFirst();
  }
  ItemPtr FindNext() override { return find_ ? find_->GetNext() : nullptr; }
  void Sort(std::string_view property, bool descending) override {
    SqlFragment expr = SortExpression(property, Open(store_), folder_);
    sort_ = expr.sql + (descending ? " DESC" : "");
    sort_params_ = expr.params;
    descending_ = descending;
    last_index_ = 0;
  }
  ItemPtr Add(int item_type) override {
    Store& s = Open(store_);
    auto row = s.FolderById(folder_);
    if (!row) throw Error("the folder no longer exists");
    int type = item_type < 0 ? row->item_type : item_type;
    if (type < olMailItem || type > olPostItem)
      throw Error("not an item type: " + std::to_string(type));
    auto item = ItemObject(store_, NewItemData(type));
    SetTargetFolder(item, folder_);
    return item;
  }
  void Remove(long index) override { Item(index)->Delete(); }

 private:
  std::string Where() const {
    std::string w;
    for (const auto& f : filters_) w += " AND " + f.sql;
    return w;
  }
  std::vector<SqlParam> FilterParams() const {
    std::vector<SqlParam> all;
    for (const auto& f : filters_) all.insert(all.end(), f.params.begin(), f.params.end());
    return all;
  }
  std::string Order() const {
    if (sort_.empty()) return " ORDER BY seq";
    return " ORDER BY " + sort_ + ", seq" + (descending_ ? " DESC" : "");
  }
  int Bind(sql::Stmt& stmt) {
    stmt.Bind(1, folder_);
    auto params = FilterParams();
    BindParams(stmt, params, 2);
    return 2 + static_cast<int>(params.size());
  }
  std::optional<std::int64_t> IdAt(long index) {
    Store& s = Open(store_);
    if (index < 1) return std::nullopt;
    std::optional<std::int64_t> id;
    if (sort_.empty() && last_index_ && (index == last_index_ + 1 || index == last_index_ - 1)) {
      // A walk through the items, one step from the last one given: continue from its place
      // in the order instead of counting from an end, so that a walk costs O(n log n).
      bool forward = index == last_index_ + 1;
      sql::Stmt stmt(
          s.db(), "SELECT id, seq FROM items WHERE folder_id = ?" + Where() +
                      (forward ? " AND seq > ? ORDER BY seq" : " AND seq < ? ORDER BY seq DESC") +
                      " LIMIT 1");
      int n = Bind(stmt);
      stmt.Bind(n, last_seq_);
      if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
      return id;
    }
    if (filters_.empty() && sort_.empty()) {
      // The plain folder order: count from whichever end is nearer, so that the newest items
      // (the ones asked for most) cost one step down the index whatever the folder's size.
      auto row = s.FolderById(folder_);
      if (!row) throw Error("the folder no longer exists");
      if (index > row->count) return std::nullopt;
      bool from_end = index > row->count / 2;
      sql::Stmt stmt(s.db(),
                     std::string("SELECT id, seq FROM items WHERE folder_id = ? ORDER BY seq") +
                         (from_end ? " DESC" : "") + " LIMIT 1 OFFSET ?");
      stmt.Bind(1, folder_);
      stmt.Bind(2, static_cast<std::int64_t>(from_end ? row->count - index : index - 1));
      if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
      return id;
    }
    sql::Stmt stmt(s.db(), "SELECT id, seq FROM items WHERE folder_id = ?" + Where() + Order() +
                               " LIMIT 1 OFFSET ?");
    int n = Bind(stmt);
    BindParams(stmt, sort_params_, n);
    stmt.Bind(n + static_cast<int>(sort_params_.size()), static_cast<std::int64_t>(index - 1));
    if (stmt.Step()) id = Remember(index, stmt.Int(0), stmt.Int(1));
    return id;
  }
  std::int64_t Remember(long index, std::int64_t id, std::int64_t seq) {
    last_index_ = index;
    last_seq_ = seq;
    return id;
  }
  ItemPtr At(long index) {
    auto id = IdAt(index);
    if (!id) return nullptr;
    position_ = index;
    return LoadItemObject(store_, *id);
  }

  StorePtr store_;
  std::int64_t folder_;
  std::vector<SqlFragment> filters_;
  std::string sort_;
  std::vector<SqlParam> sort_params_;
  bool descending_ = false;
  long position_ = 0;
  long last_index_ = 0;  // position and order number of the item given last
  std::int64_t last_seq_ = 0;
  std::shared_ptr<ItemsImpl> find_;
};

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
    return std::make_shared<ItemsImpl>(store_, row_.id);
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
    return std::make_shared<ExplorerImpl>(store_, 0, row_.id, display_mode);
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

FolderPtr FolderObject(const StorePtr& store, std::int64_t id) {
  auto row = store->FolderById(id);
  if (!row) throw Error("the folder no longer exists");
  return std::make_shared<FolderImpl>(store, *row);
}

class NameSpaceImpl : public NameSpace, public std::enable_shared_from_this<NameSpaceImpl> {
 public:
  explicit NameSpaceImpl(StorePtr store) : store_(std::move(store)) {}
  std::string ClassName() const override { return "NameSpace"; }
  std::string DefaultText() const override {
    return store_->path().empty() ? "" : CurrentUserName();
  }
  void Logon(std::string_view, std::string_view, bool, bool) override {
    store_->SetLoggedOff(false);
  }
  void Logoff() override { store_->SetLoggedOff(true); }
  FolderPtr GetDefaultFolder(int folder_type) override {
    auto row = Open(store_).DefaultFolder(folder_type);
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
    if (!row) return nullptr;
    ItemPtr item = LoadItemObject(store_, *row);
    return item->EntryID().empty() ? nullptr : item;  // never-saved items have no entry ID yet
  }
  FoldersPtr Folders() override {
    Open(store_);
    return std::make_shared<FoldersImpl>(store_, 0);
  }
  RecipientPtr CurrentUser() override {
    Open(store_);
    RecipientData me;
    me.name = CurrentUserName();
    me.address = platform::GetSetting(platform::kApplication, "Client", "Address");
    me.resolved = true;
    return std::make_shared<RecipientImpl>(me);
  }
  NameSpacePtr Session() override {
    Open(store_);
    return shared_from_this();
  }

 private:
  StorePtr store_;
};

class ApplicationImpl : public Application {
 public:
  explicit ApplicationImpl(StorePtr store)
      : store_(std::move(store)), ns_(std::make_shared<NameSpaceImpl>(store_)) {}
  std::string ClassName() const override { return "Application"; }
  std::string DefaultText() const override { return "Microsoft Outlook"; }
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
    return std::make_shared<ExplorerImpl>(store_, w->id, w->folder_id, w->mode);
  }
  InspectorPtr ActiveInspector() override {
    auto w = Open(store_).ActiveWindow(olInspector);
    if (!w) return nullptr;
    return std::make_shared<InspectorImpl>(store_, w->id, nullptr);
  }
  void Quit() override { Open(store_).CloseAllWindows(); }
  const StorePtr& store() const { return store_; }

 private:
  StorePtr store_;
  std::shared_ptr<NameSpaceImpl> ns_;
};

}  // namespace

ItemCore& CoreOf(Item& item) {
  auto* core = dynamic_cast<ItemCore*>(&item);
  if (!core) throw Error("the item is not one of this client's");
  return *core;
}

std::shared_ptr<Store> StoreOf(Application& app) {
  auto* local = dynamic_cast<ApplicationImpl*>(&app);
  if (!local) throw Error("not the local client");
  return local->store();
}

ItemPtr MakeItemObject(const std::shared_ptr<Store>& store, ItemData data) {
  return ItemObject(store, std::move(data));
}

ItemPtr LoadItemObject(const std::shared_ptr<Store>& store, std::int64_t id) {
  return ItemObject(store, Open(store).LoadItem(id));
}

FolderPtr MakeFolderObject(const std::shared_ptr<Store>& store, std::int64_t id) {
  return FolderObject(store, id);
}

std::string CurrentUserName() {
  std::string name = platform::GetSetting(platform::kApplication, "General", "FullName");
  return name.empty() ? platform::LoginName() : name;
}

ApplicationPtr OpenApplication(std::string_view profile) {
  return std::make_shared<ApplicationImpl>(Store::Open(profile));
}

std::string ItemClassName(int item_type) {
  switch (item_type) {
    case olMailItem:
      return "MailItem";
    case olAppointmentItem:
      return "AppointmentItem";
    case olContactItem:
      return "ContactItem";
    case olTaskItem:
      return "TaskItem";
    case olJournalItem:
      return "JournalItem";
    case olNoteItem:
      return "NoteItem";
    case olPostItem:
      return "PostItem";
    default:
      return "";
  }
}

std::optional<int> ItemTypeFromKind(std::string_view kind) {
  static const char* kinds[] = {"mail",    "appointment", "contact", "task",
                                "journal", "note",        "post"};
  for (int i = 0; i < 7; ++i) {
    if (EqualsNoCase(kind, kinds[i])) return i;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, FolderPtr>> BuildFolderIndex(NameSpace& ns,
                                                                std::string_view today_name) {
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

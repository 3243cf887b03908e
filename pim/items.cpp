// The item classes: what every item does, and mail, appointments, contacts, tasks, journal
// entries, notes and posts.
#include <cmath>

#include "common/dates.h"
#include "common/text.h"
#include "pim/mail_text.h"
#include "pim/objects_internal.h"
#include "pim/store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim::detail {
namespace {

// Implements each kind of item over one template that holds the item's data and the store it
// belongs to. Setters change only that data in memory and mark it dirty; saving, moving, showing
// and sending are what carry it to the store, after BeforeSave has filled the derived fields.
// Getters read the same data, falling back to a computed or default value where nothing is stored.
// An item with an id but no folder is a hidden copy, which Display makes so that a window has
// something to refer to. ItemObject picks the class from the item type and creates it under a
// shared pointer, which the methods that hand out the item itself depend on.
template <class Iface>
class ItemImpl : public Iface,
                 public ItemCore,
                 public std::enable_shared_from_this<ItemImpl<Iface>> {
 public:
  ItemImpl(StorePtr store, ItemData data) : store_(std::move(store)), data_(std::move(data)) {}

  // ItemCore
  ItemData& Data() override {
    // Callers of Data may look straight into the fields, so the packed long texts are unpacked
    // first. PartsData skips this: its callers must not expect a long text to be among the fields.
    UnpackFields(data_);
    return data_;
  }
  ItemData& PartsData() override { return data_; }
  const StorePtr& GetStore() override { return store_; }
  // Reads the bytes from the store the first time they are asked for and keeps them in the
  // attachment, so later calls need no store access. An index past the end means that the
  // attachment was taken off the item in the meantime.
  std::string AttachmentBytes(size_t index) override {
    if (index >= data_.attachments.size()) throw Error("the attachment has been removed");
    AttachmentData& a = data_.attachments[index];
    if (!a.data) a.data = Open(store_).AttachmentBytes(a.rowid);
    return *a.data;
  }

  // Object
  std::string ClassName() const override { return ItemClassName(data_.item_type); }
  // The cast is needed because Subject is not const. The call is virtual, so a contact answers
  // with its full name and a note with its first line where their own rules say so.
  std::string DefaultText() const override { return const_cast<ItemImpl*>(this)->Subject(); }

  // Item
  int Class() override { return ClassOfType(data_.item_type); }
  // Stays empty until the item counts as saved, even if the data already carries an entry ID, as
  // ShowInViewer uses for a hidden copy.
  std::string EntryID() override { return data_.saved ? data_.entry_id : ""; }
  std::string Subject() override { return Text("Subject"); }
  void SetSubject(std::string_view subject) override {
    Set("Subject", Value(std::string(subject)));
  }
  std::string Body() override { return Text("Body"); }
  void SetBody(std::string_view body) override { Set("Body", Value(std::string(body))); }
  std::string Categories() override { return Text("Categories"); }
  void SetCategories(std::string_view c) override { Set("Categories", Value(std::string(c))); }
  // An item with no stored importance counts as 1; GetProperty gives the same default and the two
  // must agree.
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
  // Follows the subject only while no topic is stored. BeforeSave stores one at the first save,
  // and from then on a changed subject leaves the topic alone, which keeps a conversation
  // together.
  std::string ConversationTopic() override {
    std::string topic = Text("ConversationTopic");
    return topic.empty() ? TopicOf(Subject()) : topic;
  }
  Date CreationTime() override { return DateOf("CreationTime"); }
  Date LastModificationTime() override { return DateOf("LastModificationTime"); }
  // Adds up the raw source, the text fields, the packed texts and the attachments. Numbers, dates,
  // recipients and user properties are not counted. With 1000 bytes of raw source, a subject of 5
  // bytes as its one text and an attachment of 200, the result is 1205.
  long Size() override {
    long size = static_cast<long>(data_.raw.size());
    for (const auto& [name, value] : data_.fields) {
      if (value.IsText()) size += static_cast<long>(value.ToText().size());
    }
    for (const auto& [name, blob] : data_.packed_fields)
      size += static_cast<long>(FieldTextSize(data_, name));
    for (const auto& a : data_.attachments) size += static_cast<long>(a.size);
    return size;
  }
  // Attachments added or removed are unsaved changes too (a new item with a large file attached
  // is already kept hidden, and is still not saved).
  bool Saved() override { return data_.id != 0 && !dirty_ && !data_.attachments_changed; }
  // A new item's folder is the one it will be saved in, so that what is told from its folder
  // (received mail or not) holds before the first save too.
  FolderPtr Parent() override {
    // The order is the same as in Save: the folder the item is in, then the one set by
    // SetTargetFolder, then the default folder for its type. Change both together, or a new item
    // will name a parent it is not saved in.
    if (data_.folder_id) return FolderObject(store_, *data_.folder_id);
    std::int64_t folder =
        target_folder_ ? target_folder_ : Open(store_).FolderForType(data_.item_type).id;
    return FolderObject(store_, folder);
  }
  AttachmentsPtr Attachments() override { return MakeAttachments(Self()); }
  UserPropertiesPtr UserProperties() override { return MakeUserProperties(Self()); }
  FormDescriptionPtr FormDescription() override {
    return MakeFormDescription(data_.item_type, MessageClass());
  }
  RecipientsPtr Recipients() override {
    if (data_.item_type == olContactItem || data_.item_type == olNoteItem ||
        data_.item_type == olPostItem)
      throw Error(ClassName() + " has no recipients");
    return MakeRecipients(Self());
  }

  // Refuses an occurrence before anything is touched. The dirty mark is cleared only after the
  // store has taken the item, so a save that throws leaves the item marked as changed.
  void Save() override {
    SeriesOnly();
    Store& s = Open(store_);
    BeforeSave();
    std::optional<std::int64_t> folder = data_.folder_id;
    if (!folder) folder = target_folder_ ? target_folder_ : s.FolderForType(data_.item_type).id;
    s.SaveItem(data_, folder);
    dirty_ = false;
  }
  // A window refers to an item by its id, so an item without one is stored first, with no folder.
  // A hidden copy that has changed since is stored again. Changes to an item that is already in a
  // folder are not written here; they wait for Save. The dirty mark stays as it was, since this
  // does not count as a save.
  void Display(bool) override {
    Store& s = Open(store_);
    if (data_.id == 0 || ((dirty_ || data_.attachments_changed) && !data_.folder_id)) {
      BeforeSave();
      s.SaveItem(data_, data_.folder_id);  // kept hidden until saved
    }
    // A hidden item has no folder, which is passed on as 0.
    s.OpenWindow(olInspector, data_.folder_id.value_or(0), data_.id, 0);
    ShowInViewer();
  }
  // Nobody is asked anything here: olPromptForSave saves just as olSave does. An item without a
  // folder is saved even if nothing changed, because it may exist only in memory or as a hidden
  // copy. Saving comes before the windows are closed.
  void Close(int save_mode) override {
    Store& s = Open(store_);
    if (save_mode == olSave || save_mode == olPromptForSave) {
      // Attachments added or removed are changes too, kept by closing with a save.
      if (dirty_ || data_.attachments_changed || !data_.folder_id) Save();
    }
    if (data_.id) {
      for (auto window : s.WindowsOfItem(data_.id)) s.CloseWindow(window);
    }
    // Applies only to an item that has never been put in a folder. One that is in a folder stays
    // in the store when its window is closed with olDiscard.
    if (save_mode == olDiscard && data_.id && !data_.folder_id) {
      // The hidden copy went with its window; one that no window showed (a new item is kept
      // from the moment a large file is attached to it) goes now, its file with it.
      s.RemoveItem(data_.id);
      // The object outlives its row, so it goes back to being a new item: no id, and attachments
      // marked as changed because none of them is stored any more.
      data_.id = 0;
      data_.attachments_changed = true;
      for (auto& a : data_.attachments) {
        // The stored bytes went with the row. An attachment that was never read gets empty bytes
        // here; otherwise AttachmentBytes would go to the store with row 0.
        if (!a.data && a.rowid) a.data = std::string();
        a.rowid = 0;
      }
    }
  }
  // An item that was never stored has nothing to delete, and the call does nothing. Otherwise it
  // is moved to Deleted Items or removed for good, depending on where it is now.
  void Delete() override {
    SeriesOnly();
    Store& s = Open(store_);
    if (data_.id == 0) return;
    auto trash = s.DefaultFolder(olFolderDeletedItems);
    auto current = data_.folder_id ? s.FolderById(*data_.folder_id) : std::nullopt;
    // Removed for good when it is a hidden copy, when its folder no longer exists, when the store
    // has no Deleted Items folder, or when it is already in that folder. So deleting an item twice
    // first moves it and then removes it.
    if (!current || !trash || current->role == olFolderDeletedItems) {
      s.RemoveItem(data_.id);
      data_.id = 0;
      data_.saved = false;
      // With the id, saved mark and folder cleared, the object is a new item again; a later Save
      // would choose its folder afresh.
      data_.folder_id.reset();
      return;
    }
    // Field changes not yet saved are stored in the present folder first, so that the item in
    // Deleted Items has them.
    if (dirty_) s.SaveItem(data_, data_.folder_id);
    s.MoveItem(data_.id, trash->id);
    data_.folder_id = trash->id;
    dirty_ = false;
  }
  ItemPtr Move(const FolderPtr& folder) override {
    SeriesOnly();
    Store& s = Open(store_);
    if (!folder) throw Error("no folder to move into");
    // The folder is looked up again in this store by its entry ID, because the object passed in
    // may come from another client, whose folders have no row here.
    auto row = s.FolderByEntryId(folder->EntryID());
    if (!row) throw Error("the folder is not one of this client's");
    BeforeSave();
    // A new or changed item is stored straight into the target folder, which saves and moves it in
    // one step. An unchanged one only has its row moved, so its folder and saved mark are updated
    // by hand.
    if (data_.id == 0 || dirty_) {
      s.SaveItem(data_, row->id);
    } else {
      s.MoveItem(data_.id, row->id);
      data_.folder_id = row->id;
      data_.saved = true;
    }
    dirty_ = false;
    // The item keeps its identity: the caller gets this same object back, not a second one.
    return Self();
  }
  // Copies the data as it is in memory, unsaved changes included, and stores the result at once.
  // The original keeps its own unsaved state.
  ItemPtr Copy() override {
    SeriesOnly();
    Store& s = Open(store_);
    ItemData copy = data_;
    // The rows of the attachments belong to the original, so each one is read in full and its row
    // number cleared before the copy is stored. Reading through AttachmentBytes also leaves the
    // bytes loaded in the original.
    for (size_t i = 0; i < copy.attachments.size(); ++i) {
      copy.attachments[i].data = AttachmentBytes(i);
      copy.attachments[i].rowid = 0;
    }
    copy.id = 0;
    copy.saved = false;
    copy.attachments_changed = true;
    // Without this the copy would carry the creation time of the original.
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
  // Writes the item as a text file first. With no printer set, that file is the whole result; with
  // one set, a failure to print is thrown while the file stays in place.
  void PrintOut() override {
    std::string printer = platform::GetSetting(platform::kApplication, "Client", "Printer");
    std::string folder = platform::QuilloraHome() + "/pim/printed";
    if (!platform::CreateFolderPath(folder)) throw Error("cannot create " + folder);
    // The number is the current time in seconds, a day being 86400 of them: serial 45000.5 gives
    // 3888043200. It keeps prints of the same subject made at different seconds from overwriting
    // each other.
    std::string file =
        folder + "/" + SafeFileName(Subject().empty() ? "Untitled" : Subject()) + "-" +
        std::to_string(static_cast<long long>(platform::Now().serial * 86400)) + ".txt";
    if (!platform::WriteFileAtomic(file, ItemText(*this))) throw Error("cannot write " + file);
    // The text file is the printed form; with a print command set it goes on to the printer.
    if (!Trim(printer).empty() && platform::PrintFile(file) != platform::PrintOutcome::kPrinted)
      throw Error("the printer program " + printer + " did not take " + file);
  }
  // Takes the last of the windows showing the item. An item that is not stored, or not on screen,
  // gets an inspector with window 0.
  InspectorPtr GetInspector() override {
    if (data_.id) {
      auto windows = Open(store_).WindowsOfItem(data_.id);
      if (!windows.empty()) return MakeInspector(store_, windows.back(), Self());
    }
    return MakeInspector(store_, 0, Self());
  }

  // Looks up a name without regard to case, in a fixed order: first the properties that are
  // computed or have a fallback, then the item's user properties, then the defined ones. A user
  // property therefore hides a defined property of the same name further down, but never one of
  // those answered at the top.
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
    // A name that is not defined at all is an error; one that is defined but not set on this item
    // yields an empty value of its kind.
    const PropDef* def = FindPropDef(n);
    if (!def) throw Error(ClassName() + " has no property " + n);
    // The packed text is asked for before the fields, as in Text, since a long text that is still
    // packed may not be among them.
    if (auto packed = PackedFieldText(data_, def->name)) return Value(std::move(*packed));
    auto it = data_.fields.find(def->name);
    if (it != data_.fields.end()) return it->second;
    if (EqualsNoCase(n, "Importance")) return Value(1);
    return EmptyValue(def->kind);
  }
  // Looks among the user properties first, as GetProperty does, and converts the value to the kind
  // the property holds before storing it. It writes this one field only: the linked fields that a
  // class's own setter also writes, such as End along with Start, stay as they are.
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
    // These two times can be read through GetProperty but not set from outside.
    if (!def || EqualsNoCase(n, "CreationTime") || EqualsNoCase(n, "LastModificationTime"))
      throw Error(ClassName() + " has no property " + n + " that can be set");
    Set(def->name, ConvertValue(value, def->kind));
  }

 protected:
  // Works only on an object owned by a shared pointer; on any other shared_from_this throws.
  // ItemObject creates them all that way.
  std::shared_ptr<ItemImpl> Self() { return this->shared_from_this(); }
  // An occurrence stands for its series: saving it would move the whole series to this day.
  void SeriesOnly() {
    if (data_.occurrence)
      throw Error("an occurrence of a recurring appointment is changed through its series");
  }
  // A property that is missing reads as empty text, so callers cannot tell it from one set to
  // nothing. The fallbacks for topic, owner or organizer rely on this.
  std::string Text(const char* name) {
    // A long text kept packed is unpacked for each ask and not kept: an item holds a large
    // mail's body once, compressed, however often it is read.
    if (auto packed = PackedFieldText(data_, name)) return std::move(*packed);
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
  // Gives NoDate both for a missing field and for a value that cannot be read as a date, so
  // callers need only the one check.
  Date DateOf(const char* name) {
    auto it = data_.fields.find(name);
    if (it == data_.fields.end()) return NoDate();
    auto d = it->second.ToDate();
    return d ? *d : NoDate();
  }
  // The packed copy has to go as well. Text and GetProperty look there first and would go on
  // returning the old text over the new value.
  void Set(const char* name, Value value) {
    data_.packed_fields.erase(name);
    data_.fields[name] = std::move(value);
    dirty_ = true;
  }
  // Recipients of all types share one list in the data; this picks one type in list order, giving
  // for example "Ann; Bob".
  std::string Names(int type) {
    std::vector<std::string> names;
    for (const auto& r : data_.recipients) {
      if (r.type == type) names.push_back(r.name);
    }
    return Join(names, "; ");
  }
  // Replaces all recipients of this type and leaves the others alone; the new ones go to the end
  // of the list. Commas separate as semicolons do and empty pieces are dropped, so "Ann, Bob;"
  // gives two recipients. Empty text clears the type. Names are only parsed here; Send resolves
  // them.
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
    // Derived values are written straight into the fields and not through Set, so filling them in
    // does not by itself mark the item as changed.
    if (data_.fields.find("MessageClass") == data_.fields.end())
      data_.fields["MessageClass"] = Value(std::string(MessageClassOfType(data_.item_type)));
    if (Text("ConversationTopic").empty() && !Subject().empty())
      data_.fields["ConversationTopic"] = Value(TopicOf(Subject()));
  }
  // Does nothing unless a viewer program is set. The file is named after the entry ID, so showing
  // an item again replaces its earlier file. If it cannot be written the viewer is simply not
  // started, and Display still succeeds.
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
  // Set when a field, the recipients or a user property is changed through this class. Attachments
  // have their own mark in the data, which Saved, Display and Close check as well.
  bool dirty_ = false;
};

// Mail, whose To, CC and BCC are views of the one recipient list. Send puts the mail itself into
// the Outbox, while replies and forwards are new items that are not stored until the caller does
// so.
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

  // Checks everything that can be refused before it stores anything: a recipient must exist, each
  // must resolve, and there must be an Outbox. Recipients resolved before a failure stay resolved,
  // so a second try does not look them up again.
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
    // Storing the mail in the Outbox and closing its windows belong to one transaction, committed
    // only when both are done. The dirty mark is cleared after that, so a failure leaves the mail
    // marked as changed if it was.
    sql::WriteTx tx(s.db());
    // Taken before the save: a mail never stored has id 0 here, and no window can have been opened
    // on it yet.
    std::int64_t id = data_.id;
    s.SaveItem(data_, outbox->id);
    for (auto window : s.WindowsOfItem(id)) s.CloseWindow(window);
    tx.Commit();
    dirty_ = false;
  }
  MailItemPtr Reply() override { return MakeReply(false); }
  MailItemPtr ReplyAll() override { return MakeReply(true); }
  // The new mail has no recipients but keeps the conversation topic, so it stays in the same
  // conversation. Attachments are copied with their bytes loaded and no row number, because their
  // rows belong to this mail.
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
    // The type was set to mail above, for which ItemObject makes a MailImpl, so the cast succeeds.
    return std::dynamic_pointer_cast<MailItem>(ItemObject(store_, std::move(d)));
  }

 private:
  // Builds the block put under a reply or a forward: a separator, the header lines and the plain
  // body. The time is the one of receipt, or of sending if there is none. The Cc line appears only
  // when there are such names, and BCC names are never listed.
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
  // Shared by Reply and ReplyAll; only the second adds the mail's other To and CC recipients. BCC
  // recipients and attachments are not carried over.
  MailItemPtr MakeReply(bool all) {
    ItemData d;
    d.item_type = olMailItem;
    d.fields["Subject"] = Value("RE: " + Subject());
    d.fields["Body"] = Value(Quoted());
    d.fields["ConversationTopic"] = Value(ConversationTopic());
    std::string me = platform::GetSetting(platform::kApplication, "Client", "Address");
    auto add = [&](const std::string& name, const std::string& address, int type) {
      if (name.empty() && address.empty()) return;
      // Skips someone already on the list, compared by address, or by name when there is no
      // address, in either case ignoring case.
      for (const auto& r : d.recipients) {
        if ((!address.empty() && EqualsNoCase(r.address, address)) ||
            (address.empty() && EqualsNoCase(r.name, name)))
          return;
      }
      // One's own address is left out. With no address set in the settings, nobody is taken for
      // oneself.
      if (!me.empty() && EqualsNoCase(address, me)) return;
      RecipientData r;
      r.name = name.empty() ? address : name;
      r.address = address;
      r.type = type;
      // An address that is well formed counts as resolved, so Send need not look it up.
      r.resolved = !address.empty() && WellFormedAddress(address);
      d.recipients.push_back(r);
    };
    // The sender goes first and stays in To: a sender who is also among the CC recipients is found
    // as a duplicate and not added again.
    add(SenderName(), SenderEmailAddress(), olTo);
    if (all) {
      for (const auto& r : data_.recipients) {
        if (r.type == olTo || r.type == olCC) add(r.name, r.address, r.type);
      }
    }
    return std::dynamic_pointer_cast<MailItem>(ItemObject(store_, std::move(d)));
  }
};

// An appointment stores its start and end; the duration is always worked out from the two.
class AppointmentImpl final : public ItemImpl<AppointmentItem> {
 public:
  using ItemImpl::ItemImpl;
  Date Start() override { return DateOf("Start"); }
  void SetStart(Date start) override {
    // The duration must be read before Start changes, since it is computed from Start and End. An
    // appointment from 9:00 to 9:30 moved to 14:00 then ends at 14:30. If either time was missing
    // the duration is 0 and End becomes equal to Start.
    long minutes = Duration();
    Set("Start", Value(start));
    Set("End", Value(AddSeconds(start, minutes * 60.0)));
  }
  Date End() override { return DateOf("End"); }
  void SetEnd(Date end) override { Set("End", Value(end)); }
  long Duration() override {
    Date s = Start(), e = End();
    if (IsNoDate(s) || IsNoDate(e)) return 0;
    // Serials count days, so the difference times 1440 gives minutes. Rounding is needed because
    // half an hour, 1/48 of a day, has no exact binary form.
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
  // With none stored, the current user is the organizer; the name is not written into the item.
  std::string Organizer() override {
    std::string o = Text("Organizer");
    return o.empty() ? CurrentUserName() : o;
  }
  bool IsRecurring() override { return !Trim(Text("RecurrenceRule")).empty(); }
  void Send() override { SendRequest(*this, store_, data_); }

  // Static and given the item's own data, so that tasks can use it too. Recipients are resolved
  // before the item is saved, so an unresolved one leaves the store unchanged. Save also refuses
  // an occurrence, so no request goes out for one.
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
    // Set by hand because this mail is stored directly from its data, with no item object whose
    // BeforeSave would fill it in.
    mail.fields["MessageClass"] = Value(std::string("IPM.Note"));
    mail.recipients = data.recipients;
    auto outbox = s.DefaultFolder(olFolderOutbox);
    if (!outbox) throw Error("the default store has no Outbox");
    s.SaveItem(mail, outbox->id);
  }
};

// Contact, which keeps the full name, its two parts and the subject in step whichever of the name
// setters is used.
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
    // Splits at the last space: "Mary Ann Smith" gives the first name "Mary Ann" and the last name
    // "Smith". A single word becomes the first name, with an empty last name. The trimming above
    // keeps a trailing space from being taken for the split.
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
  // A stored value wins; otherwise it is built as "Smith, Ann", or from whichever of the two names
  // is there.
  std::string FileAs() override {
    std::string f = Text("FileAs");
    if (!f.empty()) return f;
    if (LastName().empty()) return FirstName();
    return LastName() + (FirstName().empty() ? "" : ", " + FirstName());
  }
  void SetFileAs(std::string_view f) override { Set("FileAs", Value(std::string(f))); }
// Makes the getter and setter from one name, which is also the name of the stored field. A
// property added here must therefore be called exactly what the interface calls its methods.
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
    // An address without a stored type is taken for an SMTP one; without an address the type stays
    // empty.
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
  // Writes the two fields directly and not through SetFullName, which would split the name again:
  // first name "Ann" with last name "van Dyk" would turn into "Ann van" and "Dyk". Trimming
  // removes the extra space when one part is empty.
  void Rejoin() {
    std::string full = Trim(FirstName() + " " + LastName());
    Set("FullName", Value(full));
    Set("Subject", Value(full));
  }
};

// Task, whose status, completed mark, completion date and percentage are linked: SetStatus and
// SetComplete write several of them at once.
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
      // A completion date given earlier is kept; only a missing one is set to today, without the
      // time of day.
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
      // Only a completed task goes back to not started; one that is in progress or deferred keeps
      // its status. The completion date is cleared in either case, so completing the task again
      // sets a new one.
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
  // Only marks the task as assigned in memory; the request goes out with Send.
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
  // A stored duration, from SetDuration or the timer, wins over the time between start and end,
  // which is used only when none is stored.
  long Duration() override {
    auto it = data_.fields.find("Duration");
    if (it != data_.fields.end()) return static_cast<long>(it->second.ToNumber());
    if (IsNoDate(Start()) || IsNoDate(End())) return 0;
    return std::lround((End().serial - Start().serial) * 1440);
  }
  void SetDuration(long m) override { Set("Duration", Value(static_cast<double>(m))); }
  // Falls back to the names of the recipients, of whatever type.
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
    // Start is set only once, while TimerStart moves with every call. StopTimer thus measures from
    // the latest start: run from 9:00 to 9:20 and again from 10:00 to 10:15, the entry starts at
    // 9:00, ends at 10:15 and has a duration of 15.
    if (IsNoDate(Start())) Set("Start", Value(now));
    Set("TimerStart", Value(now));
  }
  void StopTimer() override {
    Date now = platform::Now();
    auto it = data_.fields.find("TimerStart");
    // If the timer was never started, or its time cannot be read, the entry's own start is used.
    Date from = it != data_.fields.end() && it->second.ToDate() ? *it->second.ToDate() : Start();
    Set("End", Value(now));
    Set("Duration", Value(static_cast<double>(std::lround((now.serial - from.serial) * 1440))));
  }
};

// A note takes its subject from the first line of its body: "Milk\r\nEggs" has the subject "Milk".
// Only when that line is empty does the stored subject count.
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
    // Stores the computed subject so that whatever reads the field finds it. It replaces a subject
    // set by hand whenever the body's first line is not empty.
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
  // One reading of the clock serves both times, so they are equal. The post is then saved like any
  // other item, in its own folder or the one set by SetTargetFolder.
  void Post() override {
    Date now = platform::Now();
    Set("SenderName", Value(CurrentUserName()));
    Set("SentOn", Value(now));
    Set("ReceivedTime", Value(now));
    Set("Posted", Value(true));
    Save();
  }
};

}  // namespace

// Any type without a case of its own becomes a mail. The classes must be created through
// make_shared, because their methods pass themselves on as shared pointers. A new class needs a
// case here and a branch in SetTargetFolder.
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

// Gives the starting fields only; nothing is stored and the item has no folder yet.
ItemData NewItemData(int type) {
  ItemData d;
  d.item_type = type;
  Date now = platform::Now();
  if (type == olAppointmentItem) {
    Date start = RoundUpToHalfHour(now);
    d.fields["Start"] = Value(start);
    // The end is 1800 seconds after the start, so a new appointment has a duration of 30 minutes.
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

// Each ItemImpl<...> is a type of its own with its own target_folder_, so there is no common base
// to reach it through. An item of a class not listed is silently left alone. The value matters
// only until the item is in a folder.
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

}  // namespace quillora::pim::detail

namespace quillora::pim {

// Casts sideways from the public interface to the internal one, which works because this client's
// items derive from both. The reference is valid only as long as the item lives.
ItemCore& CoreOf(Item& item) {
  auto* core = dynamic_cast<ItemCore*>(&item);
  if (!core) throw Error("the item is not one of this client's");
  return *core;
}

ItemPtr MakeItemObject(const std::shared_ptr<Store>& store, ItemData data) {
  return detail::ItemObject(store, std::move(data));
}

ItemPtr LoadItemObject(const std::shared_ptr<Store>& store, std::int64_t id) {
  return detail::ItemObject(store, detail::Open(store).LoadItem(id));
}

}  // namespace quillora::pim

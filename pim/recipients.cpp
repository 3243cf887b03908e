// The recipients of an item, their address entries and resolving them against the contacts.
#include "common/text.h"
#include "pim/objects_internal.h"
#include "pim/store.h"

namespace quillora::pim::detail {
namespace {

// Gives an item's recipients as objects and settles who each one is. A recipient of an item is
// only a view, the item and a position, so reads and changes go straight to the list in the item's
// parts, while a standalone one carries its own data. Resolving replaces the name and address with
// those of a matching contact, or else accepts a well-formed address as it stands. Address entries
// are copies made when asked for and do not follow later changes.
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

}  // namespace

// Contacts come first, so a contact's full name and address replace what was typed even when the
// typed address is well formed. On false, r is left as it was.
bool ResolveRecipient(Store& store, RecipientData& r) {
  ParsedAddress parsed = ParseAddress(r.address.empty() ? r.name : r.name + " <" + r.address + ">");
  if (r.name.empty() && r.address.empty()) return false;
  if (auto contacts = store.DefaultFolder(olFolderContacts)) {
    // One contact is taken, the lowest by seq, matched without regard to case. The test for an
    // empty email1 keeps contacts without an address from matching an empty ?2.
    sql::Stmt s(store.db(),
                "SELECT id FROM items WHERE folder_id = ?1 AND ("
                "(email1 <> '' AND email1 = ?2 COLLATE UNOCASE) OR subject = ?3 COLLATE UNOCASE OR "
                "EXISTS (SELECT 1 FROM props WHERE item_id = items.id AND user = 0 AND "
                "name IN ('FullName', 'FileAs', 'Email1DisplayName') AND value = ?3 COLLATE "
                "UNOCASE)) ORDER BY seq LIMIT 1");
    // Without a parsed address, the name is compared with email1 as well.
    s.Bind(1, contacts->id).Bind(2, parsed.address.empty() ? parsed.name : parsed.address);
    s.Bind(3, parsed.name);
    if (s.Step()) {
      ItemData contact = store.LoadItem(s.Int(0));
      std::string email = contact.fields["Email1Address"].ToText();
      // A contact without an address does not settle the matter: the typed address is still tried
      // below.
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

namespace {

class RecipientImpl : public Recipient {
 public:
  // A recipient of an item: index into the item's recipients.
  RecipientImpl(ItemPtr item, size_t index) : item_(std::move(item)), index_(index) {}
  // A recipient on its own (the current user).
  explicit RecipientImpl(RecipientData data) : own_(std::move(data)) {}
  std::string ClassName() const override { return "Recipient"; }
  // Data() hands out a writable reference and so is not const; the cast here only serves a read.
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
    // A standalone recipient has no item, hence no store whose contacts could be searched.
    if (!item_) return false;
    return ResolveRecipient(Open(CoreOf(*item_).GetStore()), r);
  }
  bool Resolved() override { return Data().resolved; }
  AddressEntryPtr AddressEntry() override {
    // Asking for the entry may itself resolve the recipient and so rewrite it in the item. Still
    // unresolved, a standalone recipient gives an entry from its own data, one of an item gives
    // null.
    if (!Resolve() && !item_) {
      return std::make_shared<AddressEntryImpl>(Data().name, Data().address, "SMTP");
    }
    if (!Data().resolved) return nullptr;
    return std::make_shared<AddressEntryImpl>(Data().name, Data().address, "SMTP");
  }

 private:
  // Looked up anew on each call, because adding or removing recipients can move or shorten the
  // list; don't keep the reference across such a change.
  RecipientData& Data() {
    if (!item_) return own_;
    auto& list = CoreOf(*item_).PartsData().recipients;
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
    // Callers count from 1: of three recipients, 1 to 3 are accepted and become positions 0 to 2.
    if (index < 1 || index > Count())
      throw Error("no recipient " + std::to_string(index) + " (there are " +
                  std::to_string(Count()) + ")");
    return std::make_shared<RecipientImpl>(item_, static_cast<size_t>(index - 1));
  }
  RecipientPtr Add(std::string_view name) override {
    std::string text = Trim(name);
    if (text.empty()) throw Error("a recipient needs a name or an address");
    ParsedAddress parsed = ParseAddress(text);
    // The text is only parsed here; the contacts are searched once Resolve runs.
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
    // Resolve stands left of && so that it runs for every recipient, even after one has failed. An
    // empty list gives true.
    for (long i = 1; i <= Count(); ++i) all = Item(i)->Resolve() && all;
    return all;
  }

 private:
  std::vector<RecipientData>& List() { return CoreOf(*item_).PartsData().recipients; }
  ItemPtr item_;
};

}  // namespace

RecipientsPtr MakeRecipients(ItemPtr item) {
  return std::make_shared<RecipientsImpl>(std::move(item));
}

RecipientPtr MakeRecipient(RecipientData data) {
  return std::make_shared<RecipientImpl>(std::move(data));
}

}  // namespace quillora::pim::detail

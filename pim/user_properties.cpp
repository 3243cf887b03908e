// The user-defined properties of an item and the description of the form that shows it.
#include "common/text.h"
#include "pim/objects_internal.h"

namespace quillora::pim::detail {
namespace {

// A user property lives as an entry in a list in its item's parts data. The collection and the
// property objects it hands out keep no copy of that entry: each holds the item, a property object
// also a name, and both go to the list on every call. A change made through one object is
// therefore seen by the others. The form description stands apart and works only from the type and
// message class given to it.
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
    // The value is converted to the kind of the property's declared type, which an assignment
    // never changes.
    p.value = ConvertValue(value, KindOfUserType(p.type));
  }

 private:
  UserPropData& Data() {
    // Looked up afresh on each call because Add and Remove can move the list's elements, so a kept
    // reference could dangle.
    for (auto& p : CoreOf(*item_).PartsData().user_props) {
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
    // Indexes count from 1: with three properties, 3 reads List()[2], while 0 and 4 throw.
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
    // An existing property, matched without regard to case, is returned as it is: the type asked
    // for is neither checked nor applied, and no folder field is added.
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
    auto& data = CoreOf(*item_).PartsData();
    // An item without a folder id gets the property in its own list only.
    if (add_to_folder_fields && data.folder_id)
      CoreOf(*item_).GetStore()->AddFolderField(*data.folder_id, n, type);
    return std::make_shared<UserPropertyImpl>(item_, n);
  }
  void Remove(long index) override {
    if (index < 1 || index > Count()) throw Error("no user property " + std::to_string(index));
    // Later properties move down by one, so a loop that removes several should run from Count to
    // 1.
    List().erase(List().begin() + (index - 1));
  }

 private:
  std::vector<UserPropData>& List() { return CoreOf(*item_).PartsData().user_props; }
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
  // True only when something follows the standard class and a dot: with IPM.Note as standard,
  // IPM.Note.Order is custom, but IPM.Note and "IPM.Note." are not.
  bool Custom() const {
    std::string standard = MessageClassOfType(type_);
    return message_class_.size() > standard.size() + 1 &&
           StartsWithNoCase(message_class_, standard + ".");
  }
  std::string CustomName() const {
    // Only the part after the last dot counts: IPM.Note.Sales.Order gives Order.
    return message_class_.substr(message_class_.find_last_of('.') + 1);
  }
  int type_;
  std::string message_class_;
};

}  // namespace

UserPropertiesPtr MakeUserProperties(ItemPtr item) {
  return std::make_shared<UserPropertiesImpl>(std::move(item));
}

FormDescriptionPtr MakeFormDescription(int type, std::string message_class) {
  return std::make_shared<FormDescriptionImpl>(type, std::move(message_class));
}

}  // namespace quillora::pim::detail

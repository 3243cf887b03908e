// Reading the long texts an item keeps packed.
#include "pim/item_data.h"

#include "pim/stored_message.h"

namespace quillora::pim {

// Gives access to an item's compressed texts: one at a time with the packed form left in place,
// all at once by moving them into fields, or by size alone.
std::optional<std::string> PackedFieldText(const ItemData& item, std::string_view name) {
  auto it = item.packed_fields.find(name);
  if (it == item.packed_fields.end()) return std::nullopt;
  return UnpackText(it->second);
}

void UnpackFields(ItemData& item) {
  while (!item.packed_fields.empty()) {
    auto it = item.packed_fields.begin();
    // The packed form is erased only after its text is stored, so a throw leaves that name packed.
    item.fields[it->first] = Value(UnpackText(it->second));
    item.packed_fields.erase(it);
  }
}

size_t FieldTextSize(const ItemData& item, std::string_view name) {
  auto packed = item.packed_fields.find(name);
  if (packed != item.packed_fields.end()) return PackedTextSize(packed->second);
  auto it = item.fields.find(name);
  return it != item.fields.end() && it->second.IsText() ? it->second.ToText().size() : 0;
}

}  // namespace quillora::pim

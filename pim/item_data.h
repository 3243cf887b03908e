// One item as the store keeps it, with its parts: plain data, shared by the store, the object
// model and the mail codec module (which must not see the store's database).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

/// Comparison of names without regard to ASCII case, for maps of property names.
struct NoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct UserPropData {
  std::string name;
  int type = olText;
  Value value;
};

struct RecipientData {
  std::string name;
  std::string address;
  int type = olTo;
  bool resolved = false;
};

struct AttachmentData {
  std::int64_t rowid = 0;  // 0: not yet stored
  std::string file_name;
  std::string display_name;
  std::string path;  // by reference
  int type = olByValue;
  long position = 0;
  std::int64_t size = 0;
  std::optional<std::string> data;  // loaded on demand for stored attachments
};

/// One item as the store keeps it.
struct ItemData {
  std::int64_t id = 0;  // 0: never stored
  std::string entry_id;
  bool saved = false;  // EntryID is shown once the item has been saved into a folder
  std::optional<std::int64_t> folder_id;
  int item_type = olMailItem;
  std::map<std::string, Value, NoCaseLess> fields;
  /// The long texts of a stored item (Body, HTMLBody) as the store keeps them, compressed, by
  /// property name: read with the item, unpacked only when asked for (PackedFieldText,
  /// UnpackFields) and saved back as they are when unchanged. A name is in fields or here,
  /// never in both; setting a field removes its packed form.
  std::map<std::string, std::string, NoCaseLess> packed_fields;
  std::vector<UserPropData> user_props;
  std::vector<RecipientData> recipients;
  std::vector<AttachmentData> attachments;
  bool attachments_changed = false;
  std::string raw;  // the message as received, when it came by mail
  /// raw packed ahead by PackByPosition (its cuts name attachments by their position in
  /// attachments); when absent, SaveItem packs raw itself.
  std::optional<std::pair<std::string, std::string>> raw_packed;  // blob, packing
  /// For one occurrence of a recurring appointment: the series item's data with the start and
  /// end of that occurrence. Such an item is read, not saved, moved or deleted on its own.
  bool occurrence = false;
};

/// The text of a field kept packed, unpacked for the caller and left packed in the item;
/// nullopt when the item does not keep that field packed. Error when the packed text is damaged.
std::optional<std::string> PackedFieldText(const ItemData& item, std::string_view name);
/// Unpacks every packed field into the item's fields, for code that reads fields directly.
/// Error when a packed text is damaged (the fields unpacked so far stay unpacked).
void UnpackFields(ItemData& item);
/// The size in bytes of a field's text, packed or not, without unpacking it; 0 when absent.
size_t FieldTextSize(const ItemData& item, std::string_view name);

}  // namespace quillora::pim

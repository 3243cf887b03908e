// Pieces of the local object model that the client's delivery, transport and file formats use.
#pragma once

#include <memory>

#include "pim/outlook_model.h"
#include "pim/store.h"

namespace quillora::pim {

/// What every local item object gives access to besides its Outlook members.
class ItemCore {
 public:
  virtual ~ItemCore() = default;
  /// The item's data whole, its long texts unpacked into its fields.
  virtual ItemData& Data() = 0;
  /// The item's data with its long texts left packed: for code that works with its recipients,
  /// attachments, properties or place, and not with its texts.
  virtual ItemData& PartsData() = 0;
  virtual const std::shared_ptr<Store>& GetStore() = 0;
  /// Bytes of an attachment, loaded from the store when needed.
  virtual std::string AttachmentBytes(size_t index) = 0;
};

/// The local core of an item; Error when the item is not one of the local client's.
ItemCore& CoreOf(Item& item);
/// The store behind an Application made by OpenApplication; Error otherwise.
std::shared_ptr<Store> StoreOf(Application& app);
/// An object for stored or new item data.
ItemPtr MakeItemObject(const std::shared_ptr<Store>& store, ItemData data);
ItemPtr LoadItemObject(const std::shared_ptr<Store>& store, std::int64_t id);
FolderPtr MakeFolderObject(const std::shared_ptr<Store>& store, std::int64_t id);
/// The title of an item's window: its subject ("Untitled" when it has none), " - ", and its
/// form's name ("Message", "Appointment", ...).
std::string InspectorCaption(Item& item);
/// The name of the session's user: setting "General"/"FullName", else the login name.
std::string CurrentUserName();
/// Writes an item in a save format (OlSaveAsType) to a host path; Error when it cannot.
void WriteItemFile(Item& item, const std::string& host_path, int format);
/// Writes an item as an Outlook message file (.msg); Error when it cannot be written.
void WriteMsgFile(Item& item, const std::string& host_path);
/// The item as plain text, as SaveAs in text format writes it.
std::string ItemText(Item& item);

}  // namespace quillora::pim

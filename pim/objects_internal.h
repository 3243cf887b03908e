// Declarations the files of the local object model share; not for use outside pim/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/dates.h"
#include "pim/objects.h"

namespace quillora::pim::detail {

using StorePtr = std::shared_ptr<Store>;

/// The store, checked to be open.
Store& Open(const StorePtr& store);
/// Outlook's object class (OlObjectClass) of an item type.
int ClassOfType(int type);
const char* MessageClassOfType(int type);
/// The name of the standard form of an item type ("Message", "Appointment", ...).
const char* FormNameOfType(int type);
/// The subject without leading reply and forward prefixes.
std::string TopicOf(std::string_view subject);

struct ParsedAddress {
  std::string name;
  std::string address;
};

bool WellFormedAddress(std::string_view a);
/// "Ann <ann@x.org>", "ann@x.org" or a bare name.
ParsedAddress ParseAddress(std::string_view text);
Date RoundUpToHalfHour(Date now);

// Windows (object_windows.cpp).
ExplorerPtr MakeExplorer(StorePtr store, std::int64_t window, std::int64_t folder, int mode);
InspectorPtr MakeInspector(StorePtr store, std::int64_t window, ItemPtr item);
/// The name the client's desktop draws window (a row of the store's windows) under.
std::string DesktopWindowName(std::int64_t window);
/// The file naming the process that draws the windows of the store at store_path.
std::string DesktopProcessFile(const std::string& store_path);

// Recipients (recipients.cpp).
/// Looks a name or address up in the default Contacts folder: true and the contact's name and
/// address when one matches.
bool ResolveRecipient(Store& store, RecipientData& r);
RecipientsPtr MakeRecipients(ItemPtr item);
/// A recipient on its own (the current user).
RecipientPtr MakeRecipient(RecipientData data);

// Attachments (item_attachments.cpp).
AttachmentsPtr MakeAttachments(ItemPtr item);

// User properties and form descriptions (user_properties.cpp).
UserPropertiesPtr MakeUserProperties(ItemPtr item);
FormDescriptionPtr MakeFormDescription(int type, std::string message_class);

// Items (items.cpp).
ItemPtr ItemObject(const StorePtr& store, ItemData data);
/// Fresh data for a new item of a type, with Outlook's defaults.
ItemData NewItemData(int type);
/// Where an item made by Items.Add goes when saved.
void SetTargetFolder(const ItemPtr& item, std::int64_t folder);

// The items of a folder (item_collection.cpp).
ItemsPtr MakeItems(StorePtr store, std::int64_t folder);
/// The entry ID of one occurrence of a series: the series' entry ID, "-", its start as
/// iCalendar writes it ("...-20261224T090000").
std::string OccurrenceEntryId(std::string_view series_entry_id, Date start);
/// One occurrence of the series with that item id, with its start and end.
ItemPtr OccurrenceObject(const StorePtr& store, std::int64_t id, Date start, Date end);
/// The occurrence an occurrence entry ID names, or nullptr when it names none.
ItemPtr OccurrenceFromEntryId(const StorePtr& store, std::string_view entry_id);

// Folders (folders.cpp).
FolderPtr FolderObject(const StorePtr& store, std::int64_t id);
/// The subfolders of a folder, or the top-level folders when parent is 0.
FoldersPtr MakeFolders(StorePtr store, std::int64_t parent);

/// The store behind a namespace of this object model; nullptr for any other namespace.
StorePtr StoreOfNameSpace(NameSpace& ns);

}  // namespace quillora::pim::detail

// The mail/PIM client's object model: Application, NameSpace, folders, items and their parts.
//
// The classes are abstract and shaped like Outlook's own automation objects, members and
// numbers, so that code driving the client reads like code driving Outlook, and an adapter to a
// real Outlook could implement the same interface. OpenApplication gives the local client, whose
// state lives in one SQLite database per profile under QUILLORA_HOME and is shared by every
// process that opens the same profile.
//
// Errors: every member that reads or changes the client may throw pim::Error when it cannot be
// carried out (the store cannot be read or written, the session was logged off, the item no
// longer exists, a position is out of range, a filter names an unknown property, a property is
// not supported by that item class). The message is one line that says what failed. Look-ups
// that merely find nothing (an entry ID that names no item, a folder name that is not there, a
// Find without a match, no active window) give nullptr instead. pim::Try runs one step and turns
// an Error into false, for callers that run their steps with errors ignored.
//
// Property getters of an item read the item as it was when it was fetched (or last saved);
// setters change the object in memory and Save() stores the changes. Collections (Items,
// Folders) read the store afresh on every call, so counts and windows changed by other
// processes are seen at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/value.h"

namespace quillora::pim {

/// A client operation that could not be carried out; what() is one line naming what failed.
/// The store's database failures are of this kind too.
using Error = quillora::Error;

/// Runs one step; false when it threw pim::Error (the error is dropped, as "errors ignored"
/// asks), true otherwise.
template <class F>
bool Try(F&& step) {
  try {
    step();
    return true;
  } catch (const Error&) {
    return false;
  }
}

/// The object as a T (an item as a MailItem, say); null when it is none, or null itself.
template <class T>
std::shared_ptr<T> As(const std::shared_ptr<Object>& object) {
  return std::dynamic_pointer_cast<T>(object);
}

// ---- Outlook's numbers ----------------------------------------------------------------------

enum OlItemType : int {
  olMailItem = 0,
  olAppointmentItem = 1,
  olContactItem = 2,
  olTaskItem = 3,
  olJournalItem = 4,
  olNoteItem = 5,
  olPostItem = 6,
};

enum OlDefaultFolders : int {
  olFolderDeletedItems = 3,
  olFolderOutbox = 4,
  olFolderSentMail = 5,
  olFolderInbox = 6,
  olFolderCalendar = 9,
  olFolderContacts = 10,
  olFolderJournal = 11,
  olFolderNotes = 12,
  olFolderTasks = 13,
  olFolderDrafts = 16,
};

/// Values of the Class property.
enum OlObjectClass : int {
  olApplication = 0,
  olNamespace = 1,
  olFolder = 2,
  olRecipient = 4,
  olAttachment = 5,
  olAddressEntry = 8,
  olFolders = 15,
  olItems = 16,
  olRecipients = 17,
  olAttachments = 18,
  olAppointment = 26,
  olExplorer = 34,
  olInspector = 35,
  olFormDescription = 37,
  olUserProperties = 38,
  olUserProperty = 39,
  olContact = 40,
  olJournal = 42,
  olMail = 43,
  olNote = 44,
  olPost = 45,
  olTask = 48,
};

enum OlAttachmentType : int {
  olByValue = 1,
  olByReference = 4,
  olEmbeddeditem = 5,
};

enum OlImportance : int {
  olImportanceLow = 0,
  olImportanceNormal = 1,
  olImportanceHigh = 2,
};

enum OlSaveAsType : int {
  olTXT = 0,
  olRTF = 1,
  olTemplate = 2,
  olMSG = 3,
  olDoc = 4,
  olHTML = 5,
  olVCard = 6,
  olVCal = 7,
};

enum OlFlagStatus : int {
  olNoFlag = 0,
  olFlagComplete = 1,
  olFlagMarked = 2,
};

enum OlTaskStatus : int {
  olTaskNotStarted = 0,
  olTaskInProgress = 1,
  olTaskComplete = 2,
  olTaskWaiting = 3,
  olTaskDeferred = 4,
};

enum OlMailRecipientType : int {
  olOriginator = 0,
  olTo = 1,
  olCC = 2,
  olBCC = 3,
};

/// Save modes of Close.
enum OlInspectorClose : int {
  olSave = 0,
  olDiscard = 1,
  olPromptForSave = 2,
};

/// Display modes of GetExplorer.
enum OlFolderDisplayMode : int {
  olFolderDisplayNormal = 0,
  olFolderDisplayFolderOnly = 1,
  olFolderDisplayNoNavigation = 2,
};

enum OlUserPropertyType : int {
  olText = 1,
  olNumber = 3,
  olDateTime = 5,
  olYesNo = 6,
  olDuration = 7,
  olKeywords = 11,
  olPercent = 12,
  olCurrency = 14,
};

// ---- the objects ------------------------------------------------------------------------------

class Application;
class NameSpace;
class MAPIFolder;
class Folders;
class Items;
class Item;
class MailItem;
class Recipients;
class Recipient;
class AddressEntry;
class Attachments;
class Attachment;
class UserProperties;
class UserProperty;
class FormDescription;
class Explorer;
class Inspector;

using ApplicationPtr = std::shared_ptr<Application>;
using NameSpacePtr = std::shared_ptr<NameSpace>;
using FolderPtr = std::shared_ptr<MAPIFolder>;
using FoldersPtr = std::shared_ptr<Folders>;
using ItemsPtr = std::shared_ptr<Items>;
using ItemPtr = std::shared_ptr<Item>;
using RecipientsPtr = std::shared_ptr<Recipients>;
using RecipientPtr = std::shared_ptr<Recipient>;
using AttachmentsPtr = std::shared_ptr<Attachments>;
using AttachmentPtr = std::shared_ptr<Attachment>;
using UserPropertiesPtr = std::shared_ptr<UserProperties>;
using UserPropertyPtr = std::shared_ptr<UserProperty>;
using ExplorerPtr = std::shared_ptr<Explorer>;
using InspectorPtr = std::shared_ptr<Inspector>;

/// The client program. ClassName "Application", Class 0.
class Application : public Object {
 public:
  /// The client's version text ("9.0.0.2711"); set for a profile with SetClientVersion.
  virtual std::string Version() = 0;
  /// The namespace of that type; only "MAPI" is known (Error otherwise).
  virtual NameSpacePtr GetNamespace(std::string_view type = "MAPI") = 0;
  /// A new, unsaved item of that type; it goes to its type's default folder when saved (mail
  /// to Drafts), and its EntryID is "" until then.
  virtual ItemPtr CreateItem(int item_type) = 0;
  /// The most recently opened explorer window that is still open, or nullptr.
  virtual ExplorerPtr ActiveExplorer() = 0;
  /// The most recently opened item window that is still open, or nullptr.
  virtual InspectorPtr ActiveInspector() = 0;
  /// Every open explorer window / item window, the active one first.
  virtual std::vector<ExplorerPtr> Explorers() = 0;
  virtual std::vector<InspectorPtr> Inspectors() = 0;
  /// Closes every window of the client.
  virtual void Quit() = 0;
  /// The process token (platform ProcessToken) of the program that draws the client's windows
  /// on the desktop ("qlmail desktop"), "" when none runs for this profile.
  virtual std::string DesktopProcess() { return ""; }
  virtual int Class() { return olApplication; }
};

/// The "MAPI" namespace: the stores and their folders. ClassName "NameSpace", Class 1; used as
/// text it reads as the current user's name (empty only when there is no usable session).
class NameSpace : public Object {
 public:
  /// Opens the session (all arguments may be left out: the default profile).
  virtual void Logon(std::string_view profile = "", std::string_view password = "",
                     bool show_dialog = false, bool new_session = false) = 0;
  /// Ends the session: every later call on this namespace and on objects reached through it
  /// throws Error.
  virtual void Logoff() = 0;
  /// The standard folder of that number (OlDefaultFolders) in the default store; Error for a
  /// number that names none.
  virtual FolderPtr GetDefaultFolder(int folder_type) = 0;
  /// The folder with that entry ID, or nullptr when there is none.
  virtual FolderPtr GetFolderFromID(std::string_view entry_id) = 0;
  /// The item with that entry ID in any folder of any store, or nullptr when there is none.
  virtual ItemPtr GetItemFromID(std::string_view entry_id) = 0;
  /// The root folders, one per store, default store first.
  virtual FoldersPtr Folders() = 0;
  /// The user of the session; its Name is setting "General"/"FullName", else the login name.
  virtual RecipientPtr CurrentUser() = 0;
  /// The session object: this namespace itself.
  virtual NameSpacePtr Session() = 0;
  virtual int Class() { return olNamespace; }
};

/// A folder. ClassName "MAPIFolder", Class 2; used as text it reads as its Name.
class MAPIFolder : public Object {
 public:
  virtual std::string Name() = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual std::string EntryID() = 0;
  /// Entry ID of the store that holds the folder.
  virtual std::string StoreID() = 0;
  virtual ItemsPtr Items() = 0;
  virtual FoldersPtr Folders() = 0;
  /// The parent folder; nullptr for the root folder of a store.
  virtual FolderPtr Parent() = 0;
  /// OlItemType of the items the folder is made for.
  virtual int DefaultItemType() = 0;
  /// "IPM.Note", "IPM.Appointment", "IPM.Contact", "IPM.Task", "IPM.Activity", "IPM.StickyNote",
  /// "IPM.Post", by DefaultItemType.
  virtual std::string DefaultMessageClass() = 0;
  /// A new explorer window on the folder, not yet shown (Display shows it); display_mode is an
  /// OlFolderDisplayMode.
  virtual ExplorerPtr GetExplorer(int display_mode = olFolderDisplayNormal) = 0;
  /// Opens an explorer on the folder and shows it.
  virtual void Display() = 0;
  /// Removes the folder with its items and subfolders (into Deleted Items, as Outlook does).
  virtual void Delete() = 0;
  virtual int Class() { return olFolder; }
};

/// The subfolders of a folder, or the stores' root folders.
class Folders {
 public:
  virtual ~Folders() = default;
  virtual long Count() = 0;
  /// The folder at a 1-based position, in the order the folders were made; Error out of range.
  virtual FolderPtr Item(long index) = 0;
  /// The subfolder of that name, compared without regard to case; nullptr when there is none.
  virtual FolderPtr Item(std::string_view name) = 0;
  /// Makes a subfolder; folder_type is an OlDefaultFolders number giving its kind (6 mail,
  /// 9 calendar, 10 contacts, 11 journal, 12 notes, 13 tasks), -1 for the parent's kind. Error
  /// when a subfolder of that name exists already or the name is empty.
  virtual FolderPtr Add(std::string_view name, int folder_type = -1) = 0;
  /// Deletes the folder at a 1-based position.
  virtual void Remove(long index) = 0;
  virtual int Class() { return olFolders; }
};

/// The items of a folder, in the order they were added, or a restricted and sorted view of them.
/// Positions are 1-based. A view made by Restrict reads the store afresh on every call.
class Items {
 public:
  virtual ~Items() = default;
  /// Number of items; as cheap for 100,000 items as for 10.
  virtual long Count() = 0;
  /// The item at a 1-based position; Error out of range.
  virtual ItemPtr Item(long index) = 0;
  /// The first item whose Subject equals the text (without regard to case); nullptr when none.
  virtual ItemPtr Item(std::string_view subject) = 0;
  virtual ItemPtr GetFirst() = 0;  // nullptr when empty
  virtual ItemPtr GetLast() = 0;   // nullptr when empty
  /// The item after / before the last one GetFirst, GetLast, GetNext or GetPrevious gave;
  /// nullptr at the end.
  virtual ItemPtr GetNext() = 0;
  virtual ItemPtr GetPrevious() = 0;
  /// The items that match a filter in Outlook's filter language ("[Start] >= \"1/5/99\" and
  /// [Status] <> 2"), in this view's order; Error for a filter that cannot be read or that
  /// names an unknown property.
  virtual ItemsPtr Restrict(std::string_view filter) = 0;
  /// The first item in this view's order that matches the filter, or nullptr; FindNext gives
  /// the following matches. Error as for Restrict.
  virtual ItemPtr Find(std::string_view filter) = 0;
  virtual ItemPtr FindNext() = 0;
  /// Orders this view by a property ("[Start]" or "Start"), ascending unless descending.
  virtual void Sort(std::string_view property, bool descending = false) = 0;
  /// A new item of the folder's kind (or of that OlItemType), unsaved, that is saved into this
  /// folder.
  virtual ItemPtr Add(int item_type = -1) = 0;
  /// Deletes the item at a 1-based position.
  virtual void Remove(long index) = 0;
  /// Whether a restricted view of a calendar shows each occurrence of a recurring appointment
  /// in place of the series (false by default). Each occurrence is an AppointmentItem with that
  /// occurrence's Start and End and an entry ID of its own; it cannot be saved, moved or deleted
  /// on its own (Error): the series is changed instead.
  virtual bool IncludeRecurrences() = 0;
  virtual void SetIncludeRecurrences(bool include) = 0;
  virtual int Class() { return olItems; }
};

/// An address as the client resolved it. Type is "SMTP" for mail addresses.
class AddressEntry : public Object {
 public:
  virtual std::string Name() = 0;
  virtual std::string Address() = 0;
  virtual std::string Type() = 0;
  virtual int Class() { return olAddressEntry; }
};
using AddressEntryPtr = std::shared_ptr<AddressEntry>;

/// One recipient of an item. ClassName "Recipient"; used as text it reads as its Name.
class Recipient : public Object {
 public:
  virtual std::string Name() = 0;
  /// The mail address; "" until resolved when it was added by a name.
  virtual std::string Address() = 0;
  /// OlMailRecipientType (1 To, 2 Cc, 3 Bcc); journal and task recipients are 1.
  virtual int Type() = 0;
  virtual void SetType(int type) = 0;
  /// Resolves against the Contacts folder (full name, file-as name or e-mail address, without
  /// regard to case), else as a well-formed address ("Ann <ann@example.com>", "ann@example.com");
  /// false when it does not resolve.
  virtual bool Resolve() = 0;
  virtual bool Resolved() = 0;
  /// The entry the recipient resolved to; resolves first; nullptr when it does not resolve.
  virtual AddressEntryPtr AddressEntry() = 0;
  virtual int Class() { return olRecipient; }
};

class Recipients {
 public:
  virtual ~Recipients() = default;
  virtual long Count() = 0;
  /// The recipient at a 1-based position; Error out of range.
  virtual RecipientPtr Item(long index) = 0;
  /// Adds a recipient by name or address (type To); the item must be saved to keep it.
  virtual RecipientPtr Add(std::string_view name) = 0;
  virtual void Remove(long index) = 0;
  /// Resolves every recipient; true when all resolved.
  virtual bool ResolveAll() = 0;
  virtual int Class() { return olRecipients; }
};

/// A file or item attached to an item. ClassName "Attachment"; used as text its DisplayName.
class Attachment : public Object {
 public:
  /// The file name: a plain name, never with a folder part.
  virtual std::string FileName() = 0;
  virtual std::string DisplayName() = 0;
  /// For attachments by reference, the path they point at; "" otherwise.
  virtual std::string PathName() = 0;
  /// OlAttachmentType.
  virtual int Type() = 0;
  /// The character position in the body where the attachment was placed (0: none).
  virtual long Position() = 0;
  /// 1-based position in the item's Attachments.
  virtual long Index() = 0;
  /// Writes the attachment's contents to a file (Windows-style or host path), replacing it;
  /// Error when it cannot be written.
  virtual void SaveAsFile(std::string_view path) = 0;
  /// The contents in bytes.
  virtual std::string Data() = 0;
  virtual void Delete() = 0;
  virtual int Class() { return olAttachment; }
};

class Attachments {
 public:
  virtual ~Attachments() = default;
  virtual long Count() = 0;
  virtual AttachmentPtr Item(long index) = 0;
  /// Attaches a file by value (its contents are copied in) or by reference (its path is kept),
  /// at a character position of the body (65535 and anything past the end: at the end), under
  /// a display name ("" the file's name). Error when a file to copy cannot be read.
  virtual AttachmentPtr Add(std::string_view path, int type = olByValue, long position = 0,
                            std::string_view display_name = "") = 0;
  /// Attaches an item: by value as a copy of the item (a ".msg"-like embedded item, file name
  /// its subject), by reference as a link to its entry ID.
  virtual AttachmentPtr Add(const ItemPtr& item, int type = olByValue, long position = 0,
                            std::string_view display_name = "") = 0;
  virtual void Remove(long index) = 0;
  virtual int Class() { return olAttachments; }
};

/// A named, typed property added to an item. ClassName "UserProperty".
class UserProperty : public Object {
 public:
  virtual std::string Name() = 0;
  /// OlUserPropertyType.
  virtual int Type() = 0;
  /// Text for olText and olKeywords, a number for olNumber, olPercent, olCurrency, olDuration,
  /// a date for olDateTime (NoDate when unset), a Boolean for olYesNo.
  virtual Value GetValue() = 0;
  /// Converts the value to the property's type; Error when it cannot be converted.
  virtual void SetValue(const Value& value) = 0;
  virtual int Class() { return olUserProperty; }
};

class UserProperties {
 public:
  virtual ~UserProperties() = default;
  virtual long Count() = 0;
  virtual UserPropertyPtr Item(long index) = 0;
  /// The property of that name (without regard to case), or nullptr.
  virtual UserPropertyPtr Find(std::string_view name) = 0;
  /// Adds a property with its type's empty value; add_to_folder_fields makes the name known to
  /// the folder's filters. Gives the existing property when the name is there already.
  virtual UserPropertyPtr Add(std::string_view name, int type,
                              bool add_to_folder_fields = true) = 0;
  virtual void Remove(long index) = 0;
  virtual int Class() { return olUserProperties; }
};

/// The form an item is shown with. Standard forms have an empty DisplayName and OneOff false.
/// Used as text it reads as its Name.
class FormDescription : public Object {
 public:
  virtual std::string Name() = 0;
  virtual std::string DisplayName() = 0;
  virtual std::string Category() = 0;
  virtual std::string Template() = 0;
  virtual std::string MessageClass() = 0;
  virtual bool OneOff() = 0;
  virtual int Class() { return olFormDescription; }
};
using FormDescriptionPtr = std::shared_ptr<FormDescription>;

/// What every item class has. ClassName is the item class ("MailItem", ...); used as text an
/// item reads as its Subject. Dates are Automation dates; NoDate() where Outlook has none.
class Item : public Object {
 public:
  /// OlObjectClass of the item (43 mail, 26 appointment, 40 contact, 48 task, 42 journal,
  /// 44 note, 45 post).
  virtual int Class() = 0;
  /// "" while the item has never been saved.
  virtual std::string EntryID() = 0;
  virtual std::string Subject() = 0;
  virtual void SetSubject(std::string_view subject) = 0;
  virtual std::string Body() = 0;
  virtual void SetBody(std::string_view body) = 0;
  /// Categories separated by ", ".
  virtual std::string Categories() = 0;
  virtual void SetCategories(std::string_view categories) = 0;
  /// OlImportance.
  virtual int Importance() = 0;
  virtual void SetImportance(int importance) = 0;
  /// "IPM.Note" and the others; a custom form's class below it ("IPM.Note.Expense").
  virtual std::string MessageClass() = 0;
  virtual void SetMessageClass(std::string_view message_class) = 0;
  /// The subject without reply and forward prefixes, kept from the first message of a thread.
  virtual std::string ConversationTopic() = 0;
  virtual Date CreationTime() = 0;
  virtual Date LastModificationTime() = 0;
  /// Size in bytes of what the store keeps for the item.
  virtual long Size() = 0;
  /// True when there are no unsaved changes.
  virtual bool Saved() = 0;
  /// The folder that holds the item; nullptr for an item never saved.
  virtual FolderPtr Parent() = 0;
  virtual AttachmentsPtr Attachments() = 0;
  virtual UserPropertiesPtr UserProperties() = 0;
  virtual FormDescriptionPtr FormDescription() = 0;
  /// The recipients (mail, appointment, task, journal); Error for contacts, notes and posts.
  virtual RecipientsPtr Recipients() = 0;

  /// Stores the item (an unsaved item goes to its type's default folder).
  virtual void Save() = 0;
  /// Opens an item window (inspector) on the item, making it the active inspector, and shows
  /// it where a viewer is configured. An unsaved item is kept in the client's hidden drafts
  /// area while its window is open, so that other processes see it.
  virtual void Display(bool modal = false) = 0;
  /// Closes the item's windows with a save mode (OlInspectorClose).
  virtual void Close(int save_mode) = 0;
  /// Moves the item into Deleted Items; an item already there is removed for good.
  virtual void Delete() = 0;
  /// Moves the item into a folder and gives the moved item (this object follows it).
  virtual ItemPtr Move(const FolderPtr& folder) = 0;
  /// A saved copy in the same folder.
  virtual ItemPtr Copy() = 0;
  /// Writes the item to a file in a save format (OlSaveAsType): 0 text, 1 RTF, 3 message file,
  /// 6 vCard (contacts), 7 vCalendar (appointments); Error for a format the item cannot take
  /// or a file that cannot be written.
  virtual void SaveAs(std::string_view path, int format = olMSG) = 0;
  /// Prints the item (hands its text to the configured printer command).
  virtual void PrintOut() = 0;
  /// An inspector on the item, not yet shown.
  virtual InspectorPtr GetInspector() = 0;

  /// Any property by its Outlook name ("Subject", "Start", "EMail1Address", a user property's
  /// name); Error for a name the item does not have.
  virtual Value GetProperty(std::string_view name) = 0;
  /// Sets a property by name, converting the value; Error for an unknown or read-only name.
  virtual void SetProperty(std::string_view name, const Value& value) = 0;
};

/// The name of the item's first recipient; nullopt when there is no item, it has no recipients,
/// or they cannot be read.
inline std::optional<std::string> FirstRecipientName(const ItemPtr& item) {
  std::optional<std::string> name;
  if (!item) return name;
  Try([&] {
    RecipientsPtr recipients = item->Recipients();
    if (recipients && recipients->Count() > 0) name = recipients->Item(1)->Name();
  });
  return name;
}

/// Mail. ClassName "MailItem", Class 43, MessageClass "IPM.Note".
class MailItem : public Item {
 public:
  virtual std::string SenderName() = 0;
  virtual std::string SenderEmailAddress() = 0;
  /// Recipients' names of each type joined by "; ".
  virtual std::string To() = 0;
  virtual void SetTo(std::string_view to) = 0;
  virtual std::string CC() = 0;
  virtual void SetCC(std::string_view cc) = 0;
  virtual std::string BCC() = 0;
  virtual void SetBCC(std::string_view bcc) = 0;
  virtual std::string HTMLBody() = 0;
  virtual void SetHTMLBody(std::string_view html) = 0;
  /// NoDate for mail that was never received / sent.
  virtual Date ReceivedTime() = 0;
  virtual Date SentOn() = 0;
  virtual bool Sent() = 0;
  virtual bool UnRead() = 0;
  virtual void SetUnRead(bool unread) = 0;
  /// OlFlagStatus.
  virtual int FlagStatus() = 0;
  virtual void SetFlagStatus(int status) = 0;
  virtual std::string FlagRequest() = 0;
  virtual void SetFlagRequest(std::string_view request) = 0;
  virtual Date FlagDueBy() = 0;
  virtual void SetFlagDueBy(Date due) = 0;
  virtual bool ReminderSet() = 0;
  virtual void SetReminderSet(bool set) = 0;
  virtual Date ReminderTime() = 0;
  virtual void SetReminderTime(Date time) = 0;
  /// Saves the mail into the Outbox; the transport submits it and moves it to Sent Items. Error
  /// when it has no recipient or a recipient does not resolve (the mail is left unsent).
  virtual void Send() = 0;
  /// A new, unsaved reply: Subject "RE: " + subject, To the sender, the original quoted in the
  /// body. ReplyAll adds the other To and Cc recipients, except the current user.
  virtual std::shared_ptr<MailItem> Reply() = 0;
  virtual std::shared_ptr<MailItem> ReplyAll() = 0;
  /// A new, unsaved forward: Subject "FW: " + subject, no recipients, the original quoted and
  /// its attachments copied.
  virtual std::shared_ptr<MailItem> Forward() = 0;
};
using MailItemPtr = std::shared_ptr<MailItem>;

/// Calendar entry. ClassName "AppointmentItem", Class 26, MessageClass "IPM.Appointment".
class AppointmentItem : public Item {
 public:
  virtual Date Start() = 0;
  virtual void SetStart(Date start) = 0;  // keeps Duration: End moves with it
  virtual Date End() = 0;
  virtual void SetEnd(Date end) = 0;
  /// Minutes.
  virtual long Duration() = 0;
  virtual void SetDuration(long minutes) = 0;
  virtual std::string Location() = 0;
  virtual void SetLocation(std::string_view location) = 0;
  virtual bool AllDayEvent() = 0;
  virtual void SetAllDayEvent(bool all_day) = 0;
  virtual bool ReminderSet() = 0;
  virtual void SetReminderSet(bool set) = 0;
  virtual long ReminderMinutesBeforeStart() = 0;
  virtual void SetReminderMinutesBeforeStart(long minutes) = 0;
  virtual std::string Organizer() = 0;
  /// True for a series, which recurs by its "RecurrenceRule" property (an iCalendar RRULE
  /// value), and for each of its occurrences.
  virtual bool IsRecurring() = 0;
  /// Sends the meeting request to the recipients (through the Outbox).
  virtual void Send() = 0;
};
using AppointmentItemPtr = std::shared_ptr<AppointmentItem>;

/// Contact. ClassName "ContactItem", Class 40, MessageClass "IPM.Contact". Subject is FullName.
class ContactItem : public Item {
 public:
  virtual std::string FullName() = 0;
  virtual void SetFullName(std::string_view name) = 0;  // also splits First/LastName
  virtual std::string FirstName() = 0;
  virtual void SetFirstName(std::string_view name) = 0;
  virtual std::string LastName() = 0;
  virtual void SetLastName(std::string_view name) = 0;
  virtual std::string FileAs() = 0;
  virtual void SetFileAs(std::string_view file_as) = 0;
  virtual std::string CompanyName() = 0;
  virtual void SetCompanyName(std::string_view company) = 0;
  virtual std::string JobTitle() = 0;
  virtual void SetJobTitle(std::string_view title) = 0;
  virtual std::string Email1Address() = 0;
  virtual void SetEmail1Address(std::string_view address) = 0;
  virtual std::string Email1AddressType() = 0;
  virtual void SetEmail1AddressType(std::string_view type) = 0;
  virtual std::string Email1DisplayName() = 0;
  virtual std::string BusinessTelephoneNumber() = 0;
  virtual void SetBusinessTelephoneNumber(std::string_view number) = 0;
  virtual std::string HomeTelephoneNumber() = 0;
  virtual void SetHomeTelephoneNumber(std::string_view number) = 0;
  virtual std::string MobileTelephoneNumber() = 0;
  virtual void SetMobileTelephoneNumber(std::string_view number) = 0;
  virtual std::string BusinessAddressStreet() = 0;
  virtual void SetBusinessAddressStreet(std::string_view street) = 0;
  virtual std::string BusinessAddressCity() = 0;
  virtual void SetBusinessAddressCity(std::string_view city) = 0;
  virtual std::string BusinessAddressState() = 0;
  virtual void SetBusinessAddressState(std::string_view state) = 0;
  virtual std::string BusinessAddressPostalCode() = 0;
  virtual void SetBusinessAddressPostalCode(std::string_view code) = 0;
  virtual std::string BusinessAddressCountry() = 0;
  virtual void SetBusinessAddressCountry(std::string_view country) = 0;
  virtual std::string YomiFirstName() = 0;
  virtual void SetYomiFirstName(std::string_view name) = 0;
};
using ContactItemPtr = std::shared_ptr<ContactItem>;

/// Task. ClassName "TaskItem", Class 48, MessageClass "IPM.Task".
class TaskItem : public Item {
 public:
  virtual Date StartDate() = 0;
  virtual void SetStartDate(Date date) = 0;
  virtual Date DueDate() = 0;
  virtual void SetDueDate(Date date) = 0;
  virtual Date DateCompleted() = 0;
  virtual void SetDateCompleted(Date date) = 0;
  /// OlTaskStatus.
  virtual int Status() = 0;
  virtual void SetStatus(int status) = 0;  // 2 also sets Complete and DateCompleted
  virtual bool Complete() = 0;
  virtual void SetComplete(bool complete) = 0;  // true also sets Status 2 and DateCompleted
  virtual long PercentComplete() = 0;
  virtual void SetPercentComplete(long percent) = 0;
  virtual std::string ContactNames() = 0;
  virtual void SetContactNames(std::string_view names) = 0;
  virtual std::string Owner() = 0;
  virtual void SetOwner(std::string_view owner) = 0;
  virtual bool ReminderSet() = 0;
  virtual void SetReminderSet(bool set) = 0;
  virtual Date ReminderTime() = 0;
  virtual void SetReminderTime(Date time) = 0;
  /// Makes the task an assignment (its recipients become the assignees).
  virtual void Assign() = 0;
  /// Sends the task request to its recipients (through the Outbox).
  virtual void Send() = 0;
};
using TaskItemPtr = std::shared_ptr<TaskItem>;

/// Journal entry. ClassName "JournalItem", Class 42, MessageClass "IPM.Activity".
class JournalItem : public Item {
 public:
  /// The entry type text ("Phone call", "E-Mail Message", "Task", "Note", "Expense", ...).
  virtual std::string Type() = 0;
  virtual void SetType(std::string_view type) = 0;
  virtual Date Start() = 0;
  virtual void SetStart(Date start) = 0;
  virtual Date End() = 0;
  virtual void SetEnd(Date end) = 0;
  /// Minutes.
  virtual long Duration() = 0;
  virtual void SetDuration(long minutes) = 0;
  virtual std::string ContactNames() = 0;
  virtual void SetContactNames(std::string_view names) = 0;
  virtual std::string CompanyName() = 0;
  virtual void SetCompanyName(std::string_view company) = 0;
  /// Starts the entry's timer: Start becomes now when unset; StopTimer sets End and Duration.
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
};
using JournalItemPtr = std::shared_ptr<JournalItem>;

/// Note. ClassName "NoteItem", Class 44, MessageClass "IPM.StickyNote". Its Subject is the
/// first line of its Body.
class NoteItem : public Item {};
using NoteItemPtr = std::shared_ptr<NoteItem>;

/// Post in a folder. ClassName "PostItem", Class 45, MessageClass "IPM.Post".
class PostItem : public Item {
 public:
  virtual std::string SenderName() = 0;
  virtual std::string HTMLBody() = 0;
  virtual void SetHTMLBody(std::string_view html) = 0;
  virtual Date ReceivedTime() = 0;
  virtual Date SentOn() = 0;
  /// Saves the post into its folder (the folder it was created in, else the Inbox) as posted.
  virtual void Post() = 0;
};
using PostItemPtr = std::shared_ptr<PostItem>;

/// A folder window. ClassName "Explorer", Class 34; used as text its Caption.
class Explorer : public Object {
 public:
  /// The folder shown; nullptr once the window is closed.
  virtual FolderPtr CurrentFolder() = 0;
  virtual void SetCurrentFolder(const FolderPtr& folder) = 0;
  /// Folder name + " - Microsoft Outlook".
  virtual std::string Caption() = 0;
  /// Shows the window (opening it when it was made by GetExplorer) and makes it active: an open
  /// window comes to the front.
  virtual void Display() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  /// The name under which the client's desktop draws this window ("qlmail-window-<n>"), ""
  /// while the window is not open.
  virtual std::string DesktopName() { return ""; }
  virtual int Class() { return olExplorer; }
};

/// An item window. ClassName "Inspector", Class 35; used as text its Caption.
class Inspector : public Object {
 public:
  /// The item shown (possibly new and unsaved); nullptr once the window is closed.
  virtual ItemPtr CurrentItem() = 0;
  virtual std::string Caption() = 0;
  virtual void Display() = 0;
  /// Closes the window with a save mode (OlInspectorClose); olPromptForSave saves (there is no
  /// person to ask). A discarded new item is removed.
  virtual void Close(int save_mode) = 0;
  virtual bool IsOpen() = 0;
  /// As Explorer::DesktopName.
  virtual std::string DesktopName() { return ""; }
  virtual int Class() { return olInspector; }
};

// ---- the local client --------------------------------------------------------------------------

/// The local client on a profile's store (QUILLORA_HOME/pim/<profile>.db, made with its
/// default store and standard folders on first use). Error when the store cannot be opened.
ApplicationPtr OpenApplication(std::string_view profile = "Outlook");

class Store;

/// Every folder of the stores under its key, in the order the keys were made; keys are unique
/// without regard to case. Kept compact, so that its cost grows little with the number of
/// folders: the keys end to end in one text, a hash table of their positions, and a folder
/// object made only when a caller asks for that folder (then kept: a key always gives the same
/// object). A folder removed since the index was made still gives an object, whose members fail
/// as those of a removed folder do.
class FolderIndex {
 public:
  /// A key and its folder, as iterating or indexing gives them.
  using Entry = std::pair<std::string, FolderPtr>;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    Iterator(const FolderIndex* index, size_t position) : index_(index), position_(position) {}
    Entry operator*() const { return (*index_)[position_]; }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }
    bool operator!=(const Iterator& other) const { return position_ != other.position_; }

   private:
    const FolderIndex* index_;
    size_t position_;
  };

  FolderIndex() = default;
  /// An index whose folders are made from the local client's store when asked for.
  explicit FolderIndex(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  std::string_view Key(size_t position) const;
  /// The folder at a position (0-based), made on first use.
  FolderPtr Folder(size_t position) const;
  /// The folder's item count as it was read with the index (read from the folder when the index
  /// was made without counts; -1 when that read fails).
  long ItemCount(size_t position) const;
  /// The position of a key, compared without regard to case; nullopt when it is absent.
  std::optional<size_t> Find(std::string_view key) const;
  Entry operator[](size_t position) const { return {std::string(Key(position)), Folder(position)}; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, slots_.size()); }

  /// Makes room for that many folders with keys of that many bytes in all.
  void Reserve(size_t folders, size_t key_bytes);
  /// Adds a folder under head + "." + name, or under name alone when head is nullopt; false
  /// (and nothing added) when that key is present already. A folder of the local store is given
  /// by its id, entry ID and item count; one of any other object model as its object.
  bool Add(std::optional<std::string_view> head, std::string_view name, std::int64_t id,
           std::string_view entry_id, long count, FolderPtr folder = nullptr);

 private:
  struct Slot {
    std::uint32_t key_at = 0, key_size = 0, name_size = 0, entry_size = 0;
    std::int64_t id = 0;
    long count = -1;
    std::size_t hash = 0;
  };
  std::optional<size_t> Find(std::string_view key, std::size_t hash) const;
  void Grow();

  std::shared_ptr<Store> store_;
  std::string keys_;  // each key followed by the folder's entry ID
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> table_;  // position + 1 of the slot, 0 for a free place
  mutable std::vector<FolderPtr> folders_;
};

/// The folder index of the namespace: store roots (except those whose name contains "Public")
/// are keyed by their name; then, in passes over the folders added in the pass before, each
/// subfolder is keyed by its plain name when its parent's name equals today_name (the name of
/// the default store's root), else by parent name + "." + its name. A key already present
/// (compared without regard to case) is skipped and that folder's subfolders are never walked.
/// Folders that cannot be read are left out. With counts, the local client's store reads every
/// folder's item count with the index.
FolderIndex BuildFolderIndex(NameSpace& ns, std::string_view today_name, bool counts = false);

/// Case-insensitive look-up in the index; nullptr when the key is absent.
FolderPtr FindInFolderIndex(const FolderIndex& index, std::string_view key);

/// The item class name for an OlItemType ("MailItem" ...), "" for an unknown number.
std::string ItemClassName(int item_type);
/// The OlItemType for a kind word of qlmail ("mail", "appointment", "contact", "task",
/// "journal", "note", "post"), or nullopt.
std::optional<int> ItemTypeFromKind(std::string_view kind);

}  // namespace quillora::pim

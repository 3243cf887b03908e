// Class QLOutlook: the assistant's connection to the mail/PIM client, grouped by source file.
//
// One instance attaches to the client, logs on to its "MAPI" namespace, finds the nine standard
// folders (each the folder chosen in the settings or the client's default), indexes every folder
// of every store by name, and decides once whether it is valid. It also holds the secretary
// object lent by the program and the item slots that script functions leave their work in. The
// members are defined across one source file per functional area; this header groups them by
// that file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"
#include "engine/engine.h"
#include "outlook/program_state.h"
#include "pim/outlook_model.h"

namespace quillora::outlook {

/// An item count as the client gave it, and whether reading it succeeded. When ok is false
/// the count is the one read before.
struct CountRead {
  std::int32_t count = 0;
  bool ok = true;
};

/// Every folder of the stores with its key, in the order the keys were made; keys are unique
/// without regard to case.
using FolderIndexEntries = pim::FolderIndex;

class QLOutlook {
 public:
  // --- session.cpp --------------------------------------------------------------------------

  /// Attaches to the client and builds the session: namespace, standard folders, Today, the
  /// counts, the folder index and the validity. Every step runs with errors ignored: a step
  /// the client refuses leaves its field empty and the next step runs; the instance is then
  /// not valid when a standard folder is missing. The program's state is borrowed and must
  /// outlive the instance.
  explicit QLOutlook(ProgramState& program);
  ~QLOutlook();
  QLOutlook(const QLOutlook&) = delete;
  QLOutlook& operator=(const QLOutlook&) = delete;

  /// The secretary object lent by the program, or null before it is lent.
  engine::Secretary* Secretary() const { return secretary_; }
  /// Lends the secretary object (borrowed: the program owns it and releases this instance
  /// first). The only value that is not the engine object that C++ lets through is a null
  /// pointer: that put fails, gives false and keeps the object lent before.
  bool SetSecretary(engine::Secretary* secretary);

  /// Whether the session is usable: decided at construction and never changed afterwards.
  bool Valid() const { return valid_flag_; }
  bool Initialized() const { return valid_flag_; }

  /// The standard folders, and the root folder of the default store (Today); null when the
  /// instance is not valid.
  pim::FolderPtr Inbox() const;
  pim::FolderPtr Outbox() const;
  pim::FolderPtr SentMail() const;
  pim::FolderPtr Trash() const;
  pim::FolderPtr Journal() const;
  pim::FolderPtr Notes() const;
  pim::FolderPtr Tasks() const;
  pim::FolderPtr Contacts() const;
  pim::FolderPtr Calendar() const;
  pim::FolderPtr Today() const;

  /// Reads the Inbox's item count and keeps it. When the read fails the count kept before is
  /// given with ok false (the caller then builds a new instance). Not valid: 0, and 0 is kept.
  CountRead InboxCount();
  /// Reads and keeps the Outbox's / Sent Items' item count; -1 (kept too) when the read fails;
  /// 0 when not valid.
  std::int32_t OutboxCount();
  std::int32_t SentMailCount();

  /// The last item of the Inbox / Outbox / Sent Items by their count (read afresh); null when
  /// the folder is empty, the instance is not valid or the item cannot be read.
  pim::ItemPtr LastReceived();
  pim::ItemPtr LastQueued();
  pim::ItemPtr LastSent();
  /// The last item of the Contacts folder; null when it is empty or not valid.
  pim::ItemPtr NewestContact();
  /// The item of the client's active item window; null when no item window is open.
  pim::ItemPtr CurrentItem();

  /// The folder of the active explorer window, else the Inbox (also when only an item window is
  /// open); null when not valid.
  pim::FolderPtr Folder();
  /// The subfolder "Diary" of Today, made as a mail folder when it is missing; null when not
  /// valid or when it can be neither found nor made.
  pim::FolderPtr DiaryFolder();
  /// True when the item's folder has the same name as the folder (only names are compared, with
  /// letter case), false when the names differ, true when either name cannot be read.
  bool InFolder(const pim::FolderPtr& folder, const pim::ItemPtr& item);

  /// Every folder of the stores by key (see the construction).
  const FolderIndexEntries& FolderIndex() const { return folder_index_; }
  /// The folder kept under that key, compared without regard to case; null when there is none.
  pim::FolderPtr FolderFromIndex(std::string_view key) const;

  /// The program's state this instance reads and writes.
  ProgramState& Program() const { return program_; }

  // --- dispatcher.cpp -----------------------------------------------------------------------

  /// What a script function call resolves to: the method the function table names for it ("" when
  /// none is called) and the parameters handed to it.
  struct FunctionCall {
    std::string method;
    Value single;  // the single parameter of a one-parameter method
    Value source;  // source and target of a two-parameter method
    Value target;
  };
  /// Carries out a script function: the command's first word names the function (exact case),
  /// the rest is its parameter text, item keywords and folder names in it are resolved, and the
  /// method is called. A name the table does not hold, or a command that begins with a blank,
  /// does nothing. Errors while resolving or inside the method are dropped; the method reports
  /// to the script only through the engine's Result.
  void RunFunction(std::string_view my_command);
  /// The method and parameters RunFunction would call for the command, without calling it;
  /// resolving a keyword may still read the client (and make the Diary folder).
  FunctionCall ResolveFunctionCall(std::string_view my_command);

  // --- item_context.cpp ---------------------------------------------------------------------

  /// Makes the item the program's current item ("LASTITEM"), files it in the item slot of its
  /// kind and hands the engine its subject, sender and date. item is an item (or any object), a
  /// text holding an entry ID, or nothing (the current item becomes nothing, the sender "" and
  /// the date now). An entry ID that names no item, or a value that is neither, changes
  /// nothing; a value that cannot be read leaves that engine value as the item before left it.
  void SetItemProperties(Value& item);
  /// SetItemProperties for the item with that entry ID; nothing happens when there is none.
  void ItemFromID(std::string_view entry_id);
  /// Hands the engine the item's subject, its sender (a received mail's sender, a contact's
  /// name, else the first recipient) and its date (a mail's received or sent time, an
  /// appointment's start, a task's due date, a journal entry's end, else the present time). A
  /// mail counts as received when it lies in an Inbox of outlook's; with no outlook, none does.
  /// Each read is a step with errors ignored.
  static void TellEngineOfItem(engine::Secretary& secretary, const ObjectRef& item,
                               QLOutlook* outlook);
  /// A date as the engine takes it: the general date form ("12/24/1998 9:42:00 AM").
  static std::string EngineDate(Date date);

  // --- item_commands.cpp --------------------------------------------------------------------

  /// Opens the item with that entry ID in an item window.
  void OpenItem(Value& params);
  /// Shows an item in its window, or a file through the engine.
  void DisplayItem(Value& source);
  /// Closes the item's window.
  void CloseItem(Value& target);
  /// Deletes an item, or a file.
  void DeleteItem(Value& target);
  /// Moves / copies an item into a folder, or into a directory as a file.
  void MoveItem(Value& source, Value& target);
  void CopyItem(Value& source, Value& target);
  /// Flags a mail item with a flag phrase.
  void Flag(Value& source, Value& target);
  /// Flags a mail item for follow-up.
  void FollowUp(Value& params);
  /// Continues the script at the label named after the item's type.
  void BranchToItemType(Value& params);
  /// Continues the script at the label "Outlook"/"Version" names.
  void BranchToVersion();

  // --- attachments.cpp ----------------------------------------------------------------------

  /// Attaches an item or a file to an item, or to the recipient's or sender's mail.
  void AttachItem(Value source, Value target);
  /// Attaches a file (or an item) to an item by reference.
  void LinkItem(Value& source, Value& target);
  /// Copies the attachments of one mail item to another.
  void CopyAttachments(Value& source, Value& target);
  /// Removes the attachments of an item.
  void RemoveAttachments(Value& source);
  /// Makes a new document from a template.
  void CreateDocument(Value& template_name);
  /// Prints an item or a file.
  void PrintItem(Value& source);
  /// Prints the attachments of an item.
  void PrintAttachments(Value& source);

  // --- windows.cpp --------------------------------------------------------------------------

  /// Starts the client's window / closes the client and releases the session.
  void StartOutlook();
  void CloseOutlook();
  /// Opens a folder (or a directory) in a new window / in the client's window.
  void StartFolder(Value& folder);
  void ShowFolder(Value& folder);
  /// Asks which folder serves a standard role and keeps its entry ID in the settings.
  void SelectDefaultFolder();
  /// Sends keystrokes to the window of a folder or an item.
  void SendKeystrokes(Value& keys, Value& window);

  // --- script_files.cpp ---------------------------------------------------------------------

  /// Offers the scripts of a folder under the root path and queues the one picked.
  void PickScript(Value& folder, Value& action);
  /// Schedules a script at a time, or for the client's start.
  void ScheduleScript(Value& script, Value& time);
  /// Adds the assistant to the desktop's start-up entries.
  void AddToStartupMenu();
  /// Writes a setting or a registry value / a profile-file entry.
  void WriteRegistry(Value& source, Value& target);
  void WriteProfile(Value& source, Value& target);

  // --- sending.cpp --------------------------------------------------------------------------

  /// Sends, posts or saves an item, a file or a page to a target; the five script names
  /// "Send", "PostURL", "SaveURL", "PostFile" and "SendFile" all come here.
  void Send(Value source, Value target);

  // --- composing.cpp ------------------------------------------------------------------------

  /// Composes a new message / replies to the sender or to all of a mail item.
  void ComposeMessage();
  void ReplyToSender(Value& params);
  void ReplyToAll(Value& params);

  // --- reading.cpp --------------------------------------------------------------------------

  /// Reads a mail item aloud in the persona window / clears the prior messages quoted in it.
  void ReadMessage(Value& params);
  void ClearPriorMessages(Value& message);

  // --- filing.cpp ---------------------------------------------------------------------------

  /// Files a mail item in a folder / saves it to a file.
  void FileMessage(Value& source);
  void SaveFile(Value& source);

  // --- calendar.cpp -------------------------------------------------------------------------

  /// Reads the schedule of a day ("TODAY", "TOMORROW" or a date).
  void ReadSchedule(Value& params);
  /// Mails the calendar of a number of days ("" for 1).
  void MailCalendar(Value& days);
  /// Records the reminders of the coming appointments.
  void SetAppointmentReminders();
  /// Adds to the "Reminders" list the appointments of today and tomorrow still to come whose
  /// own reminder is set and that the list does not hold yet (made by another program, such as
  /// qlmail add), each due as SetAppointmentReminders makes it due. The watch loop calls it once
  /// a minute.
  void AddNewReminders();
  /// The library's scripts (root path + "\Scripts") offered as a list in the window the script's
  /// step set; the name chosen without its extension, "" when there is none or nothing was chosen.
  std::string ChooseLibraryScript();
  /// Cancels the reminder of the appointment with that entry ID.
  void CancelReminder(Value& params);

  // --- tasks.cpp ----------------------------------------------------------------------------

  /// Makes a task, from a mail item or from the user's input / opens the next task due.
  void CreateTask(Value& source);
  void GetNextTask();

  // --- journal.cpp --------------------------------------------------------------------------

  /// Makes / finds / opens journal entries for an item or a text.
  void MakeJournal(Value& source);
  void FindJournal(Value& source);
  void GetJournal(Value& source);
  /// Shows the journal entry the parameter names.
  void ShowJournalItem(Value& params);
  /// Files a mail into the diary for a number of days.
  void Diary(Value& source, Value& days);

  // --- contacts.cpp -------------------------------------------------------------------------

  /// Takes a phone message / resolves a call for the contact in hand.
  void PhoneMessage();
  void ResolveCall();
  /// Shows the map of a contact's business address.
  void DisplayMap(Value& contact);

  // --- expenses.cpp -------------------------------------------------------------------------

  /// Records an expense and offers the expense report.
  void PostExpense();

 private:
  // --- session.cpp --------------------------------------------------------------------------
  /// Finds each standard folder: the one whose entry ID the settings keep, else the default.
  void FindStandardFolders();
  /// The validity tests run at the end of construction.
  bool SessionIsUsable();

  // --- item_commands.cpp --------------------------------------------------------------------
  // Routines the sending, filing and task functions share; scripts cannot reach them.
  friend class ItemCommandsTestPeer;
  /// The subject without its reply and forward prefixes: while characters 3 and 4 are ": ",
  /// the first four characters go ("RE: FW: Lunch" gives "Lunch"; "Fwd: Lunch" stays).
  static std::string StripReplyPrefix(std::string_view text);
  /// A subject made into a file name: the prefixes stripped, "\", "/" and ":" each made " - ",
  /// "*" and "?" removed, and then whatever a file name cannot hold taken out (control
  /// characters and NUL, '"', "<", ">", "|"), so that the result is one plain name that stays
  /// in the folder it is joined to: a name of nothing but dots and blanks gives "", and a long
  /// one is cut to 200 bytes (at a character's start) to leave room for an extension.
  static std::string SubjectToFileName(std::string_view text);
  /// The same for a name that is not a subject (a page's title): no prefixes are stripped.
  static std::string PlainFileName(std::string_view text);
  /// A path with its macro read: text holding "RootPath" (any case) gives the root path and
  /// the text after that word (what stood before it is dropped); else text holding "WinPath"
  /// gives the "windir" folder and the text after it; else the text unchanged.
  std::string ExpandPath(std::string_view text) const;
  /// True when the item's CreationTime is later than its ReceivedTime; also true when either
  /// cannot be read (an item class without a received time).
  static bool IsReceivedItem(const pim::ItemPtr& item);
  /// True when name can be a file's name as it stands: not empty, at most 255 bytes, not made
  /// only of dots and blanks, and free of control characters and of \ / : * ? " < > |. Names
  /// that fail would land in another folder, or would fail on the client's own system.
  static bool IsPlainFileName(std::string_view name);
  /// Shows the current item (or folder) in its window.
  void DisplayCurrentItem();
  /// Saves the item as folder + its subject + ".msg" when folder names an existing folder (or
  /// file) and the subject can be a file name; true when the file was written.
  bool SaveAsMessageFile(const pim::ItemPtr& item, const std::string& folder);
  /// The item / mail item / folder a value holds, or null; a mail item and a folder are told by
  /// their class name, and an item that has vanished from the store gives null.
  pim::ItemPtr ItemOf(const Value& value);
  pim::MailItemPtr MailOf(const Value& value);
  /// True when the item was stored once but its entry ID now names no item.
  bool Vanished(const pim::ItemPtr& item);
  static pim::FolderPtr FolderOf(const Value& value);

  // --- attachments.cpp ----------------------------------------------------------------------
  /// A new, empty folder of this process's own (under the state folder) for files written for
  /// a moment; "" when it cannot be made. RemoveWorkFolder deletes it with what it holds.
  static std::string MakeWorkFolder();
  static void RemoveWorkFolder(const std::string& folder);

  // --- sending.cpp --------------------------------------------------------------------------
  /// The three modes of Send: post or move into a folder; save or copy to a disk path (a
  /// folder or a file); mail to a ";" list of recipients ("?" shows the mail instead).
  void SendToFolder(const Value& source, const pim::ItemPtr& item, const pim::FolderPtr& folder,
                    const std::string& path, const std::string& title, const std::string& extension,
                    const std::string& body);
  void SendToPath(const pim::ItemPtr& item, const std::string& target, const std::string& path,
                  const std::string& found_name, const std::string& title,
                  const std::string& extension, const std::string& body);
  void SendToRecipients(const Value& source, const pim::ItemPtr& item, const std::string& target,
                        const std::string& path, const std::string& title,
                        const std::string& extension, const std::string& body);
  /// Fills a new journal entry from the item it records, by the item's class.
  void FillJournalFrom(const pim::JournalItemPtr& journal, const pim::ItemPtr& item);

  // --- dispatcher.cpp -----------------------------------------------------------------------
  /// Where an item keyword is recognised: as a source, as a target, as the single parameter.
  enum class KeywordPlace { kSource, kTarget, kParameter };
  /// What the item keyword (in upper case) gives in that place: nullopt when the text is not
  /// such a keyword there, or when its value cannot be had (the parameter then keeps its text).
  /// keyword tells the two apart: true when the text is a keyword of that place.
  std::optional<Value> ItemKeyword(std::string_view upper, KeywordPlace place, bool& keyword);

  // --- composing.cpp ------------------------------------------------------------------------
  /// ReplyToSender (all false) and ReplyToAll (all true): the reply to a mail item, saved,
  /// shown and made the current item; anything but a mail item changes nothing.
  void Answer(Value& params, bool all);

  // --- reading.cpp --------------------------------------------------------------------------
  /// Moves the attachments of an earlier mail into the "LASTMESSAGE" mail at the place the
  /// markers open and close in its body, only when that mail has none and the earlier one has
  /// some; true when any were moved.
  bool MoveAttachmentsFrom(const pim::MailItemPtr& earlier, std::string_view opening,
                           std::string_view closing);

  // --- filing.cpp ---------------------------------------------------------------------------
  /// The word of a recipient's name that a saved message's file name shows, followed by one
  /// blank, or "" ("Smith, John" gives "Smith ", "John Smith (Acme)" gives "Smith ", a name
  /// with "/" gives "").
  static std::string RecipientWord(std::string_view name);
  /// The name as a saved message's file takes it: unchanged when it can be a file name as it
  /// stands, else made plain as a subject is (never "", never leaving its folder).
  static std::string SavedFileName(std::string_view name);

  // --- journal.cpp --------------------------------------------------------------------------
  /// Fills the "LASTJOURNAL" entry from its source (an item or a text) and saves it; type_only
  /// leaves its times, subject and contact alone (an entry found again).
  void SetJournalParams(Value& source, bool type_only);

  // --- expenses.cpp -------------------------------------------------------------------------
  /// The "Expenses" folder under Today, made (and its entry type registered) when missing; null
  /// when it can be neither found nor made.
  pim::FolderPtr ExpensesFolder();
  /// Marks every unreported expense reported as of today and shows the report mail, all in one
  /// store transaction; Error (nothing marked, no mail) when there is none or a step fails.
  void BuildExpenseReport(const pim::FolderPtr& expenses, Date today);

  // State, in declaration order. Object fields hold a reference or null (nothing); text fields
  // start empty.
  pim::ApplicationPtr outlook_app_;          // OutlookApp
  pim::NameSpacePtr mapi_name_space_;        // MapiNameSpace: the "MAPI" namespace of the client
  pim::FolderPtr sent_mail_;                 // SentMail: Sent Items
  pim::FolderPtr inbox_;                     // Inbox
  pim::FolderPtr journal_;                   // Journal
  pim::FolderPtr outbox_;                    // Outbox
  pim::FolderPtr trash_;                     // Trash: Deleted Items
  pim::FolderPtr contacts_;                  // Contacts
  pim::FolderPtr calendar_;                  // Calendar
  pim::FolderPtr notes_;                     // Notes
  pim::FolderPtr tasks_;                     // Tasks
  pim::FolderPtr today_;                     // Today: the parent of Trash, the default store's root
  FolderIndexEntries folder_index_;          // FolderIndex
  std::int32_t stored_inbox_count_ = 0;      // StoredInboxCount
  std::int32_t stored_outbox_count_ = 0;     // StoredOutboxCount
  std::int32_t stored_sent_mail_count_ = 0;  // StoredSentMailCount
  pim::FolderPtr filing_folder_;             // FilingFolder: work folder of message filing
  pim::ExplorerPtr outlook_window_;          // OutlookWindow: explorer last opened, or being closed
  pim::InspectorPtr open_inspector_;        // OpenInspector: inspector being closed by CloseOutlook
  bool valid_flag_ = false;                 // ValidFlag (True/False as a Boolean)
  engine::Secretary* secretary_ = nullptr;  // Secretary: borrowed from the program
  pim::MailItemPtr last_message_;           // "LASTMESSAGE": the last mail item handled
  pim::ContactItemPtr last_contact_;        // "LASTCONTACT"
  pim::AppointmentItemPtr last_appointment_;  // "LASTAPPOINTMENT"
  pim::JournalItemPtr last_journal_;          // "LASTJOURNAL"
  pim::NoteItemPtr last_note_;                // "LASTNOTE"
  pim::TaskItemPtr last_task_;                // "LASTTASK"
  std::string last_file_;  // "LASTFILE": path of the last file shown, printed or deleted
  pim::MailItemPtr original_message_;   // "ORIGINALMESSAGE": what the last reply/forward came from
  std::string saved_journal_text_;      // kept by the journal functions
  std::string saved_journal_category_;  // kept by the journal functions

  // The program's module state ("LASTITEM", the root path, the queued script), borrowed.
  ProgramState& program_;
};

/// The keys a keystroke text stands for, in xdotool's form ("ctrl+s", "Return", "a"): each
/// character types itself; "+", "^" and "%" hold Shift, Ctrl and Alt for the next key or for a
/// group in parentheses; "~" is Enter; braces name a key ("{TAB}", "{F1}", "{LEFT 3}" three
/// times) or type a character that has a meaning of its own ("{+}", "{{}", "{}}"). nullopt for a
/// text that breaks these rules (an unknown key name, unbalanced braces or parentheses).
std::optional<std::vector<std::string>> KeystrokesToKeys(std::string_view keys);

/// A new Outlook object on the program's state, as the program makes it in full watch mode.
std::unique_ptr<QLOutlook> MakeQLOutlook(ProgramState& program);

/// True when name (exact, with letter case) is a script function RunFunction carries out.
bool IsScriptFunction(std::string_view name);
/// The item and folder keywords a function's parameters may name ("LASTRECEIVED", "INBOX").
const std::vector<std::string_view>& ItemKeywords();

}  // namespace quillora::outlook

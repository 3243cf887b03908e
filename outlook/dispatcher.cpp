// The function dispatcher: a script's function name and parameter text turned into a call of
// the QLOutlook method that carries it out.
//
// A command is "Name", "Name parameter" or "Name source to target". Parameter words are item
// keywords (in any letter case), which stand for items, folders and texts the session can give,
// or folder keys of the folder index; anything else stays text. Which keywords count depends on
// the place: folders only as a target or single parameter, the clipboard and the last deleted
// item never as a target.
#include <array>
#include <exception>
#include <string>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/desktop.h"

namespace quillora::outlook {
namespace {

// How a function takes its parameters.
enum class Form {
  // ResolveFunctionCall returns early for this form, so text after the name is ignored without
  // error and no keyword in it is looked up.
  kNone,       // no parameters are read
  // Empty text stands for the current item. Text holding " to " is not resolved as a whole: the
  // method then gets it as plain text.
  kOne,        // the single parameter
  // Source and target are filled only when the text holds " to "; without it they keep the
  // defaults of FunctionCall, and the resolved single parameter is not passed on.
  kTwo,        // source and target
  kItemGetter  // the item its name says goes to SetItemProperties
};

using Call = QLOutlook::FunctionCall;

// One row of the table. The name is what a script writes and run is what happens; the method text
// does not select the call, so the two must be kept in step by hand. Names may share a method:
// PostURL, SaveURL, PostFile and SendFile all end in Send.
struct FunctionEntry {
  std::string_view name;
  std::string_view method;
  Form form;
  // A plain function pointer, so the lambdas in the table cannot capture anything; the session and
  // the resolved parameters have to come in as arguments.
  void (*run)(QLOutlook&, Call&);
};

// In the order the names are tested.
constexpr std::array kFunctions = {
    FunctionEntry{"GetLastReceived", "SetItemProperties", Form::kItemGetter,
                  [](QLOutlook& o, Call& c) {
                    // The item is looked up here, when the entry runs, since ResolveFunctionCall
                    // does no look-ups for this form.
                    Value item(ObjectRef(o.LastReceived()));
                    o.SetItemProperties(item);
                  }},
    FunctionEntry{"GetLastQueued", "SetItemProperties", Form::kItemGetter,
                  [](QLOutlook& o, Call& c) {
                    Value item(ObjectRef(o.LastQueued()));
                    o.SetItemProperties(item);
                  }},
    FunctionEntry{"GetLastSent", "SetItemProperties", Form::kItemGetter,
                  [](QLOutlook& o, Call& c) {
                    Value item(ObjectRef(o.LastSent()));
                    o.SetItemProperties(item);
                  }},
    FunctionEntry{"GetCurrentItem", "SetItemProperties", Form::kItemGetter,
                  [](QLOutlook& o, Call& c) {
                    Value item(ObjectRef(o.CurrentItem()));
                    o.SetItemProperties(item);
                  }},
    FunctionEntry{"GetNewestContact", "SetItemProperties", Form::kItemGetter,
                  [](QLOutlook& o, Call& c) {
                    Value item(ObjectRef(o.NewestContact()));
                    o.SetItemProperties(item);
                  }},
    FunctionEntry{"BranchToItemType", "BranchToItemType", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.BranchToItemType(c.single); }},
    FunctionEntry{"AttachItem", "AttachItem", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.AttachItem(c.source, c.target); }},
    FunctionEntry{"LinkItem", "LinkItem", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.LinkItem(c.source, c.target); }},
    FunctionEntry{"CreateTask", "CreateTask", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.CreateTask(c.single); }},
    FunctionEntry{"FileMessage", "FileMessage", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.FileMessage(c.single); }},
    FunctionEntry{"SaveFile", "SaveFile", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.SaveFile(c.single); }},
    FunctionEntry{"Diary", "Diary", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Diary(c.source, c.target); }},
    FunctionEntry{"DeleteItem", "DeleteItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.DeleteItem(c.single); }},
    FunctionEntry{"OpenItem", "OpenItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.OpenItem(c.single); }},
    FunctionEntry{"CancelReminder", "CancelReminder", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.CancelReminder(c.single); }},
    FunctionEntry{"MoveItem", "MoveItem", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.MoveItem(c.source, c.target); }},
    FunctionEntry{"CopyItem", "CopyItem", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.CopyItem(c.source, c.target); }},
    FunctionEntry{"CloseItem", "CloseItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.CloseItem(c.single); }},
    FunctionEntry{"DisplayItem", "DisplayItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.DisplayItem(c.single); }},
    FunctionEntry{"PrintItem", "PrintItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.PrintItem(c.single); }},
    FunctionEntry{"PrintAttachments", "PrintAttachments", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.PrintAttachments(c.single); }},
    FunctionEntry{"RemoveAttachments", "RemoveAttachments", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.RemoveAttachments(c.single); }},
    FunctionEntry{"CopyAttachments", "CopyAttachments", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.CopyAttachments(c.source, c.target); }},
    FunctionEntry{"MakeJournal", "MakeJournal", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.MakeJournal(c.single); }},
    FunctionEntry{"FindJournal", "FindJournal", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.FindJournal(c.single); }},
    FunctionEntry{"GetJournal", "GetJournal", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.GetJournal(c.single); }},
    FunctionEntry{"ShowJournalItem", "ShowJournalItem", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ShowJournalItem(c.single); }},
    FunctionEntry{"ReplyToSender", "ReplyToSender", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ReplyToSender(c.single); }},
    FunctionEntry{"ReplyToAll", "ReplyToAll", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ReplyToAll(c.single); }},
    FunctionEntry{"FollowUp", "FollowUp", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.FollowUp(c.single); }},
    FunctionEntry{"Flag", "Flag", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Flag(c.source, c.target); }},
    FunctionEntry{"ClearPriorMessages", "ClearPriorMessages", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ClearPriorMessages(c.single); }},
    FunctionEntry{"Send", "Send", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Send(c.source, c.target); }},
    FunctionEntry{"PostURL", "Send", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Send(c.source, c.target); }},
    FunctionEntry{"SaveURL", "Send", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Send(c.source, c.target); }},
    FunctionEntry{"PostFile", "Send", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Send(c.source, c.target); }},
    FunctionEntry{"SendFile", "Send", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.Send(c.source, c.target); }},
    FunctionEntry{"StartOutlook", "StartOutlook", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.StartOutlook(); }},
    FunctionEntry{"CloseOutlook", "CloseOutlook", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.CloseOutlook(); }},
    FunctionEntry{"StartFolder", "StartFolder", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.StartFolder(c.single); }},
    FunctionEntry{"ShowFolder", "ShowFolder", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ShowFolder(c.single); }},
    FunctionEntry{"SetAppointmentReminders", "SetAppointmentReminders", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.SetAppointmentReminders(); }},
    FunctionEntry{"ReadSchedule", "ReadSchedule", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ReadSchedule(c.single); }},
    FunctionEntry{"MailCalendar", "MailCalendar", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.MailCalendar(c.single); }},
    FunctionEntry{"DisplayMap", "DisplayMap", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.DisplayMap(c.single); }},
    FunctionEntry{"PhoneMessage", "PhoneMessage", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.PhoneMessage(); }},
    FunctionEntry{"ResolveCall", "ResolveCall", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.ResolveCall(); }},
    FunctionEntry{"PostExpense", "PostExpense", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.PostExpense(); }},
    FunctionEntry{"ComposeMessage", "ComposeMessage", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.ComposeMessage(); }},
    FunctionEntry{"CreateDocument", "CreateDocument", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.CreateDocument(c.single); }},
    FunctionEntry{"ReadMessage", "ReadMessage", Form::kOne,
                  [](QLOutlook& o, Call& c) { o.ReadMessage(c.single); }},
    FunctionEntry{"GetNextTask", "GetNextTask", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.GetNextTask(); }},
    FunctionEntry{"PickScript", "PickScript", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.PickScript(c.source, c.target); }},
    FunctionEntry{"SendKeys", "SendKeystrokes", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.SendKeystrokes(c.source, c.target); }},
    FunctionEntry{"ScheduleScript", "ScheduleScript", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.ScheduleScript(c.source, c.target); }},
    FunctionEntry{"SelectDefaultFolder", "SelectDefaultFolder", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.SelectDefaultFolder(); }},
    FunctionEntry{"BranchToVersion", "BranchToVersion", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.BranchToVersion(); }},
    FunctionEntry{"AddToStartupMenu", "AddToStartupMenu", Form::kNone,
                  [](QLOutlook& o, Call& c) { o.AddToStartupMenu(); }},
    FunctionEntry{"WriteRegistry", "WriteRegistry", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.WriteRegistry(c.source, c.target); }},
    FunctionEntry{"WriteProfile", "WriteProfile", Form::kTwo,
                  [](QLOutlook& o, Call& c) { o.WriteProfile(c.source, c.target); }},
};

// The first match wins, so a second entry with the same name would never be reached. The pointer
// leads into a constexpr table at namespace scope and stays valid for the whole run.
const FunctionEntry* FindFunction(std::string_view name) {
  for (const FunctionEntry& entry : kFunctions) {
    if (entry.name == name) return &entry;  // exact, with letter case
  }
  return nullptr;
}

// The last entry of a folder's items (item number Items.Count); nullopt when it cannot be had,
// as for an empty folder or a folder that is not there.
std::optional<Value> NewestIn(const pim::FolderPtr& folder) {
  // Filled only by the last step inside Try, so an error in any step before it leaves the value
  // empty.
  std::optional<Value> value;
  if (!folder) return value;
  pim::Try([&] {
    // Held in a variable so that the count and the item number refer to the same collection. Item
    // numbers start at 1, which makes Count the number of the last one; it is last by position,
    // not by any date.
    pim::ItemsPtr items = folder->Items();
    value = Value(ObjectRef(items->Item(items->Count())));
  });
  return value;
}

// A folder as a value; nullopt when there is none to give.
std::optional<Value> FolderValue(const pim::FolderPtr& folder) {
  // Without this test a missing folder would be wrapped as a value, and the resolver would take
  // the keyword as answered instead of keeping its text.
  if (!folder) return std::nullopt;
  return Value(ObjectRef(folder));
}

// A value without an object fails on the first half of the test, so the class name is asked of a
// real object only.
bool IsMailItem(const Value& value) {
  ObjectRef object = value.ToObject();
  return object && object->ClassName() == "MailItem";
}

}  // namespace

// There are three outcomes: a value; nullopt with keyword true, for a known word with nothing to
// give; nullopt with keyword false, for a word that means nothing in this place. The caller needs
// the last two apart, because only the last may be tried as a folder key. The text must arrive in
// upper case, as the comparisons are exact.
std::optional<Value> QLOutlook::ItemKeyword(std::string_view upper, KeywordPlace place,
                                            bool& keyword) {
  // Set at the start so that each early return below counts as recognised; only the two exits for
  // unmatched words take it back.
  keyword = true;
  const bool source = place == KeywordPlace::kSource;
  const bool target = place == KeywordPlace::kTarget;

  // Items and texts: recognised in every place, except where marked.
  if (upper == "LASTRECEIVED") return Value(ObjectRef(LastReceived()));
  if (upper == "LASTQUEUED") return Value(ObjectRef(LastQueued()));
  if (upper == "LASTSENT") return Value(ObjectRef(LastSent()));
  // The newest words read the last entry of the folder at this moment, while LASTJOURNAL and its
  // like give the item the session has remembered, such as the entry PostExpense stores in
  // last_journal_.
  if (upper == "NEWESTJOURNAL") return NewestIn(Journal());
  // This takes the last entry of the contacts folder by position; the function GetNewestContact
  // goes through NewestContact() instead.
  if (upper == "NEWESTCONTACT") return NewestIn(Contacts());
  if (upper == "NEWESTTASK") return NewestIn(Tasks());
  if (upper == "NEWESTAPPOINTMENT") return NewestIn(Calendar());
  if (upper == "NEWESTNOTE") return NewestIn(Notes());
  if (upper == "CURRENTITEM") return Value(ObjectRef(CurrentItem()));
  // The same value that a command without any parameter text gets.
  if (upper == "LASTITEM") return Value(program_.current_item);
  if (upper == "ORIGINALMESSAGE") return Value(ObjectRef(original_message_));
  // A path as text, not an object; SaveFile sets it only after the file has been written.
  if (upper == "LASTFILE") return Value(last_file_);
  if (upper == "LASTJOURNAL") return Value(ObjectRef(last_journal_));
  if (upper == "LASTAPPOINTMENT") return Value(ObjectRef(last_appointment_));
  if (upper == "LASTCONTACT") return Value(ObjectRef(last_contact_));
  if (upper == "LASTTASK") return Value(ObjectRef(last_task_));
  if (upper == "LASTNOTE") return Value(ObjectRef(last_note_));
  if (upper == "LASTMESSAGE") return Value(ObjectRef(last_message_));
  if (upper == "USERINPUT") {
    // With no secretary the word is still a keyword, so the parameter stays the text as typed and
    // is not searched for in the folder index.
    if (!secretary_) return std::nullopt;
    return Value(secretary_->InputText());
  }
  if (upper == "LISTSELECTION") {
    if (!secretary_) return std::nullopt;
    return Value(secretary_->Choice());
  }
  // As a target these two words fall through to the end and count as no keyword, so a folder with
  // such a key in the index can still be meant.
  if (!target) {
    // Without a desktop clipboard the parameter keeps its text.
    if (upper == "CLIPBOARD") {
      std::optional<std::string> text = platform::ClipboardText();
      if (!text) return std::nullopt;
      return Value(*text);
    }
    if (upper == "LASTDELETED") {
      std::optional<Value> value;
      pim::FolderPtr trash = Trash();
      // A failing look-up leaves the value empty, and the parameter then keeps its text.
      if (trash) pim::Try([&] { value = Value(ObjectRef(trash->Items()->GetLast())); });
      return value;
    }
  }
  // A folder word as a source is plain text. In "MoveItem Inbox to Tasks" the source stays the
  // text "Inbox", while the target becomes the tasks folder.
  if (source) {
    keyword = false;
    return std::nullopt;
  }

  // Folders: only as a target or as the single parameter.
  if (upper == "INBOX") return FolderValue(Inbox());
  if (upper == "OUTBOX") return FolderValue(Outbox());
  if (upper == "SENTMAIL") return FolderValue(SentMail());
  if (upper == "TASKS") return FolderValue(Tasks());
  if (upper == "NOTES") return FolderValue(Notes());
  if (upper == "JOURNAL") return FolderValue(Journal());
  if (upper == "TRASH") return FolderValue(Trash());
  if (upper == "CALENDAR" || upper == "APPOINTMENTS") return FolderValue(Calendar());
  if (upper == "DIARY") return FolderValue(DiaryFolder());
  if (upper == "DRAFTS") {
    std::optional<Value> value;
    // This folder is asked of the MAPI session each time; with no session, or when the request
    // fails, the word keeps its text.
    if (mapi_name_space_) {
      pim::Try(
          [&] { value = FolderValue(mapi_name_space_->GetDefaultFolder(pim::olFolderDrafts)); });
    }
    return value;
  }
  if (upper == "OUTLOOKTODAY") {
    std::optional<Value> value;
    // The folder is reached as the parent of the trash folder held in trash_, so without that one
    // there is nothing to start from.
    if (trash_) pim::Try([&] { value = FolderValue(trash_->Parent()); });
    return value;
  }
  keyword = false;
  return std::nullopt;
}

// Works out the call without running it. An empty method in the result means that nothing is to be
// called, and RunFunction relies on that.
QLOutlook::FunctionCall QLOutlook::ResolveFunctionCall(std::string_view my_command) {
  FunctionCall call;
  // Positions count from 1, and 0 means not found. In "MoveItem LastItem to Tasks" the blank is at
  // 9: the name is the first 8 characters and the rest starts at 10. A command with a leading
  // blank gets an empty name and so finds no entry.
  size_t blank = InStr(my_command, " ");
  std::string name = blank > 0 ? Left(my_command, blank - 1) : std::string(my_command);
  std::string rest = blank > 0 ? Mid(my_command, blank + 1) : "";

  const FunctionEntry* entry = FindFunction(name);
  // A name the table does not hold calls nothing, so nothing needs resolving either.
  if (!entry) return call;
  call.method = entry->method;
  if (entry->form == Form::kNone || entry->form == Form::kItemGetter) return call;

  // The added blanks let " to " be found at either end of the text as well. With "to Tasks" it is
  // found at position 1, which gives an empty source and the target "Tasks".
  const std::string padded = " " + rest + " ";
  // A text that is no keyword there becomes the folder of that index key, else stays text. A
  // keyword whose value cannot be had keeps its text too, and is not taken for a folder's key.
  auto resolve = [&](const std::string& text, KeywordPlace place, bool folders) {
    bool keyword = false;
    // Keywords go first, so a folder whose index key equals a keyword cannot be reached by that
    // key where the keyword counts. Only the comparison uses upper case; the text kept below has
    // its own spelling.
    if (std::optional<Value> value = ItemKeyword(UCase(text), place, keyword)) return *value;
    if (folders && !keyword) {
      if (pim::FolderPtr folder = FolderFromIndex(text)) return Value(ObjectRef(folder));
    }
    return Value(text);
  };

  // The first " to " splits the text, and any later one belongs to the target. In " LastItem to
  // Tasks " it is found at 10: the source is cut from the first 9 characters, and the target
  // starts at 14, past the four characters of the separator.
  size_t to = InStr(padded, " to ");
  if (to > 0) {
    // A source is never looked up in the folder index; what is no keyword stays text.
    call.source = resolve(Trim(Left(padded, to - 1)), KeywordPlace::kSource, false);
    call.target = resolve(Trim(Mid(padded, to + 4)), KeywordPlace::kTarget, true);
    // A one-parameter method gets the parameter text as it was cut, blanks and all.
    call.single = Value(padded);
  } else {
    // Trimmed before the test for emptiness, so a command followed by blanks alone also means the
    // current item.
    std::string single = Trim(padded);
    call.single = single.empty() ? Value(program_.current_item)
                                 : resolve(single, KeywordPlace::kParameter, true);
  }

  // Both ends must be mail items. "CopyAttachments LastItem to Inbox" has a folder as its target,
  // so the method is cleared and the command does nothing. The test has to come after both ends
  // are resolved.
  if (call.method == "CopyAttachments" && !(IsMailItem(call.source) && IsMailItem(call.target))) {
    call.method.clear();
  }
  return call;
}

void QLOutlook::RunFunction(std::string_view my_command) {
  // Errors while resolving and inside the called method are dropped: the script learns the
  // outcome from Result alone.
  try {
    FunctionCall call = ResolveFunctionCall(my_command);
    // Covers an unknown name as well as a CopyAttachments that was refused above.
    if (call.method.empty()) return;
    // The name is cut out again because the call carries only the method, which does not lead back
    // to the entry: "SendKeys" has the method "SendKeystrokes", which is no name in the table, and
    // "PostURL" has "Send", which is another entry's name.
    size_t blank = InStr(my_command, " ");
    const FunctionEntry* entry =
        FindFunction(blank > 0 ? my_command.substr(0, blank - 1) : my_command);
    // The call is a local that outlives the run, as methods such as SaveFile take their parameter
    // by reference.
    if (entry) entry->run(*this, call);
  } catch (const std::exception&) {
  }
}

// Expects the bare name, with exact letter case: "OpenItem" is found, "openitem" and "OpenItem
// LastSent" are not. True means only that the name is in the table; the command may still be
// dropped once its parameters are resolved.
bool IsScriptFunction(std::string_view name) { return FindFunction(name) != nullptr; }

const std::vector<std::string_view>& ItemKeywords() {
  // The words ItemKeyword answers to, in every place.
  static const std::vector<std::string_view> keywords = {
      "LASTRECEIVED",      "LASTQUEUED",      "LASTSENT",
      "NEWESTJOURNAL",     "NEWESTCONTACT",   "NEWESTTASK",
      "NEWESTAPPOINTMENT", "NEWESTNOTE",      "CURRENTITEM",
      "LASTITEM",          "ORIGINALMESSAGE", "LASTFILE",
      "LASTJOURNAL",       "LASTAPPOINTMENT", "LASTCONTACT",
      "LASTTASK",          "LASTNOTE",        "LASTMESSAGE",
      "USERINPUT",         "LISTSELECTION",   "CLIPBOARD",
      "LASTDELETED",       "INBOX",           "OUTBOX",
      "SENTMAIL",          "TASKS",           "NOTES",
      "JOURNAL",           "TRASH",           "CALENDAR",
      "APPOINTMENTS",      "DIARY",           "DRAFTS",
      "OUTLOOKTODAY"};
  return keywords;
}

}  // namespace quillora::outlook

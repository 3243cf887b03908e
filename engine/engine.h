// The persona engine: the secretary object that shows windows and steps through .QLS scripts.
//
// One window is built at a time: Reset, set its parts, then Show (waits for an answer, or for
// Wait seconds when it has no buttons) or Say (returns at once). Scripts are profile files, one
// section per step; the engine reads the step's window and commands from the section that Label
// names. Three engines implement this interface: the desktop engine (the persona as a window on
// the desktop, a module loaded only when chosen), the terminal engine (a person answers in the
// terminal) and the scripted engine (answers from a file, every window written to a
// transcript). CreateEngine chooses by QUILLORA_ENGINE and by what the session offers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::engine {

/// Reply codes of a window and of the idle persona.
enum ReplyCodes : int {
  kReplyNone = 0,
  kReplyOk = 1,
  kReplyCancel = 2,
  kReplyYes = 3,
  kReplyNo = 4,
  kReplyLeftClick = 6,
  kReplyRightClick = 7,
};

enum class Buttons { kNone, kOkOnly, kOkCancel, kYesNo };

class Secretary {
 public:
  virtual ~Secretary() = default;

  // --- The window -------------------------------------------------------------------------
  /// Clears every part of the window (message, title, icon, sound, list, input, buttons, ...).
  virtual void Reset() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  /// Message text with placeholders; "|" is a line break.
  virtual void SetMessage(std::string_view message) = 0;
  /// The current message text (the step's message once a step is entered).
  virtual std::string Message() const = 0;
  virtual void SetIcon(std::string_view icon) = 0;
  virtual void SetPicture(std::string_view picture) = 0;
  virtual void SetSound(std::string_view sound) = 0;
  /// Seconds a window without buttons stays up.
  virtual void SetWait(double seconds) = 0;
  /// 1 = normal.
  virtual void SetExpression(int expression) = 0;
  virtual void SetWink(bool wink) = 0;
  /// Entries joined by "|"; an entry beginning with "^" is marked (its text comes back without it).
  virtual void SetChoices(std::string_view choices) = 0;
  /// Index from 0, or an entry's text.
  virtual void SetPreselect(std::string_view preselect) = 0;
  virtual void SetInputStyle(int style) = 0;
  virtual void SetInputText(std::string_view text) = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual void SetBrief(bool brief) = 0;
  virtual void SetDefaultButton(int button) = 0;
  /// How urgently the window asks for attention: 0 none; the reminder window uses 5. Any
  /// number above 0 makes the window call attention to itself as it opens.
  virtual void SetAlert(int alert) = 0;
  virtual void Position(int x, int y) = 0;
  virtual void SetButtons(Buttons buttons) = 0;
  void OkOnly() { SetButtons(Buttons::kOkOnly); }
  void OkCancel() { SetButtons(Buttons::kOkCancel); }
  void YesNo() { SetButtons(Buttons::kYesNo); }
  /// Shows the window and returns once it is answered (or after Wait seconds without buttons).
  virtual void Show() = 0;
  /// Shows the message and returns at once.
  virtual void Say() = 0;
  virtual void Hide() = 0;

  // --- Answers ----------------------------------------------------------------------------
  /// 1 OK, 2 Cancel, 3 Yes, 4 No; while Resident, 6 left click and 7 right click of the idle
  /// persona, each reported once (reading does not clear a window's reply).
  virtual int ReplyCode() = 0;
  virtual std::string Choice() const = 0;
  /// 0-based index of the chosen entry, -1 when none.
  virtual int ChoiceIndex() const = 0;
  virtual std::string InputText() const = 0;
  virtual void SetResident(bool resident) = 0;
  virtual bool Resident() const = 0;
  /// A note the idle persona shows with its name: the mode it watches in, what is missing and
  /// how to set it ("" for none). An engine without an idle screen keeps it to itself.
  virtual void SetIdleNote(std::string_view note) = 0;
  /// Whether a right click on the idle persona does something (a script answers it); the idle
  /// screen offers it only then.
  virtual void SetRightClickOffered(bool offered) { (void)offered; }
  /// A line for the person while the program waits without a window of its own (for another
  /// copy's script to end); "" takes it away. Shown by engines with a screen, kept by the rest.
  virtual void ShowStatus(std::string_view status) { (void)status; }
  /// How many windows a person has answered so far (a key pressed, an answer line taken). A
  /// window that closed by itself, or took its default for want of an answer, does not count;
  /// a run of steps that nobody answers is stopped after a limit on this.
  virtual long AnsweredCount() const { return 0; }
  /// Where the engine reports, one line each, what went wrong with its own presentation (the
  /// display lost and the engine it goes on with, a picture or sound that does not load). Until
  /// one is given such lines go to standard error.
  virtual void SetProblemLog(std::function<void(const std::string&)> log) {}

  // --- Script stepping --------------------------------------------------------------------
  /// Loads a script ("" stops it).
  virtual void SetScriptFile(std::string_view path) = 0;
  /// "" once the user has ended the script (or none is loaded).
  virtual std::string ScriptFile() const = 0;
  /// Enters a step: its window parts, pre-command and command are taken from the section.
  /// A label that the script does not have ends the script.
  virtual void SetLabel(std::string_view label) = 0;
  /// "" when the script is over.
  virtual std::string Label() const = 0;
  /// The next step's label after the step's window and command (a label put here overrides
  /// the step's own branches).
  virtual std::string NextLabel() = 0;
  virtual void SetNextLabel(std::string_view label) = 0;
  virtual std::string PreCommand() const = 0;
  /// Replaces the step's pre-command until the next step is entered ("" clears it).
  virtual void SetPreCommand(std::string_view command) = 0;
  virtual std::string Command() const = 0;
  virtual void SetResult(bool result) = 0;

  // --- The file-choice window -------------------------------------------------------------
  /// What the file-choice window offers.
  struct FileChoice {
    std::string title;        // "Choose A Script To Run"
    std::string folder;       // the folder shown first (Windows-style or POSIX)
    std::string filter_name;  // "Quillora Scripts"
    std::string pattern;      // "*.QLS"
  };
  /// Lets the user pick a file: the files of the folder that match the pattern are offered, or
  /// a name is typed (relative to the folder, or a full path). Gives the chosen file's path
  /// (folder + "\" + name for a name), or nullopt when the user cancels or picks nothing. A
  /// name that names no file is said and asked again. Stands in for the system's open-file
  /// dialog.
  virtual std::optional<std::string> ChooseFile(const FileChoice& request) = 0;

  // --- Item context -----------------------------------------------------------------------
  virtual void SetItemSubject(std::string_view subject) = 0;
  virtual void SetItemSender(std::string_view sender) = 0;
  /// The item's date and time as text ("12/24/1998 9:42:00 AM"); fills "<Date>" and "<Time>".
  virtual void SetItemDate(std::string_view date) = 0;

  // --- Services ---------------------------------------------------------------------------
  /// The page's text, "" without a connection or when the server fails.
  virtual std::string GetPage(std::string_view url) = 0;
  virtual void OpenDocument(std::string_view path_or_url) = 0;
  virtual void PrintFile(std::string_view path) = 0;
  virtual void ShowMap(std::string_view street, std::string_view city, std::string_view state,
                       std::string_view postal_code) = 0;
  virtual void SearchInternet(std::string_view engine, std::string_view words) = 0;
  virtual void PlayGame(std::string_view argument) = 0;
  /// Opens the script in the editor that setting "General"/"Editor" names (a command line; the
  /// path is added as its last argument), else $VISUAL or $EDITOR, else the desktop's opener.
  virtual void EditScript(std::string_view path) = 0;
  virtual void HandleFile(std::string_view path) = 0;
  virtual void SetHelpFile(std::string_view path) = 0;
  /// The persona's name.
  virtual std::string Name() const = 0;

  // --- Phone-message form -----------------------------------------------------------------
  virtual void SetFormType(int type) = 0;
  virtual void SetCaller(std::string_view caller) = 0;
  virtual void SetCompany(std::string_view company) = 0;
  virtual void SetPhone(std::string_view phone) = 0;
  virtual std::string CallNotes() const = 0;
  virtual void SetCallNotes(std::string_view notes) = 0;
  /// 0, 1 or 2.
  virtual int CallStatus() const = 0;
  virtual void SetCallStatus(int status) = 0;
};

/// The engine QUILLORA_ENGINE names: "desktop", "tty" or "scripted". Without a choice, the
/// desktop engine when a display is reachable, the terminal engine when standard input is a
/// terminal, else the scripted engine. An engine asked for that cannot be had is said in one
/// line on standard error and the next one is taken. Null when none can be made (the caller's
/// engine calls are then skipped).
std::unique_ptr<Secretary> CreateEngine();

// --- Windows that are not the persona's ---------------------------------------------------
// Programs that draw windows of their own (the installer's dialogs) answer them from the same
// answers file and write them to the same transcript as the scripted engine.

/// True when windows are to be answered by a person in the terminal: QUILLORA_ENGINE is "tty",
/// or it is unset or "desktop" and standard input is a terminal.
bool PersonAnswersInTerminal();
/// The next unused line of QUILLORA_ANSWERS (shared with every engine that reads it); nullopt
/// when none is left or no answers file is named.
std::optional<std::string> TakeScriptedAnswer();
/// Appends one JSON line to QUILLORA_TRANSCRIPT: "kind", "time" (the program clock) and "pid",
/// then the text fields in order and "choices" as a list. Nothing without a transcript.
void TranscribeWindow(std::string_view kind,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<std::string>& choices);

}  // namespace quillora::engine

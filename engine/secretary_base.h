// The state both persona engines share: the window being built, the answers, the script being
// stepped, the item context, the phone-message form and the services.
//
// An engine only decides how a window is presented and answered (Present), how a message is
// said without waiting (Announce), how the persona is hidden (Conceal) and how idle clicks
// arrive (PollClick); everything else lives here so that the two engines behave alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/script.h"

namespace quillora::engine {

/// The texts the engine itself says when a service cannot be used.
inline constexpr std::string_view kPrintingNotAvailable =
    "I'm sorry, <YourName>, but printing is not available: no print command (lp or lpr) was "
    "found on this computer.";
inline constexpr std::string_view kPrintingFailed =
    "I'm sorry, <YourName>, but the printer did not take that: no printer is set up on this "
    "computer, or it did not answer.";
inline constexpr std::string_view kServiceNotConfigured =
    "I'm sorry, <YourName>, but the service \"<Service>\" is not configured.";
inline constexpr std::string_view kMapNotConfigured =
    "I'm sorry, <YourName>, but no map service is configured.";
inline constexpr std::string_view kNoGameConfigured =
    "I'm sorry, <YourName>, but no game is configured.";
inline constexpr std::string_view kNoSuchFile =
    "I'm sorry, <YourName>, but I can't find the file <FileName>.";
/// Seconds an engine notice stays up.
inline constexpr double kNoticeWait = 3;

/// The entries of the call-status list of the phone-message form, by status 0, 1, 2.
inline constexpr std::string_view kCallStatusNames[] = {"Resolved", "Call", "Left Msg"};

/// The phone-message form's fields.
struct PhoneForm {
  int type = 0;  // 1 = the phone-message form is shown on the next Show
  std::string caller, company, phone, notes;
  int status = 0;
};

/// A window as it is presented: placeholders filled, the list split, defaults resolved.
struct View {
  std::string title, message, icon, picture, sound;
  double wait = 0;          // seconds a window that does not wait for an answer stays up
  bool wait_given = false;  // false when neither step nor code set Wait
  int expression = 1;
  bool wink = false;
  std::vector<std::string> entries;  // without the "^"
  std::vector<bool> marked;          // entries that began with "^"
  int preselected = -1;              // 0-based, -1 for none
  int input_style = 0;
  bool has_input_field = false;
  std::string input_text;
  bool read_only = false;
  Buttons buttons = Buttons::kNone;
  int default_reply = kReplyNone;  // the reply of the default button
  int alert = 0;
  bool brief = false;
  bool positioned = false;  // Position put the persona at (x, y)
  int x = 0, y = 0;
  bool form = false;  // the phone-message form
  PhoneForm form_fields;
  /// The file-choice window: entries are the file names of folder.
  bool file_choice = false;
  std::string folder;
  /// A window with buttons, with a list or a form waits for an answer; others close after wait.
  bool WaitsForAnswer() const { return buttons != Buttons::kNone || !entries.empty() || form; }
};

/// What a presented window came back with.
struct Answer {
  int reply = kReplyNone;
  int choice_index = -1;
  std::string input_text;
  bool end_script = false;  // the user ended the script (Escape, "End")
  bool answered = false;    // a person (a key, an answer line) answered, not a time-out
  std::string call_notes;
  int call_status = 0;
};

/// The reply codes of a window's buttons, left to right.
inline std::vector<int> ButtonReplies(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOkOnly:
      return {kReplyOk};
    case Buttons::kOkCancel:
      return {kReplyOk, kReplyCancel};
    case Buttons::kYesNo:
      return {kReplyYes, kReplyNo};
    case Buttons::kNone:
      break;
  }
  return {};
}
/// The index of the entry that a Preselect value names (an index from 0, or an entry's text,
/// exact spelling first, then without regard to case); -1 when it names none.
int ResolvePreselect(std::string_view preselect, const std::vector<std::string>& entries);

class SecretaryBase : public Secretary {
 public:
  SecretaryBase();
  ~SecretaryBase() override;

  void Reset() override;
  void SetTitle(std::string_view title) override;
  void SetMessage(std::string_view message) override;
  std::string Message() const override;
  void SetIcon(std::string_view icon) override;
  void SetPicture(std::string_view picture) override;
  void SetSound(std::string_view sound) override;
  void SetWait(double seconds) override;
  void SetExpression(int expression) override;
  void SetWink(bool wink) override;
  void SetChoices(std::string_view choices) override;
  void SetPreselect(std::string_view preselect) override;
  void SetInputStyle(int style) override;
  void SetInputText(std::string_view text) override;
  void SetReadOnly(bool read_only) override;
  void SetBrief(bool brief) override;
  void SetDefaultButton(int button) override;
  void SetAlert(int alert) override;
  void Position(int x, int y) override;
  void SetButtons(Buttons buttons) override;
  void Show() override;
  void Say() override;
  void Hide() override;

  int ReplyCode() override;
  std::string Choice() const override;
  int ChoiceIndex() const override;
  std::string InputText() const override;
  void SetResident(bool resident) override;
  bool Resident() const override;
  void SetIdleNote(std::string_view note) override { idle_note_ = note; }
  /// The note the host gave for the idle persona ("" for none).
  const std::string& IdleNote() const { return idle_note_; }
  long AnsweredCount() const override { return answered_count_; }

  void SetScriptFile(std::string_view path) override;
  std::string ScriptFile() const override;
  void SetLabel(std::string_view label) override;
  std::string Label() const override;
  std::string NextLabel() override;
  void SetNextLabel(std::string_view label) override;
  std::string PreCommand() const override;
  void SetPreCommand(std::string_view command) override;
  std::string Command() const override;
  void SetResult(bool result) override;

  std::optional<std::string> ChooseFile(const FileChoice& request) override;

  void SetItemSubject(std::string_view subject) override;
  void SetItemSender(std::string_view sender) override;
  void SetItemDate(std::string_view date) override;

  std::string GetPage(std::string_view url) override;
  void OpenDocument(std::string_view path_or_url) override;
  void PrintFile(std::string_view path) override;
  void ShowMap(std::string_view street, std::string_view city, std::string_view state,
               std::string_view postal_code) override;
  void SearchInternet(std::string_view engine, std::string_view words) override;
  void PlayGame(std::string_view argument) override;
  void EditScript(std::string_view path) override;
  void HandleFile(std::string_view path) override;
  void SetHelpFile(std::string_view path) override;
  std::string Name() const override;

  void SetFormType(int type) override;
  void SetCaller(std::string_view caller) override;
  void SetCompany(std::string_view company) override;
  void SetPhone(std::string_view phone) override;
  std::string CallNotes() const override;
  void SetCallNotes(std::string_view notes) override;
  int CallStatus() const override;
  void SetCallStatus(int status) override;

  /// The window another engine built, presented by this one (an engine that lost its display
  /// hands its windows on to the next engine it can use).
  Answer PresentFor(const View& view) { return Present(view); }
  void AnnounceFor(const View& view) { Announce(view); }
  void ConcealFor() { Conceal(); }
  int PollClickFor() { return PollClick(); }

  /// The help page set by the host ("" until set).
  const std::string& HelpFile() const { return help_file_; }
  /// The window as it would be presented now (placeholders filled, defaults resolved).
  View BuildView() const;

 protected:
  /// Presents a window and waits for its answer (or its Wait seconds when it does not wait).
  virtual Answer Present(const View& view) = 0;
  /// Draws a message and returns at once.
  virtual void Announce(const View& view) = 0;
  /// Hides the persona.
  virtual void Conceal() = 0;
  /// A click on the idle persona (kReplyLeftClick, kReplyRightClick) or kReplyNone; each click
  /// is given once.
  virtual int PollClick() { return kReplyNone; }
  /// Gives the terminal to a program run in it (an editor) and takes it back afterwards.
  virtual void SuspendScreen() {}
  virtual void ResumeScreen() {}
  /// False for an engine that runs without a person at the terminal: EditScript then hands the
  /// script to the desktop's opener instead of running $VISUAL/$EDITOR and waiting for it.
  virtual bool RunsEditorsInTerminal() const { return true; }
  /// Shows one of the engine's own notices (Wait kNoticeWait, no buttons) without touching the
  /// window being built or the answers of the last window.
  void Notice(std::string_view message);

 private:
  struct Window {
    std::string title, message, icon, picture, sound;
    std::optional<double> wait;
    int expression = 1;
    bool wink = false;
    std::string choices, preselect;
    int input_style = 0;
    std::string input_text;
    bool read_only = false;
    bool brief = false;
    int default_button = 0;
    int alert = 0;
    bool positioned = false;
    int x = 0, y = 0;
    Buttons buttons = Buttons::kNone;
    bool step_texts = false;  // choices and input text came from the step: fill them too
  };

  View MakeView(const Window& window) const;
  std::string FillText(std::string_view text) const;

  Window window_;
  int reply_ = kReplyNone;
  int choice_index_ = -1;
  std::string choice_;
  bool resident_ = false;

  Script script_;
  bool script_loaded_ = false;
  bool ended_ = false;  // the user ended the script
  long answered_count_ = 0;
  std::optional<Step> step_;
  std::string label_;
  std::optional<std::string> next_override_;
  std::optional<std::string> pre_command_override_;
  bool result_ = false;

  ItemContext item_;
  PhoneForm form_;
  std::string help_file_;
  std::string idle_note_;
};

/// The scripted engine: answers from QUILLORA_ANSWERS, every window to QUILLORA_TRANSCRIPT.
std::unique_ptr<Secretary> CreateScriptedEngine();
/// The terminal engine on the controlling terminal; null when there is none.
std::unique_ptr<Secretary> CreateTtyEngine();
/// The desktop engine (its module loaded and a display opened); null, with why in *error,
/// when either fails.
std::unique_ptr<Secretary> CreateDesktopEngine(std::string* error);

}  // namespace quillora::engine

// Message texts, message boxes and their answers in the dialog and no-dialog modes, the status
// note, the pointer and the progress figure.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "engine/engine.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "resources/strings.h"
#include "setup/dialog_window.h"
#include "setup/qlsetup.h"

namespace quillora::setup {
namespace {

// Puts a question to the user through whichever channel is available and returns the chosen
// button. AskUser takes the default answer at once when dialogs are off; otherwise it tries the
// installed handler, the terminal dialogs, the persona and finally plain terminal input, in that
// order. DefaultAnswer supplies the result wherever a channel gets no usable reply, and
// AskUserLogged adds the question and its answer to the log. The pointer count, the status note
// and the installed handler are shared by the whole process.
std::function<int(std::string_view, int, std::string_view)> g_message_box;
// Nesting depth of the hourglass, 0 for the normal pointer.
int g_hourglass = 0;
std::string g_status_note;

std::string ButtonsText(int buttons) {
  switch (buttons) {
    case kOkCancel:
      return "[O]K / [C]ancel";
    case kAbortRetryIgnore:
      return "[A]bort / [R]etry / [I]gnore";
    case kYesNoCancel:
      return "[Y]es / [N]o / [C]ancel";
    case kYesNo:
      return "[Y]es / [N]o";
    case kRetryCancel:
      return "[R]etry / [C]ancel";
    default:
      return "[O]K";
  }
}

// The answer a letter typed on the terminal stands for, 0 when it names no button of the box.
int AnswerOfLetter(int buttons, char letter) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // A letter counts only if the box has that button: R is accepted for Abort/Retry/Ignore but not
  // for Yes/No.
  auto offers = [&](int answer) {
    switch (buttons) {
      case kOkCancel:
        return answer == kOk || answer == kCancel;
      case kAbortRetryIgnore:
        return answer == kAbort || answer == kRetry || answer == kIgnore;
      case kYesNoCancel:
        return answer == kYes || answer == kNo || answer == kCancel;
      case kYesNo:
        return answer == kYes || answer == kNo;
      case kRetryCancel:
        return answer == kRetry || answer == kCancel;
      default:
        return answer == kOk;
    }
  };
  const std::pair<char, int> letters[] = {{'O', kOk},    {'C', kCancel}, {'A', kAbort},
                                          {'R', kRetry}, {'I', kIgnore}, {'Y', kYes},
                                          {'N', kNo}};
  for (auto [l, answer] : letters)
    if (l == letter && offers(answer)) return answer;
  return 0;
}

// The platform's message box: asked on the terminal when there is one, otherwise the prompt
// goes to standard error and the default button answers.
int PlatformMessageBox(std::string_view prompt, int flags, std::string_view title) {
  // The low three bits of flags select the set of buttons.
  int buttons = flags & 7;
  std::cerr << "\n== " << title << " ==\n" << prompt << "\n";
  if (!platform::StandardInputIsTerminal()) {
    int answer = DefaultAnswer(flags);
    std::cerr << "(answered " << ResourceText(2099 + answer) << ")\n";
    return answer;
  }
  for (;;) {
    std::cerr << ButtonsText(buttons) << "? " << std::flush;
    std::string line;
    // End of input must take the default, or the loop would ask for ever.
    if (!std::getline(std::cin, line)) return DefaultAnswer(flags);
    line = Trim(line);
    if (line.empty()) return DefaultAnswer(flags);
    // Only the first letter counts, so "yes" works like "y"; a result of 0 asks again.
    if (int answer = AnswerOfLetter(buttons, line[0])) return answer;
  }
}

// A message box as a persona window: the engine draws it in the terminal, or the scripted
// engine answers it from QUILLORA_ANSWERS and writes it to the transcript. Boxes with buttons
// the persona has not (Abort/Retry/Ignore, Retry/Cancel, Yes/No/Cancel) offer them as a list.
std::optional<int> PersonaMessageBox(std::string_view prompt, int flags, std::string_view title) {
  // Created on the first call and kept for later boxes. A failed creation is kept as well, so each
  // later call also returns nullopt and AskUser moves on to the platform's box.
  static std::unique_ptr<engine::Secretary> persona = engine::CreateEngine();
  if (!persona) return std::nullopt;
  int buttons = flags & 7;
  int position = (flags & kDefaultButton3) ? 3 : (flags & kDefaultButton2) ? 2 : 1;
  persona->Reset();
  persona->SetTitle(title);
  // The pair is replaced first; the other order would leave a stray carriage return before each
  // "|".
  persona->SetMessage(ReplaceAll(ReplaceAll(prompt, "\r\n", "|"), "\n", "|"));
  int icon = flags & 0x70;
  persona->SetIcon(icon == kCritical      ? "Critical"
                   : icon == kQuestion    ? "Question"
                   : icon == kExclamation ? "Exclamation"
                   : icon == kInformation ? "Information"
                                          : "");
  // Holds the answers in the order of the choices shown, so that the chosen index leads back to
  // its answer.
  std::vector<int> listed;
  if (buttons == kAbortRetryIgnore) listed = {kAbort, kRetry, kIgnore};
  if (buttons == kRetryCancel) listed = {kRetry, kCancel};
  if (buttons == kYesNoCancel) listed = {kYes, kNo, kCancel};
  if (!listed.empty()) {
    std::string choices;
    for (int answer : listed) choices += (choices.empty() ? "" : "|") + ResourceText(2099 + answer);
    persona->SetChoices(choices);
    // The preselection counts from 0 and is held within the list: the third button as default on
    // Retry/Cancel gives min(3, 2) - 1 = 1, which is Cancel, as in DefaultAnswer.
    persona->SetPreselect(std::to_string(std::min<size_t>(position, listed.size()) - 1));
    persona->OkOnly();
    // Read before Show, so that a higher count afterwards proves that this very box was answered.
    long answered = persona->AnsweredCount();
    persona->Show();
    NoteWindowAnswered(persona->AnsweredCount() > answered, "MsgBox");
    int index = persona->ChoiceIndex();
    return index >= 0 && index < static_cast<int>(listed.size()) ? listed[index]
                                                                 : DefaultAnswer(flags);
  }
  if (buttons == kOkCancel)
    persona->OkCancel();
  else if (buttons == kYesNo)
    persona->YesNo();
  else
    persona->OkOnly();
  persona->SetDefaultButton(position);
  long answered = persona->AnsweredCount();
  persona->Show();
  // A box that keeps coming back with its default taken (Retry on a folder that cannot be
  // made) would otherwise be shown for ever when nobody is left to answer.
  NoteWindowAnswered(persona->AnsweredCount() > answered, "MsgBox");
  switch (persona->ReplyCode()) {
    case engine::kReplyOk:
      return kOk;
    case engine::kReplyCancel:
      return kCancel;
    case engine::kReplyYes:
      return kYes;
    case engine::kReplyNo:
      return kNo;
    default:
      return DefaultAnswer(flags);
  }
}

}  // namespace

// Positions count from 1 and 0 means not found. With "Copy |1 now" the marker is found at 6: the
// five characters before it are copied, the value is added and the search resumes at 8. An
// inserted value is not searched again for its own marker, but the pairs that follow do see it.
std::string ResourceText(int n, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = LoadString(StringTableId::kQLSetup, n);
  for (const auto& [marker, value] : pairs) {
    // An empty marker would never move the search forward.
    if (marker.empty()) continue;
    std::string out;
    size_t from = 1;
    for (size_t at; (at = InStrNoCase(text, marker, from)) != 0; from = at + marker.size()) {
      out += text.substr(from - 1, at - from);
      out += value;
    }
    out += text.substr(from - 1);
    text = out;
  }
  return text;
}

// Each test matches when all bits of a set are present, so it also matches a larger set containing
// them; the order of the tests therefore matters. A position beyond the last button falls to the
// last one: Yes/No with the third as default gives No.
int DefaultAnswer(int flags) {
  int position = (flags & kDefaultButton3) ? 3 : (flags & kDefaultButton2) ? 2 : 1;
  int buttons = flags & 7;
  if ((buttons & kRetryCancel) == kRetryCancel) return position == 1 ? kRetry : kCancel;
  if ((buttons & kYesNoCancel) == kYesNoCancel)
    return position == 1 ? kYes : position == 2 ? kNo : kCancel;
  if ((buttons & kOkCancel) == kOkCancel) return position == 1 ? kOk : kCancel;
  if ((buttons & kAbortRetryIgnore) == kAbortRetryIgnore)
    return position == 1 ? kAbort : position == 2 ? kRetry : kIgnore;
  if ((buttons & kYesNo) == kYesNo) return position == 1 ? kYes : kNo;
  return kOk;
}

void SetMessageBoxHandler(
    std::function<int(std::string_view prompt, int flags, std::string_view title)> handler) {
  // An empty function brings back the built-in boxes, since AskUser tests it before each call.
  g_message_box = std::move(handler);
}

int AskUser(std::string_view prompt, int flags, std::string_view title) {
  SetupState& state = State();
  // With dialogs off not even an installed handler is asked.
  if (state.NoDialogs()) {
    int answer = DefaultAnswer(flags);
    if (state.silent && !state.message_file.empty()) {
      platform::AppendFile(state.message_file, std::string(prompt) + "\n");  // failures ignored
    }
    if (state.status_mode) {
      state.status_text += prompt;
      // Prompts pile up without a separator and the first 255 characters win: after 250, a prompt
      // of 20 adds only 5.
      state.status_text = Left(state.status_text, 255);
    }
    return answer;
  }
  int previous = g_hourglass;
  g_hourglass = 0;  // the normal pointer while the box is up
  int answer;
  if (g_message_box) {
    answer = g_message_box(prompt, flags, title);
  } else if (DialogsInTerminal()) {
    answer = TerminalMessageBox(std::string(prompt), flags, std::string(title));
  } else if (auto shown = PersonaMessageBox(prompt, flags, title)) {
    // Reached unless no engine could be created; a box without a usable reply still returns the
    // default.
    answer = *shown;
  } else {
    answer = PlatformMessageBox(prompt, flags, title);
  }
  // Sets the saved depth back outright, so changes made to the count while the box was up are
  // lost.
  g_hourglass = previous;
  StopWhenInterrupted();
  return answer;
}

// Asks first, because the logged text ends with the name of the button taken. A kind of 2 logs a
// warning, any other value an error.
int AskUserLogged(std::string_view prompt, int flags, std::string_view title, int kind) {
  int answer = AskUser(prompt, flags, title);
  // A handler may return a number outside the known buttons; text 2107 then stands in for the
  // name.
  int name = answer >= kOk && answer <= kNo ? 2099 + answer : 2107;
  std::string message =
      std::string(prompt) + "\n(" + ResourceText(2012, {{"|1", ResourceText(name)}}) + ")";
  if (kind == 2)
    LogWarningChecked(message);
  else
    LogErrorChecked(message);
  return answer;
}

// The note is stored even when dialogs are off and nothing is drawn.
void ShowStatusNote(std::string_view text) {
  g_status_note = std::string(text);
  if (State().NoDialogs()) return;
  if (DialogsInTerminal())
    DrawStatusLine(g_status_note);
  else
    std::cerr << g_status_note << "\n";
}

void HideStatusNote() {
  g_status_note.clear();
  // Only the terminal dialogs have a line to clear; a note written to standard error stays.
  if (!State().NoDialogs() && DialogsInTerminal()) DrawStatusLine("");
}

void ShowHourglass() { ++g_hourglass; }

void RestorePointer() {
  // Stops at 0, so that a surplus call does not cancel out the next ShowHourglass.
  if (g_hourglass > 0) --g_hourglass;
}

int DrawProgress(double fraction, bool final) {
  // Rounds to the nearest whole percent, so 0.125 becomes 13. Until the final call the result is
  // held between 1 and 99: 0.996 rounds to 100 but shows 99.
  int percent = static_cast<int>(std::floor(100 * fraction + 0.5));
  if (!final) {
    if (percent <= 0) percent = 1;
    if (percent >= 100) percent = 99;
  }
  // The state keeps the fraction as given, neither rounded nor held within limits.
  State().progress = fraction;
  DrawCopyProgress(fraction, percent);
  return percent;
}

}  // namespace quillora::setup

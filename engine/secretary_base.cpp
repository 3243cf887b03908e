// The shared engine state: window building, answers, script stepping, item context, the
// phone-message form and the services (web pages, documents, printing, maps, searches).
#include "engine/secretary_base.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>

#include "common/text.h"
#include "platform/curl_loader.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::engine {
namespace {

// Typed long because libcurl's easy_setopt is variadic and reads CURLOPT_TIMEOUT as a long; a
// plain int there would be passed with the wrong width on many platforms.
constexpr long kPageTimeoutSeconds = 15;
constexpr int kPrintTimeoutSeconds = 60;
constexpr size_t kPageLimit = 32u << 20;  // a page larger than this is not a page we want

std::string Setting(std::string_view section, std::string_view key,
                    std::string_view default_value = "") {
  return platform::GetSetting(platform::kApplication, section, key, default_value);
}

// Blank-separated words; double quotes group words.
std::vector<std::string> Words(std::string_view text) {
  // any records that a word has begun, even an empty one, so "" yields an empty word while a run
  // of blanks yields none. For example, "my editor" -n gives two words: my editor, and -n. A quote
  // that is not closed takes the rest of the text, blanks included, into the last word.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// A path as a command line gives it: blanks around it and one pair of enclosing quotes removed.
std::string Unquote(std::string_view text) {
  std::string t = Trim(text);
  // The size test keeps a lone quote mark from counting as both the opening and the closing one.
  // Blanks inside the quotes stay, since trimming happens before they are removed.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return t;
}

// libcurl may call this many times for one page, each call bringing the next piece. Any return
// other than the byte count offered makes easy_perform fail, and GetPage then returns "" rather
// than a cut-off page.
size_t CollectPage(char* data, size_t size, size_t count, void* user) {
  auto* page = static_cast<std::string*>(user);
  size_t n = size * count;
  if (page->size() + n > kPageLimit) return 0;  // aborts the transfer
  page->append(data, n);
  return n;
}

}  // namespace

int ResolvePreselect(std::string_view preselect, const std::vector<std::string>& entries) {
  std::string p = Trim(preselect);
  if (p.empty() || entries.empty()) return -1;
  // A number in range wins over an entry with the same text: with entries "2", "1", "0", the value
  // "2" gives index 2, the entry "0". A number out of range or with a fraction falls through to
  // the text search, so "5" can still name an entry "5" in a short list. The range tests come
  // before the cast to int, which would be undefined for a huge value.
  if (IsNumeric(p)) {
    double n = Val(p);
    if (n >= 0 && n < static_cast<double>(entries.size()) && n == static_cast<int>(n)) {
      return static_cast<int>(n);
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == p) return static_cast<int>(i);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (EqualsNoCase(entries[i], p)) return static_cast<int>(i);
  }
  return -1;
}

SecretaryBase::SecretaryBase() = default;
SecretaryBase::~SecretaryBase() = default;

// --- The window ------------------------------------------------------------------------------

void SecretaryBase::Reset() {
  window_ = Window{};
  form_.type = 0;
}
void SecretaryBase::SetTitle(std::string_view title) { window_.title = std::string(title); }
void SecretaryBase::SetMessage(std::string_view message) { window_.message = std::string(message); }
std::string SecretaryBase::Message() const { return window_.message; }
void SecretaryBase::SetIcon(std::string_view icon) { window_.icon = std::string(icon); }
void SecretaryBase::SetPicture(std::string_view picture) { window_.picture = std::string(picture); }
void SecretaryBase::SetSound(std::string_view sound) { window_.sound = std::string(sound); }
void SecretaryBase::SetWait(double seconds) { window_.wait = seconds < 0 ? 0 : seconds; }
void SecretaryBase::SetExpression(int expression) { window_.expression = expression; }
void SecretaryBase::SetWink(bool wink) { window_.wink = wink; }
void SecretaryBase::SetChoices(std::string_view choices) {
  window_.choices = std::string(choices);
  window_.step_texts = false;
}
void SecretaryBase::SetPreselect(std::string_view preselect) {
  window_.preselect = std::string(preselect);
}
void SecretaryBase::SetInputStyle(int style) { window_.input_style = style; }
void SecretaryBase::SetInputText(std::string_view text) {
  window_.input_text = std::string(text);
  window_.step_texts = false;
}
void SecretaryBase::SetReadOnly(bool read_only) { window_.read_only = read_only; }
void SecretaryBase::SetBrief(bool brief) { window_.brief = brief; }
void SecretaryBase::SetDefaultButton(int button) { window_.default_button = button; }
void SecretaryBase::SetAlert(int alert) { window_.alert = alert; }
void SecretaryBase::Position(int x, int y) {
  window_.positioned = true;
  window_.x = x;
  window_.y = y;
}
void SecretaryBase::SetButtons(Buttons buttons) { window_.buttons = buttons; }

// item_ is read when a view is built, so the item's subject, sender and date may be set after the
// message that refers to them.
std::string SecretaryBase::FillText(std::string_view text) const {
  return FillPlaceholders(text, item_);
}

View SecretaryBase::MakeView(const Window& window) const {
  View view;
  view.title = FillText(window.title);
  view.message = FillText(window.message);
  view.icon = window.icon;
  view.picture = window.picture;
  view.sound = window.sound;
  view.wait = window.wait.value_or(0);
  view.wait_given = window.wait.has_value();
  view.expression = window.expression;
  view.wink = window.wink;
  if (!window.choices.empty()) {
    for (auto& entry : Split(window.choices, "|")) {
      bool marked = !entry.empty() && entry[0] == '^';
      if (marked) entry.erase(0, 1);
      view.entries.push_back(window.step_texts ? FillText(entry) : entry);
      view.marked.push_back(marked);
    }
  }
  view.preselected = ResolvePreselect(window.preselect, view.entries);
  view.input_style = window.input_style;
  view.has_input_field = window.input_style != 0 && window.input_style != 8;
  view.input_text = window.step_texts ? FillText(window.input_text) : window.input_text;
  view.read_only = window.read_only;
  view.buttons = window.buttons;
  auto replies = ButtonReplies(window.buttons);
  if (!replies.empty()) {
    size_t n = window.default_button;
    view.default_reply = (n >= 1 && n <= replies.size()) ? replies[n - 1] : replies[0];
  }
  view.alert = window.alert;
  view.brief = window.brief;
  view.positioned = window.positioned;
  view.x = window.x;
  view.y = window.y;
  if (form_.type == 1) {
    view.form = true;
    view.form_fields = form_;
  }
  return view;
}

View SecretaryBase::BuildView() const { return MakeView(window_); }

void SecretaryBase::Show() {
  // The view is kept for the whole call because the answer is judged against what was presented:
  // its entries, its input field and its form.
  View view = BuildView();
  Answer answer = Present(view);
  if (answer.answered) ++answered_count_;
  reply_ = answer.reply;
  // Cleared first so that a window without a valid pick does not leave the choice of the window
  // before it.
  choice_index_ = -1;
  choice_.clear();
  if (answer.choice_index >= 0 && answer.choice_index < static_cast<int>(view.entries.size())) {
    choice_index_ = answer.choice_index;
    choice_ = view.entries[answer.choice_index];
  }
  // The typed text becomes the window's own, so InputText returns it and another Show starts from
  // it. Filling is switched off so that typed text resembling a placeholder stays as typed.
  if (view.has_input_field && !view.read_only) {
    window_.input_text = answer.input_text;
    window_.step_texts = false;
  }
  if (view.form) {
    form_.notes = answer.call_notes;
    form_.status = answer.call_status;
  }
  // Once ended_ is set, the script getters return "" and SetLabel loads no step, until
  // SetScriptFile starts again. Without a loaded script, the user's wish to end has nothing to act
  // on.
  if (answer.end_script && script_loaded_) ended_ = true;
}

// Nothing comes back from Announce, so the reply, choice and input text of the last Show remain.
void SecretaryBase::Say() { Announce(BuildView()); }

void SecretaryBase::Hide() { Conceal(); }

void SecretaryBase::Notice(std::string_view message) {
  // A local window, and an answer that is dropped, keep the caller's window and last reply intact
  // while the notice is up.
  Window notice;
  notice.title = Name();
  notice.message = std::string(message);
  notice.wait = kNoticeWait;
  notice.expression = 2;
  View view = MakeView(notice);
  // MakeView copies the form from form_, so without this a notice given while the form is
  // requested would appear as that form and wait for an answer.
  view.form = false;
  Present(view);
}

// --- Answers ---------------------------------------------------------------------------------

int SecretaryBase::ReplyCode() {
  if (resident_) {
    // A waiting click takes precedence over the last window's reply but does not overwrite it:
    // once the clicks are used up, the same reply is returned again. When the persona is not
    // resident, clicks are not polled here.
    if (int click = PollClick(); click != kReplyNone) return click;
  }
  return reply_;
}
std::string SecretaryBase::Choice() const { return choice_; }
int SecretaryBase::ChoiceIndex() const { return choice_index_; }
std::string SecretaryBase::InputText() const { return window_.input_text; }
void SecretaryBase::SetResident(bool resident) { resident_ = resident; }
bool SecretaryBase::Resident() const { return resident_; }

// --- Script stepping -------------------------------------------------------------------------

void SecretaryBase::SetScriptFile(std::string_view path) {
  // Lifts the end set by Show, so giving the same path again restarts a script the user ended. The
  // window and the last answers are left alone; SetLabel clears the answers.
  ended_ = false;
  step_.reset();
  label_.clear();
  next_override_.reset();
  pre_command_override_.reset();
  if (path.empty()) {
    script_.Clear();
    script_loaded_ = false;
    return;
  }
  script_.Load(path);  // an unreadable file leaves a script without steps
  script_loaded_ = true;
}

std::string SecretaryBase::ScriptFile() const {
  // After the user ends the script the path reads as "", although script_ still holds it. A caller
  // can use this to notice the end.
  return script_loaded_ && !ended_ ? script_.path() : "";
}

// Everything that belongs to the previous step is cleared before the early returns, so an empty or
// unknown label leaves no old answer, result or override behind. Overrides and the result for a
// step must therefore be set after this call.
void SecretaryBase::SetLabel(std::string_view label) {
  step_.reset();
  label_.clear();
  next_override_.reset();
  pre_command_override_.reset();
  result_ = false;
  reply_ = kReplyNone;
  choice_index_ = -1;
  choice_.clear();
  if (label.empty() || !script_loaded_ || ended_) return;
  script_.Refresh();
  // step_ holds its own copy of the step, so a later Refresh does not change the one being played.
  step_ = script_.Find(label);
  // An unknown label leaves Label() empty and the window as it was.
  if (!step_) return;
  label_ = std::string(label);
  // Starting from a fresh window returns the settings a step does not supply here, such as the
  // alert, default button and position, to their defaults. Code that wants them must set them
  // after SetLabel.
  Window window;
  window.title = step_->title;
  window.message = step_->message;
  window.icon = step_->icon;
  window.picture = step_->picture;
  window.sound = step_->sound;
  window.wait = step_->wait;
  window.expression = step_->expression;
  window.wink = step_->wink;
  window.choices = step_->choices;
  window.preselect = step_->preselect;
  window.input_style = step_->input_style;
  window.input_text = step_->input_text;
  window.read_only = step_->read_only;
  window.buttons = step_->buttons;
  window.step_texts = true;
  window_ = std::move(window);
  form_.type = 0;
}

std::string SecretaryBase::Label() const { return ended_ ? "" : label_; }

// An override wins, even an empty one, and it works without a step. Otherwise the step decides
// from the result, reply and choice gathered since SetLabel. Nothing is changed, so it may be
// asked repeatedly.
std::string SecretaryBase::NextLabel() {
  if (ended_) return "";
  if (next_override_) return *next_override_;
  if (!step_) return "";
  StepOutcome outcome;
  outcome.result = result_;
  outcome.reply = reply_;
  // Positions count from 1 and 0 means no choice: index 2 is passed as 3.
  outcome.choice_position = choice_index_ >= 0 ? choice_index_ + 1 : 0;
  return NextLabelOf(*step_, outcome);
}

// Holds until the next SetLabel or SetScriptFile.
void SecretaryBase::SetNextLabel(std::string_view label) { next_override_ = std::string(label); }

// Unlike the next label, an override here counts only while a step is loaded. An empty one
// suppresses the step's own command.
std::string SecretaryBase::PreCommand() const {
  if (ended_ || !step_) return "";
  return pre_command_override_ ? *pre_command_override_ : step_->pre_command;
}

void SecretaryBase::SetPreCommand(std::string_view command) {
  pre_command_override_ = std::string(command);
}

std::string SecretaryBase::Command() const { return ended_ || !step_ ? "" : step_->command; }

// Read by NextLabel, so it must be set between SetLabel, which puts it back to false, and
// NextLabel.
void SecretaryBase::SetResult(bool result) { result_ = result; }

// --- The file-choice window ----------------------------------------------------------------

namespace {

// A typed name that is a full path rather than a name inside the folder.
bool IsFullPath(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  // A drive letter with a colon is enough, so "C:a.txt" also counts as full. The cast is needed
  // because isalpha is undefined for negative char values.
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// The folder's path with a name: "\\" inside a Windows-style folder, "/" inside a POSIX one.
std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // "C:\Docs" and a bare "Docs" get a backslash, "/home/docs" a slash; a folder holding both kinds
  // gets a backslash. An empty folder adds no separator, and one already at the end is not
  // doubled.
  bool windows = path.find('\\') != std::string::npos || path.find('/') == std::string::npos;
  char separator = windows ? '\\' : '/';
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += separator;
  return path + std::string(name);
}

// Tries before the window gives up on names that name no file.
constexpr int kMostFileChoiceTries = 20;

}  // namespace

// Builds its view directly instead of through window_, so the caller's window and last answers
// survive and placeholders in the title are not filled. The folder is listed again on each try, so
// files that have appeared meanwhile are offered.
std::optional<std::string> SecretaryBase::ChooseFile(const FileChoice& request) {
  for (int tries = 0; tries < kMostFileChoiceTries; ++tries) {
    View view;
    view.title = request.title;
    view.message = request.filter_name + " (" + request.pattern + ") in " + request.folder;
    view.icon = "Folder";
    view.file_choice = true;
    view.folder = request.folder;
    for (const auto& name : platform::ListFolder(InFolder(request.folder, request.pattern))) {
      view.entries.push_back(name);
      view.marked.push_back(false);
    }
    view.input_style = 1;  // a one-line field for a typed name
    view.has_input_field = true;
    view.buttons = Buttons::kOkCancel;
    view.default_reply = kReplyOk;
    Answer answer = Present(view);
    if (answer.reply != kReplyOk) return std::nullopt;
    std::string typed = Unquote(answer.input_text);
    std::string path;
    // A typed name wins over a picked entry. One that is not a full path is taken as lying inside
    // the folder, even with subfolders: "sub/a.txt" is looked up below it.
    if (!typed.empty()) {
      path = IsFullPath(typed) ? typed : InFolder(request.folder, typed);
    } else if (answer.choice_index >= 0 &&
               answer.choice_index < static_cast<int>(view.entries.size())) {
      path = InFolder(request.folder, view.entries[answer.choice_index]);
    } else {
      return std::nullopt;  // OK with nothing picked: as a dialog that is closed
    }
    if (platform::FileExists(path)) return path;
    // The file name goes in before Notice fills the remaining placeholders. The loop then shows
    // the window again, until the tries run out and the result is as for Cancel.
    Notice(ReplaceFirst(kNoSuchFile, "<FileName>", typed.empty() ? path : typed));
  }
  return std::nullopt;
}

// --- Item context ----------------------------------------------------------------------------

void SecretaryBase::SetItemSubject(std::string_view subject) {
  item_.subject = std::string(subject);
}
void SecretaryBase::SetItemSender(std::string_view sender) { item_.sender = std::string(sender); }
void SecretaryBase::SetItemDate(std::string_view date) { item_.date = std::string(date); }

// --- Services --------------------------------------------------------------------------------

std::string SecretaryBase::GetPage(std::string_view url) {
  // Every failure below, as well as an empty page, returns "", so a caller can't tell them apart.
  std::string address = Trim(url);
  if (address.empty()) return "";
  const platform::CurlApi* api = platform::Curl();
  if (!api) return "";  // as with no connection
  CURL* curl = api->easy_init();
  if (!curl) return "";
  std::string page;
  api->easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Only web addresses: a script's address never reads local files or other protocols.
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own protocol list, as libcurl checks them separately from the first
  // address.
  api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Applies to an address written without a scheme.
  api->easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
  api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  api->easy_setopt(curl, CURLOPT_TIMEOUT, kPageTimeoutSeconds);
  // Keeps libcurl from using signals for its timeouts, which could disturb other threads of the
  // process.
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl, CURLOPT_USERAGENT, "Quillora");
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectPage);
  // CollectPage gets this pointer back as user; page outlives the transfer because easy_perform
  // returns when it is over.
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  CURLcode rc = api->easy_perform(curl);
  long status = 0;
  api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  api->easy_cleanup(curl);
  // Both tests are needed: without CURLOPT_FAILONERROR, libcurl reports CURLE_OK for a 404, and
  // the server's error page would be returned as the content.
  if (rc != CURLE_OK || status >= 400) return "";
  return page;
}

void SecretaryBase::OpenDocument(std::string_view path_or_url) {
  std::string target = Unquote(path_or_url);
  if (target.empty()) return;
  platform::ShellOpen(target);
}

void SecretaryBase::HandleFile(std::string_view path) {
  std::string target = Unquote(path);
  if (target.empty()) return;
  platform::ShellOpen(target);
}

void SecretaryBase::PrintFile(std::string_view path) {
  std::string file = Unquote(path);
  if (file.empty()) return;
  switch (platform::PrintFile(platform::HostPath(file), kPrintTimeoutSeconds)) {
    case platform::PrintOutcome::kPrinted:
      break;
    case platform::PrintOutcome::kNoPrinter:
      Notice(kPrintingNotAvailable);
      break;
    case platform::PrintOutcome::kFailed:
      Notice(kPrintingFailed);
      break;
  }
}

void SecretaryBase::ShowMap(std::string_view street, std::string_view city, std::string_view state,
                            std::string_view postal_code) {
  std::string address = Trim(Setting("General", "GetMap"));
  if (address.empty()) {
    Notice(kMapNotConfigured);
    return;
  }
  // Encoded values never hold "*", so a later marker is never found inside an earlier value.
  address = ReplaceAll(address, "*A", UrlEncode(street));
  address = ReplaceAll(address, "*C", UrlEncode(city));
  address = ReplaceAll(address, "*S", UrlEncode(state));
  address = ReplaceAll(address, "*Z", UrlEncode(postal_code));
  platform::ShellOpen(address);
}

void SecretaryBase::SearchInternet(std::string_view engine, std::string_view words) {
  std::string address = Trim(Setting("SearchInternet", Trim(engine)));
  if (address.empty()) {
    Notice(ReplaceFirst(kServiceNotConfigured, "<Service>", Trim(engine)));
    return;
  }
  std::string encoded = UrlEncode(Trim(words));
  // "*W" must be tested before the lone "*", or "q=*W" with fox would become "q=foxW". An address
  // with no marker gets the words at its end: "q=" becomes "q=fox".
  if (address.find("*W") != std::string::npos) {
    address = ReplaceAll(address, "*W", encoded);
  } else if (size_t star = address.find('*'); star != std::string::npos) {
    // Some stored search addresses mark the place of the words with a lone "*".
    address.replace(star, 1, encoded);
  } else {
    address += encoded;
  }
  platform::ShellOpen(address);
}

void SecretaryBase::PlayGame(std::string_view argument) {
  std::string game = Trim(Setting("General", "Game"));
  if (game.empty()) {
    Notice(kNoGameConfigured);
    return;
  }
  std::vector<std::string> args;
  // The whole text is passed as one argument, so blanks in it do not split it.
  if (!Trim(argument).empty()) args.push_back(Trim(argument));
  // If the program can't be started, the desktop's opener gets the game alone, without the
  // argument.
  if (!platform::StartProgram(game, args)) platform::ShellOpen(game);
}

void SecretaryBase::EditScript(std::string_view path) {
  std::string file = Unquote(path);
  if (file.empty()) return;
  // The editor the settings name runs in either engine: without a person at the terminal it is
  // started and left to run (a desktop editor). The user's own $VISUAL or $EDITOR is a terminal
  // editor, waited for in the terminal only.
  auto configured = Words(Setting("General", "Editor"));
  if (!configured.empty()) {
    std::string program = configured.front();
    std::vector<std::string> args(configured.begin() + 1, configured.end());
    args.push_back(platform::HostPath(file));
    bool wait = RunsEditorsInTerminal();
    // Suspend and resume stay paired around the call, before the status is looked at, so the
    // terminal is taken back even when the editor could not be started.
    if (wait) SuspendScreen();
    auto status = platform::StartProgram(program, args, platform::kNormalWindow, wait);
    if (wait) ResumeScreen();
    // Tests whether there is a status, not its value: an editor that ran and ended with an error
    // code still counts, and no second one is opened.
    if (status) return;
  }
  std::string editor = platform::GetEnv("VISUAL");
  // A blank $VISUAL counts as unset, so $EDITOR gets its turn.
  if (Trim(editor).empty()) editor = platform::GetEnv("EDITOR");
  auto words = Words(editor);
  if (!words.empty() && RunsEditorsInTerminal()) {
    std::string program = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.push_back(platform::HostPath(file));
    SuspendScreen();
    auto status = platform::StartProgram(program, args, platform::kNormalWindow, true);
    ResumeScreen();
    if (status) return;
  }
  // Reached when no editor is set up, when one could not be started, or when this engine does not
  // run terminal editors.
  platform::ShellOpen(file);
}

void SecretaryBase::SetHelpFile(std::string_view path) { help_file_ = std::string(path); }

std::string SecretaryBase::Name() const {
  // Read from the settings on each call, so a changed name shows in the next notice.
  std::string name = Trim(Setting("General", "PersonaName"));
  return name.empty() ? "Quill" : name;
}

// --- Phone-message form ----------------------------------------------------------------------

void SecretaryBase::SetFormType(int type) { form_.type = type; }
// The caller, company and phone outlast Reset and SetLabel, which clear the form type alone; a
// host starting a new call must overwrite them.
void SecretaryBase::SetCaller(std::string_view caller) { form_.caller = std::string(caller); }
void SecretaryBase::SetCompany(std::string_view company) { form_.company = std::string(company); }
void SecretaryBase::SetPhone(std::string_view phone) { form_.phone = std::string(phone); }
// Show replaces the notes and the status with the answer's whenever the form was presented, so
// values set beforehand serve as the form's starting contents.
std::string SecretaryBase::CallNotes() const { return form_.notes; }
void SecretaryBase::SetCallNotes(std::string_view notes) { form_.notes = std::string(notes); }
int SecretaryBase::CallStatus() const { return form_.status; }
void SecretaryBase::SetCallStatus(int status) { form_.status = status; }

}  // namespace quillora::engine

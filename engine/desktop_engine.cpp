// The desktop engine: the persona as a window on the desktop, drawn by the desktop module.
//
// The window state, the answers and the script stepping are SecretaryBase's; this file loads the
// module (engine/desktop/, GTK 3) when the engine is chosen and hands it each window. When the
// display goes away (the X server ends, the session is closed) the module says so, and the
// engine goes on with the next engine it can use: the terminal engine when standard input is a
// terminal, else the scripted engine. The window that was up is presented again there, so the
// script that asked is answered and ends as it would have, and its lock is released.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/desktop_module.h"
#include "engine/secretary_base.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/module_loader.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::engine {
namespace {

std::string Setting(std::string_view key) {
  return Trim(platform::GetSetting(platform::kApplication, "General", key, ""));
}

bool SettingIsOn(std::string_view key) {
  std::string value = Setting(key);
  return EqualsNoCase(value, "Yes") || EqualsNoCase(value, "True") || value == "1" ||
         EqualsNoCase(value, "On");
}

// The module's table, loaded once per process; the error says why when it did not load.
const platform::ModuleTable& DesktopModule() {
  static const platform::ModuleTable load =
      platform::LoadModuleTable(platform::ModuleFolders(), kDesktopModuleFile,
                                "QuilloraDesktopEngine", "desktop engine", kDesktopModuleVersion);
  return load;
}

// A folder of the product's content: under the root path, else the content folder of the
// source tree this program was built from (a program run from its build tree).
std::string ContentFolder(const std::string& root, std::string_view tail) {
  std::string folder = platform::HostPath(root);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/" + std::string(tail);
  if (platform::FolderExists(folder)) return folder;
#ifdef QUILLORA_CONTENT_SOURCE_DIR
  std::string built = std::string(QUILLORA_CONTENT_SOURCE_DIR) + "/" + std::string(tail);
  if (platform::FolderExists(built)) return built;
#endif
  return folder;
}

bool StopRequested() { return platform::TerminationRequested(); }
void Quit() { platform::RequestTermination(); }

class DesktopEngine final : public SecretaryBase {
 public:
  DesktopEngine(const DesktopApi* api, DesktopSession* session) : api_(api), session_(session) {}
  ~DesktopEngine() override {
    if (session_) api_->close(session_);
  }

  void SetProblemLog(std::function<void(const std::string&)> log) override {
    log_ = std::move(log);
    if (next_) next_->SetProblemLog(log_);
  }
  void ShowStatus(std::string_view status) override {
    if (next_) next_->ShowStatus(status);
  }
  void SetRightClickOffered(bool offered) override {
    right_click_offered_ = offered;
    if (next_) next_->SetRightClickOffered(offered);
  }
  void SetIdleNote(std::string_view note) override {
    SecretaryBase::SetIdleNote(note);
    if (next_) next_->SetIdleNote(note);
  }

 protected:
  Answer Present(const View& view) override {
    if (Lost()) return next_->PresentFor(view);
    double real_wait = view.wait / platform::ClockScale();
    Answer answer;
    bool shown = api_->present(session_, view, real_wait, &answer);
    Report();
    if (!shown) {
      GoOn();
      return next_->PresentFor(view);
    }
    return answer;
  }

  void Announce(const View& view) override {
    if (Lost()) return next_->AnnounceFor(view);
    bool shown = api_->announce(session_, view);
    Report();
    if (!shown) {
      GoOn();
      next_->AnnounceFor(view);
    }
  }

  void Conceal() override {
    if (Lost()) return next_->ConcealFor();
    if (!api_->conceal(session_, Resident())) GoOn();
    Report();
  }

  int PollClick() override {
    if (Lost()) return next_->PollClickFor();
    int click = api_->poll_click(session_, Resident());
    if (click < 0) {
      GoOn();
      return kReplyNone;
    }
    if (click == kReplyNone) return kReplyNone;
    return click;
  }

  bool RunsEditorsInTerminal() const override {
    return Lost() && platform::StandardInputIsTerminal();
  }

 private:
  bool Lost() const { return next_ != nullptr; }

  void Note(const std::string& line) {
    if (log_) {
      log_(line);
    } else {
      std::fprintf(stderr, "quillora: %s\n", line.c_str());
    }
  }

  // The module's problems since the last look, said where the host keeps them.
  void Report() {
    std::vector<std::string> lines;
    api_->take_problems(session_, &lines);
    for (const auto& line : lines) Note(line);
  }

  // The display went away: the next engine that can be had takes over for the rest of the run.
  void GoOn() {
    Report();
    std::unique_ptr<Secretary> next;
    std::string which;
    if (platform::StandardInputIsTerminal()) {
      next = CreateTtyEngine();
      which = "the terminal engine";
    }
    if (!next) {
      next = CreateScriptedEngine();
      which = "the scripted engine";
    }
    Note("the desktop is gone (its display no longer answers); going on with " + which);
    next_.reset(static_cast<SecretaryBase*>(next.release()));
    next_->SetIdleNote(IdleNote());
    next_->SetRightClickOffered(right_click_offered_);
    if (log_) next_->SetProblemLog(log_);
    next_->SetResident(Resident());
    // The session is not closed: its thread may be stuck in the lost connection.
    session_ = nullptr;
  }

  const DesktopApi* api_;
  DesktopSession* session_;
  std::unique_ptr<SecretaryBase> next_;
  std::function<void(const std::string&)> log_;
  bool right_click_offered_ = false;
};

}  // namespace

std::unique_ptr<Secretary> CreateDesktopEngine(std::string* error) {
  const platform::ModuleTable& module = DesktopModule();
  if (!module.table) {
    *error = module.error;
    return nullptr;
  }
  const auto* api = static_cast<const DesktopApi*>(module.table);
  std::string root = platform::GetSetting(platform::kApplication, "General", "RootPath",
                                          platform::ProgramFolder());
  DesktopOptions options;
  options.name = Trim(Setting("PersonaName"));
  if (options.name.empty()) options.name = "Quill";
  options.picture_folder = ContentFolder(root, "Persona");
  options.icon_file = ContentFolder(root, "icons") + "/hicolor/48x48/apps/quillora.png";
  options.speak = SettingIsOn("Speak");
  options.hidden = SettingIsOn("PersonaHidden");
  options.stop_requested = StopRequested;
  options.quit = Quit;
  DesktopSession* session = api->open(options, error);
  if (!session) return nullptr;
  return std::make_unique<DesktopEngine>(api, session);
}

}  // namespace quillora::engine

// `qlmail desktop`: loads the client's windows module and gives it the client.
//
// The module is loaded here and nowhere else, so that qlmail's other subcommands never map the
// desktop's libraries. This process records itself in a file beside the store, so that others
// find its windows by process and name.
#include "qlmail/desktop.h"

#include <stdlib.h>

#include <ostream>

#include "client_windows/client_windows.h"
#include "common/text.h"
#include "pim/client.h"
#include "pim/objects.h"
#include "platform/files.h"
#include "platform/module_loader.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::qlmail {
namespace {

class DesktopHost : public client_windows::Host {
 public:
  DesktopHost(pim::ApplicationPtr app, const DesktopOptions& options, std::ostream& out)
      : app_(std::move(app)), options_(options), out_(out) {}

  pim::Application& App() override { return *app_; }
  std::unique_ptr<pim::ItemList> OpenItemList(const pim::FolderPtr& folder,
                                              const pim::ItemListOptions& options) override {
    return pim::OpenItemList(*app_, folder, options);
  }
  long UnreadCount(const pim::FolderPtr& folder) override {
    return pim::UnreadCount(*app_, folder);
  }
  std::string Caption(pim::Item& item) override { return pim::InspectorCaption(item); }
  std::string SendOutbox() override {
    pim::TransportResult result = pim::RunTransport(*app_);
    return Join(result.failed, "; ");
  }
  bool OpenDocument(const std::string& host_path) override {
    return platform::ShellOpen(host_path);
  }
  void ShowProgramMenu() override {
    // The watching assistant takes this as a click on the persona: its left-click script, or
    // the program-group menu when there is none.
    if (!platform::SaveSetting(platform::kApplication, "General", "Button", "LEFT"))
      throw pim::Error("cannot reach the assistant: " + platform::SettingsError());
  }
  std::string ScratchFolder() override {
    if (scratch_.empty()) {
      const char* tmp = getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qlmail-opened-XXXXXX";
      if (!mkdtemp(pattern.data())) throw pim::Error("cannot make a folder for opened files");
      scratch_ = pattern;
    }
    return scratch_;
  }
  void KeyTyped(const std::string& window, const std::string& title,
                const std::string& key) override {
    if (!options_.quiet) out_ << window << "\t" << title << "\t" << key << "\n" << std::flush;
  }
  bool EndRequested() override {
    if (platform::TerminationRequested()) return true;
    // The process this run belongs to is looked at now and then, not at every pass.
    if (options_.while_running.empty() || ++passes_ % 10 != 0) return false;
    return !platform::ProcessRunning(options_.while_running);
  }

 private:
  pim::ApplicationPtr app_;
  const DesktopOptions& options_;
  std::ostream& out_;
  std::string scratch_;
  int passes_ = 0;
};

}  // namespace

int RunDesktop(std::string_view profile, const DesktopOptions& options, std::ostream& out,
               std::ostream& err) {
  platform::ModuleTable load = platform::LoadModuleTable(
      platform::ModuleFolders(), client_windows::kModuleFile, "QuilloraClientWindows",
      "client's windows module", client_windows::kVersion);
  if (!load.table) {
    err << "qlmail: " << load.error << "\n";
    return 1;
  }
  const auto& api = *static_cast<const client_windows::Api*>(load.table);

  pim::ApplicationPtr app = pim::OpenApplication(profile);
  app->GetNamespace("MAPI")->Logon();
  std::string other = app->DesktopProcess();
  if (!other.empty()) {
    err << "qlmail: the client's windows are drawn already, by process "
        << other.substr(0, other.find(':')) << "\n";
    return 1;
  }
  std::string file = pim::DesktopProcessFile(*app);
  std::string me = platform::CurrentProcessToken();
  if (!platform::WriteFileAtomic(file, me + "\n")) {
    err << "qlmail: cannot write " << file << "\n";
    return 1;
  }
  platform::InstallTerminationFlag();
  DesktopHost host(app, options, out);
  char error[512] = "";
  int status = api.run(&host, error, sizeof error);
  if (status != 0) err << "qlmail: cannot draw the client's windows: " << error << "\n";
  auto still = platform::ReadFile(file, 64, nullptr);
  if (still && *still == me + "\n") platform::DeleteFile(file);
  return status;
}

}  // namespace quillora::qlmail

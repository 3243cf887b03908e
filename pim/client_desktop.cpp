// The client's windows on the desktop, drawn by a program of their own.
//
// The windows live in the profile's store, where every program of the client opens and closes
// them; this program follows the store with one pass every tenth of a second, and records its
// process in a file beside the store so that others find its windows by process and name.
#include "pim/client_desktop.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pim/objects_internal.h"
#include "pim/store.h"
#include "platform/desktop_windows.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quillora::pim {
namespace {

constexpr int kPassMs = 100;
// The keys a window shows as typed into it, the newest last.
constexpr size_t kMostShownKeys = 60;

struct ClientWindow {
  std::string title;
  std::vector<std::string> lines;
  ExplorerPtr explorer;
  InspectorPtr inspector;
};

// What the client shows now, by desktop name.
std::map<std::string, ClientWindow> OpenWindows(Application& app) {
  std::map<std::string, ClientWindow> windows;
  for (const auto& explorer : app.Explorers()) {
    std::string name = explorer->DesktopName();
    if (name.empty()) continue;
    ClientWindow& w = windows[name];
    w.title = explorer->Caption();
    w.explorer = explorer;
    if (FolderPtr folder = explorer->CurrentFolder()) {
      w.lines.push_back(std::to_string(folder->Items()->Count()) + " items");
    }
  }
  for (const auto& inspector : app.Inspectors()) {
    std::string name = inspector->DesktopName();
    if (name.empty()) continue;
    ClientWindow& w = windows[name];
    w.title = inspector->Caption();
    w.inspector = inspector;
  }
  return windows;
}

}  // namespace

int RunDesktop(std::string_view profile, std::ostream& out, std::ostream& err) {
  std::string error;
  auto desktop = platform::DesktopWindows::Connect(error);
  if (!desktop) {
    err << "qlmail: cannot draw the client's windows: " << error << "\n";
    return 1;
  }
  ApplicationPtr app = OpenApplication(profile);
  std::string file = detail::DesktopProcessFile(Store::Open(profile)->path());
  std::string other = app->DesktopProcess();
  if (!other.empty()) {
    err << "qlmail: the client's windows are drawn already, by process "
        << other.substr(0, other.find(':')) << "\n";
    return 1;
  }
  std::string me = platform::CurrentProcessToken();
  if (!platform::WriteFileAtomic(file, me + "\n")) {
    err << "qlmail: cannot write " << file << "\n";
    return 1;
  }

  platform::InstallTerminationFlag();
  std::map<std::string, std::string> typed;  // keys shown in each window
  while (!platform::TerminationRequested() && desktop->Connected()) {
    std::map<std::string, ClientWindow> windows;
    try {
      windows = OpenWindows(*app);
    } catch (const Error&) {
      // The store is busy or a window went away while it was read: the next pass draws it.
      windows.clear();
      for (const auto& name : desktop->Names()) windows[name];
    }
    for (const auto& name : desktop->Names()) {
      if (!windows.count(name)) {
        desktop->Remove(name);
        typed.erase(name);
      }
    }
    for (auto& [name, w] : windows) {
      if (w.title.empty()) continue;  // kept as it was for this pass
      if (!typed[name].empty()) w.lines.push_back("Typed: " + typed[name]);
      desktop->Show(name, w.title, w.lines);
    }
    for (const auto& event : desktop->Wait(kPassMs)) {
      auto found = windows.find(event.name);
      if (event.kind == platform::DesktopWindows::Event::kKey) {
        std::string title = found == windows.end() ? "" : found->second.title;
        out << event.name << "\t" << title << "\t" << event.key << "\n" << std::flush;
        std::string& keys = typed[event.name];
        keys += (keys.empty() ? "" : " ") + event.key;
        if (keys.size() > kMostShownKeys) keys.erase(0, keys.size() - kMostShownKeys);
      } else if (found != windows.end()) {
        try {
          if (found->second.explorer) found->second.explorer->Close();
          if (found->second.inspector) found->second.inspector->Close(olPromptForSave);
        } catch (const Error&) {
          // Closed already by someone else.
        }
      }
    }
  }
  auto still = platform::ReadFile(file, 64, nullptr);
  if (still && *still == me + "\n") platform::DeleteFile(file);
  return 0;
}

}  // namespace quillora::pim

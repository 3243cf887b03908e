// The installer's dialogs: the background window, welcome, begin, folder, disk space, copy and
// remote-component dialogs, with the checks each makes before it closes.
//
// Each dialog is shown modally (except the copy dialog) and stays open while its checks fail;
// its Exit button and its close box go through FinishSetup with the quit code, and it is shown
// again when the user declines to quit.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "setup/dialog_window.h"
#include "setup/qlsetup.h"

namespace quillora::setup {
namespace {

// Button ids of the dialogs.
enum : int {
  kIdOk = 1,
  kIdCancel,
  kIdExit,
  kIdInstall,
  kIdChangeDirectory,
  kIdInstallNow,
  kIdChangeDrive,
  kIdOpenFolder,
  kIdClose,
};

bool g_copy_shown = false;

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return folder;
}

// The folder above a Windows-style folder (with a trailing "\"), "" at a drive's root.
std::string ParentFolder(const std::string& folder) {
  std::string bare = folder;
  while (!bare.empty() && bare.back() == '\\') bare.pop_back();
  size_t cut = bare.find_last_of('\\');
  if (cut == std::string::npos) return "";
  return bare.substr(0, cut + 1);
}

// The folder list of the folder dialog: the folder above (".."), then the subfolders.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  if (!ParentFolder(folder).empty()) entries.push_back("..");
  for (const std::string& name : platform::ListFolder(folder + "*", platform::kDirectory))
    if (platform::FolderExists(folder + name)) entries.push_back(name);
  return entries;
}

// "######0 K": kilobytes right-aligned in seven places.
std::string Kilobytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%7lld K", static_cast<long long>(bytes / 1024));
  return text;
}

}  // namespace

void ShowSetupBackground() {
  if (State().NoDialogs()) return;
  ShowBackgroundWindow(State().dialog_title);
}

void ShowWelcome() {
  SetupState& state = State();
  Dialog d;
  d.form = "frmWelcome";
  d.caption = state.dialog_title;
  d.text = ResourceText(1004, {{"|1", state.title}}) + "\n\n" + ResourceText(718);
  d.buttons = {{ResourceText(714), kIdOk}, {ResourceText(703), kIdExit}};
  d.default_id = kIdOk;
  d.close_id = kIdClose;
  // Exit and the close box both ask to quit; declining keeps the welcome open.
  while (ShowDialog(d).id != kIdOk) FinishSetup(kFinishQuit);
}

bool IsOutsideSource(std::string_view folder) {
  SetupState& state = State();
  if (!InStrNoCase(folder, state.source_folder)) return true;
  AskUser(ResourceText(428) + "\n" + std::string(folder) + "\n" + ResourceText(420),
          kOkOnly | kExclamation, state.dialog_title);
  return false;
}

void ShowBegin() {
  SetupState& state = State();
  for (;;) {
    Dialog d;
    d.form = "frmBegin";
    d.caption = state.dialog_title;
    d.text = ResourceText(704) + "\n\n" +
             ResourceText(state.fixed_root ? 1003 : 1002, {{"|1", state.title}});
    // With a fixed root folder the directory frame and its button are not shown.
    if (!state.fixed_root) d.table = {ResourceText(701) + " " + state.root_folder};
    d.buttons = {{ResourceText(719), kIdInstall}};
    if (!state.fixed_root) d.buttons.push_back({ResourceText(702), kIdChangeDirectory});
    d.buttons.push_back({ResourceText(703), kIdExit});
    d.default_id = kIdInstall;
    d.close_id = kIdClose;
    int id = ShowDialog(d).id;
    if (id == kIdInstall) {
      if (IsOutsideSource(state.root_folder)) return;
    } else if (id == kIdChangeDirectory) {
      AskForFolder('D');
    } else {
      FinishSetup(kFinishQuit);
    }
  }
}

bool AskForFolder(char mode) {
  SetupState& state = State();
  bool source = mode == 'S';
  // Where the folder list starts: the folder itself, else its drive's root, else the root of
  // the program's own folder.
  std::string start = WithBackslash(source ? state.source_folder : state.root_folder);
  std::string own_root = Left(platform::WindowsPath(platform::ProgramFolder()), 3);
  std::string listed =
      platform::FolderExists(start) ? start
      : platform::FolderExists(Left(start, 3)) && start.size() >= 3 && start[1] == ':'
          ? Left(start, 3)
          : own_root;
  std::string field = source ? listed : state.root_folder;
  for (;;) {
    Dialog d;
    d.form = "frmPath";
    d.caption = ResourceText(source ? 305 : 304);
    d.text = (source ? ResourceText(300, {{"|1", state.title}}) : ResourceText(301)) + "\n" +
             ResourceText(720);
    d.table = {ReplaceAll(ResourceText(715), "&", "") + " " + Left(listed, 2),
               ReplaceAll(ResourceText(716), "&", "") + " " + listed};
    d.list = FolderEntries(listed);
    d.selected = d.list.empty() ? -1 : 0;
    d.list_id = kIdOpenFolder;
    d.has_field = true;
    d.field_label = ResourceText(717);
    d.field = field;
    d.buttons = {{ResourceText(714), kIdOk}, {ResourceText(source ? 703 : 705), kIdCancel}};
    d.default_id = kIdOk;
    d.close_id = kIdCancel;
    DialogReply reply = ShowDialog(d);
    field = reply.field;
    if (reply.id == kIdOpenFolder) {
      // The chosen folder becomes the list's folder and the path field shows it.
      if (reply.selected >= 0 && reply.selected < static_cast<int>(d.list.size())) {
        std::string name = d.list[reply.selected];
        std::string next = name == ".." ? ParentFolder(listed) : listed + name + "\\";
        if (!next.empty() && platform::FolderExists(next)) listed = field = next;
      }
      continue;
    }
    if (reply.id == kIdCancel) {
      if (!source) return false;
      FinishSetup(kFinishQuit);
      continue;
    }
    ShowHourglass();
    std::string folder = ResolveFolder(field, source, true);
    RestorePointer();
    if (folder.empty()) continue;
    if (!source && !EqualsNoCase(folder, state.root_folder)) {
      if (!platform::FolderExists(folder)) {
        int answer = AskUser(ResourceText(302) + "\n\n" + folder + "\n\n" + ResourceText(303),
                             kYesNo | kQuestion, state.dialog_title);
        if (state.NoDialogs()) FinishSetup(kFinishFatal);
        if (answer == kNo) continue;
      }
      if (!IsOutsideSource(folder)) continue;
    }
    if (source)
      state.source_folder = folder;
    else
      state.root_folder = folder;
    return true;
  }
}

int DiskSpaceDialog() {
  SetupState& state = State();
  for (;;) {
    Dialog d;
    d.form = "frmDskSpace";
    d.caption = state.dialog_title;
    d.text = ResourceText(713);
    char heading[160];
    std::snprintf(heading, sizeof heading, "%-6s %16s %16s %16s", ResourceText(709).c_str(),
                  ResourceText(712).c_str(), ResourceText(710).c_str(), ResourceText(711).c_str());
    d.table.push_back(heading);
    for (const DriveSpace& drive : state.drives) {
      char row[160];
      std::int64_t short_by = std::max<std::int64_t>(drive.needed - drive.free, 0);
      std::snprintf(row, sizeof row, "%-6s %16s %16s %16s",
                    (std::string(1, drive.letter) + ":").c_str(), Kilobytes(drive.needed).c_str(),
                    Kilobytes(drive.free).c_str(), Kilobytes(short_by).c_str());
      // Where one drive letter holds several file systems, the row says which one it is.
      bool shared_letter =
          std::count_if(state.drives.begin(), state.drives.end(),
                        [&](const DriveSpace& other) { return other.letter == drive.letter; }) > 1;
      d.table.push_back(shared_letter ? std::string(row) + "  " + drive.folder : std::string(row));
    }
    d.buttons = {{ResourceText(707), kIdInstallNow},
                 {ResourceText(708), kIdChangeDrive},
                 {ResourceText(703), kIdExit}};
    d.default_id = kIdInstallNow;
    d.close_id = kIdClose;
    int id = ShowDialog(d).id;
    if (id == kIdInstallNow) return 1;
    if (id == kIdChangeDrive) return 2;
    FinishSetup(kFinishQuit);
  }
}

void ShowCopyDialog() {
  SetupState& state = State();
  // The unattended modes draw no copy dialog: there is nobody to watch it.
  if (state.NoDialogs()) return;
  Dialog d;
  d.form = "frmCopy";
  d.caption = state.dialog_title;
  d.text = ResourceText(706) + "\n" + state.copy_destination;
  d.buttons = {{ResourceText(705), kIdCancel}};
  d.default_id = kIdCancel;
  d.close_id = kIdClose;
  ShowModeless(d);
  g_copy_shown = true;
}

void DrawCopyProgress(double fraction, int percent) {
  if (!g_copy_shown) return;
  UpdateModeless(ResourceText(706) + "\n" + State().copy_destination, std::to_string(percent) + "%",
                 fraction);
}

void CloseCopyDialog() {
  if (!g_copy_shown) return;
  g_copy_shown = false;
  CloseModeless();
}

bool GetServerDetails(std::string_view file, RemoteEntry& entry) {
  SetupState& state = State();
  bool address_known = !entry.address.empty(), protocol_known = !entry.protocol.empty();
  if (address_known && (protocol_known || entry.dcom)) return true;
  // The server's name: its "AppDescription=" line, else the file's name.
  std::string server(file.substr(file.find_last_of("\\/") + 1));
  if (auto text = platform::ReadFile(file)) {
    for (std::string line : Split(*text, "\n")) {
      line = ReplaceAll(line, "\r", "");
      if (StartsWithNoCase(line, "AppDescription=") && !line.substr(15).empty()) {
        server = line.substr(15);
        break;
      }
    }
  }
  std::vector<std::string> protocols;
  for (const auto& [sequence, name] : state.protocols) protocols.push_back(name);
  if (state.NoDialogs()) {
    if (!protocol_known && !entry.dcom && !state.protocols.empty())
      entry.protocol = state.protocols.front().first;
    return true;
  }
  bool ask_protocol = !protocol_known && !entry.dcom;
  for (;;) {
    Dialog d;
    d.form = "frmRemoteServerDetails";
    d.caption = ResourceText(904);
    d.text = ResourceText(905) + "\n\n" + server;
    if (ask_protocol) {
      d.list_label = ResourceText(901);
      d.list = protocols;
      d.selected = protocols.empty() ? -1 : 0;
    }
    if (!address_known) {
      d.has_field = true;
      d.field_label = ResourceText(900);
      d.field = entry.address;
      d.default_needs_field = true;
    }
    d.buttons = {{ResourceText(902), kIdOk}, {ResourceText(903), kIdExit}};
    d.default_id = kIdOk;
    d.close_id = kIdExit;
    DialogReply reply = ShowDialog(d);
    if (reply.id != kIdOk) {
      FinishSetup(kFinishQuit);
      continue;
    }
    if (ask_protocol &&
        (reply.selected < 0 || reply.selected >= static_cast<int>(protocols.size())))
      continue;  // Continue stays disabled until a protocol is chosen
    if (!address_known) entry.address = Trim(reply.field);
    if (ask_protocol) entry.protocol = state.protocols[reply.selected].first;
    return true;
  }
}

}  // namespace quillora::setup

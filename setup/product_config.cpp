// The product's own configuration: its icon library and pictures, the icon sources, the files
// of an older version, the script file type, background commands, settings, the SendTo
// shortcut, and the persona's four steps.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/text.h"
#include "engine/engine.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "regedit_module/regedit.h"
#include "setup/dialog_window.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

std::string RootPath() {
  std::string root = State().root_folder;
  while (!root.empty() && root.back() == '\\') root.pop_back();
  return root;
}

std::string OfficeFolder() {
  std::string office = Regedit::ReadValue("Software\\Microsoft\\Office\\8.0\\Common\\InstallRoot",
                                          Regedit::HKEY_LOCAL_MACHINE, "OfficeBin");
  if (!office.empty() && office.back() == '\0') office.pop_back();
  return office;
}

// A key of the script type: created and given its default (or named) text, both logged.
void TypeKey(const std::string& key, const std::string& name, const std::string& text) {
  KeyHandle handle = 0;
  if (CreateKeyLogged(0x80000000, "", key, handle)) SetTextLogged(handle, name, text);
  CloseKey(handle);
}

std::unique_ptr<engine::Secretary>& Persona() {
  static std::unique_ptr<engine::Secretary> persona;
  return persona;
}

// Copies a product file into the root folder as a logged action: the copy is made beside the
// target and renamed into place, so that a setup killed meanwhile leaves the removal program
// every name to clean up.
void CopyProductFile(const std::string& source, const std::string& target, bool delete_first) {
  if (delete_first) platform::DeleteFile(target);
  if (!platform::FileExists(source) || !platform::FolderExists(State().root_folder)) return;
  NewActionChecked("PrivateFile", "\"" + target + "\"");
  AddActionFactChecked("EXISTED", platform::FileExists(target) ? "1" : "0");
  std::string host = platform::HostPath(target);
  std::string beside = host.substr(0, host.find_last_of('/') + 1) + "." +
                       host.substr(host.find_last_of('/') + 1) + ".qlsetup-product";
  AddActionFactChecked("TEMP", beside);
  platform::DeleteFile(beside);
  if (platform::CopyToNewFile(source, beside) == platform::CopyError::kNone &&
      platform::ReplaceFile(beside, host)) {
    AddActionFactChecked("WRITTEN", "1");
    CommitActionChecked();
  } else {
    platform::DeleteFile(beside);
    AbortActionChecked();
  }
}

}  // namespace

void InstallProductFiles() {
  SetupState& state = State();
  const std::string root = RootPath();
  // The log begins here rather than once the space is measured: these copies are the first
  // changes setup makes, and the removal program must know them.
  if (!state.test_run && LogFilePath().empty()) EnableLoggingChecked(state.temp_log);
  CopyProductFile(state.source_folder + "QLIcons.dll", root + "\\QLIcons.dll", true);
  CopyProductFile(state.source_folder + "Icons.ini", root + "\\Icons.ini", true);
  CopyProductFile(state.source_folder + "Pictures.gif", root + "\\Pictures.gif", false);
  const std::string icons = root + "\\icons.ini";
  const std::pair<const char*, std::string> libraries[] = {
      {"OUTLLIB", OfficeFolder() + "\\outllib.dll"},
      {"PIFMGR", state.system_folder + "pifmgr.dll"},
      {"SHELL32", state.system_folder + "shell32.dll"},
      {"MSHTML", state.system_folder + "mshtml.dll"},
      {"MSRATING", state.system_folder + "msrating.dll"},
      {"SETUPAPI", state.system_folder + "setupapi.dll"},
      {"SHDOCVW", state.system_folder + "shdocvw.dll"},
      {"WMSUI32", state.system_folder + "wmsui32.dll"},
      {"PROGMAN", state.windows_folder + "progman.exe"},
      {"QLICONS", state.root_folder + "QLIcons.dll"},
      {"APPWIZ", state.system_folder + "Appwiz.cpl"},
      {"REGEDIT", state.windows_folder + "Regedit.exe"},
  };
  if (platform::FolderExists(root))
    for (const auto& [key, value] : libraries)
      Regedit::WriteProfileText(icons, "Libraries", key, value);
  // The files of an older version go, so that the copy installs the new ones whatever their
  // versions.
  for (const char* old : {"\\Quilsa.exe", "\\ReadMe.txt", "\\VendInfo.diz", "\\Help\\Changes.htm",
                          "\\Help\\Commands.htm", "\\Help\\Quilsa.htm", "\\Help\\Events.htm",
                          "\\Help\\Scripts.htm", "\\Scripts\\Interview.qls"})
    platform::DeleteFile(root + old);
}

void ConfigureProduct() {
  const std::string root = RootPath();
  TypeKey(".QLS\\ShellNew", "FileName", "Template.QLS");
  TypeKey(".QLS", "", "QLSfile");
  TypeKey("QLSfile", "", "Quillora Script");
  Regedit::SetValue("QLSfile", Regedit::HKEY_CLASSES_ROOT, "EditFlags",
                    Value(std::string("\0\0\1\0", 4)), Regedit::REG_BINARY);
  TypeKey("QLSfile\\DefaultIcon", "", root + "\\Quilsa.exe, 0");
  TypeKey("QLSfile\\Shell\\Open\\Command", "", root + "\\Quilsa.exe %1");
  std::string edit =
      Regedit::ReadValue("inifile\\shell\\open\\command", Regedit::HKEY_CLASSES_ROOT, "");
  TypeKey("QLSfile\\Shell\\Edit\\Command", "", edit);

  std::string shell_default =
      Regedit::ReadValue("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         Regedit::HKEY_CURRENT_USER, "");
  const std::string& folder = State().root_folder;
  Regedit::WriteProfileText(root + "\\Menu\\Files.qls", "Init", "BkgCommand",
                            "EXPLORER.EXE " + UCase(shell_default));
  Regedit::WriteProfileText(root + "\\Menu\\Tools\\My Personnel File.qls", "Init", "BkgCommand",
                            "EXPLORER.EXE " + UCase(folder));
  Regedit::WriteProfileText(root + "\\Outlook\\RightClick.Qls", "Init", "BkgCommand",
                            "ProgramGroup " + folder + "Menu");
  Regedit::WriteProfileText(root + "\\Scripts\\Interview.qls", "EditLetterTemplate", "BkgCommand",
                            "Open.exe " + root + "\\Templates\\letter.dot");
  Regedit::WriteProfileText(root + "\\Scripts\\Interview.qls", "EditFaxTemplate", "BkgCommand",
                            "Open.exe " + root + "\\Templates\\fax.dot");

  using platform::SaveSetting;
  const std::string_view app = platform::kApplication;
  SaveSetting(app, "SearchInternet", "Altavista",
              "https://www.altavista.com/cgi-bin/query?pg=q&what=web&kl=XX&q=");
  SaveSetting(app, "SearchInternet", "Yahoo", "https://search.yahoo.com/search/my?p=");
  SaveSetting(app, "SearchInternet", "Excite", "https://www.excite.com/search.gw?trace=a&search=");
  SaveSetting(app, "SearchInternet", "Infoseek", "https://www.infoseek.com/Titles/?qt=");
  SaveSetting(app, "SearchInternet", "Lycos", "https://www.lycos.com/cgi-bin/pursuit?query=");
  SaveSetting(app, "SearchInternet", "News Clipper",
              "https://news.yahoo.com/search/my?p=*&h=n&g=7");
  SaveSetting(app, "General", "GetMap",
              "https://maps.yahoo.com/"
              "yt.hm?FAM=yahoo&CMD=GEO&SEC=geo&AD2=*A&AD3=*C%2c+*S+*Z%&H=375&W=600&LV=2&ZM=in");
  SaveSetting(app, "General", "GetStockPrice",
              "https://finance.yahoo.com/quotes?symbols=*T&detailed=1y");
  SaveSetting(app, "Outlook", "StockQuote",
              "https://download.finance.yahoo.com/d/quotes.csv?s=*T&f=sl1d1t1c1ohgv&e=.csv");
  platform::DeleteSetting(app, "General", "Busy");
  RegisterScriptTypeWithDesktop();
  RecordScriptLog();
  InstallCommandLinePrograms();
  InstallThemeIcons();
}

namespace {

// A shell word in single quotes.
std::string ShellQuoted(std::string_view text) {
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

constexpr std::string_view kWrapperMark = "# Written by Quillora's setup: starts ";

}  // namespace

void InstallCommandLinePrograms() {
  const std::string bin = UserProgramsFolder();
  const std::string home = StateFolderToCarry();
  const std::pair<const char*, const char*> programs[] = {{"quilsa", "Quilsa.exe"},
                                                          {"qlmail", "qlmail"}};
  for (const auto& [command, file] : programs) {
    std::string target = platform::HostPath(State().root_folder + file);
    if (target.empty() || !platform::FileExists(target)) continue;
    const std::string path = bin + "/" + command;
    // A program of that name that is not one of ours is the user's: it stays, and setup says so.
    if (platform::IsLink(path) ||
        (platform::FileExists(path) &&
         platform::ReadFile(path).value_or("").find(kWrapperMark) == std::string::npos)) {
      LogNoteChecked("'" + path + "' is not Quillora's and was left as it is; start " + target +
                     " instead.");
      continue;
    }
    NewActionChecked("PrivateFile", "\"" + platform::WindowsPath(path) + "\"");
    AddActionFactChecked("EXISTED", platform::FileExists(path) ? "1" : "0");
    if (!platform::FolderExists(bin)) {
      // Recorded before it is made, as every folder setup makes.
      AddActionFactChecked("CREATED", bin);
      platform::CreateFolderPath(bin);
    }
    std::string script = "#!/bin/sh\n" + std::string(kWrapperMark) + target + "\n";
    if (!home.empty()) script += "QUILLORA_HOME=" + ShellQuoted(home) + " export QUILLORA_HOME\n";
    script += "exec " + ShellQuoted(target) + " \"$@\"\n";
    if (platform::WriteFileAtomic(path, script) && platform::MakeExecutable(path)) {
      AddActionFactChecked("WRITTEN", "1");
      CommitActionChecked();
    } else {
      AbortActionChecked();
    }
  }
}

void InstallThemeIcons() {
  const std::string theme = DesktopDataFolder() + "/icons/hicolor";
  for (const char* size :
       {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    std::string from = platform::HostPath(State().root_folder + "icons\\hicolor\\" + size +
                                          "\\apps\\quillora.png");
    std::optional<std::string> icon = from.empty() ? std::nullopt : platform::ReadFile(from);
    if (!icon) continue;
    const std::string folder = theme + "/" + size + "/apps";
    const std::string path = folder + "/quillora.png";
    if (platform::IsLink(path)) continue;  // not ours to write through
    NewActionChecked("PrivateFile", "\"" + platform::WindowsPath(path) + "\"");
    AddActionFactChecked("EXISTED", platform::FileExists(path) ? "1" : "0");
    // The folders this makes, outermost first, each recorded before it is made.
    std::vector<std::string> levels;
    for (std::string level = folder; !platform::FolderExists(level);
         level = level.substr(0, level.find_last_of('/'))) {
      levels.insert(levels.begin(), level);
    }
    for (const std::string& level : levels) {
      AddActionFactChecked("CREATED", level);
      platform::CreateFolderPath(level);
    }
    if (platform::WriteFileAtomic(path, *icon)) {
      AddActionFactChecked("WRITTEN", "1");
      CommitActionChecked();
    } else {
      AbortActionChecked();
    }
  }
}

void RecordScriptLog() {
  // Nothing is copied: the assistant appends to this file from its first script on (the
  // interview setup ends with), and without this action the log alone would keep the root
  // folder after the removal.
  const std::string log = RootPath() + "\\Scripts.log";
  NewActionChecked("PrivateFile", "\"" + log + "\"");
  AddActionFactChecked("EXISTED", platform::FileExists(log) ? "1" : "0");
  CommitActionChecked();
}

void RegisterScriptTypeWithDesktop() {
  const std::string data = DesktopDataFolder(), config = DesktopConfigFolder();
  const std::string type = "application/x-quillora-script";
  const std::string mime = data + "/mime", packages = mime + "/packages";
  const std::string xml = packages + "/quillora-script.xml";
  const std::string entry = data + "/applications/quilsa.desktop";
  const std::string mimeapps = config + "/mimeapps.list";
  NewActionChecked("MimeType", "\"" + type + "\", \"quilsa.desktop\"");
  // The folders this makes, outermost first, for the removal to take away when empty.
  // Each is recorded before it is made, so that a setup killed in between leaves none the
  // removal does not know of (it removes only folders that exist and are empty).
  for (const std::string& folder : {mime, packages, data + "/applications", config}) {
    if (platform::FolderExists(folder)) continue;
    AddActionFactChecked("CREATED", folder);
    platform::CreateFolderPath(folder);
  }
  AddActionFactChecked("EXISTED", platform::FileExists(mimeapps) ? "1" : "0");
  AddActionFactChecked("FILE", xml);
  AddActionFactChecked("FILE", entry);
  AddActionFactChecked("MIMEAPPS", mimeapps);
  AddActionFactChecked("DATABASE", mime);
  bool ok = platform::WriteFileAtomic(
      xml,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
          type +
          "\">\n"
          "    <comment>Quillora Script</comment>\n"
          "    <sub-class-of type=\"text/plain\"/>\n"
          "    <glob pattern=\"*.qls\"/>\n"
          "  </mime-type>\n"
          "</mime-info>\n");
  std::string desktop = DesktopEntryText("Quillora", State().root_folder + "Quilsa.exe", "");
  // Started with the script a file manager hands it.
  desktop = ReplaceFirst(desktop, "\nPath=", " %f\nPath=");
  desktop += "MimeType=" + type + ";\nNoDisplay=true\n";
  ok = platform::WriteFileAtomic(entry, desktop) && ok;
  std::string error;
  platform::RunWithInput("update-mime-database", {mime}, "", error);
  ok =
      ok && platform::RunWithInput("xdg-mime", {"default", "quilsa.desktop", type}, "", error) == 0;
  if (ok)
    CommitActionChecked();
  else
    AbortActionChecked();
}

void MakeSendToShortcut() {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  std::string programs = Regedit::ReadValue(key, Regedit::HKEY_CURRENT_USER, "Programs");
  std::string send_to = Regedit::ReadValue(key, Regedit::HKEY_CURRENT_USER, "SendTo");
  if (!programs.empty() && programs.back() == '\0') programs.pop_back();
  if (!send_to.empty() && send_to.back() == '\0') send_to.pop_back();
  if (!platform::CopyFile(programs + "\\Quillora" + "\\Quillora for Microsoft Outlook.lnk",
                          send_to + "\\Quillora.lnk"))
    return;
  // The folder is named relative to the Programs folder. On this platform SendTo does not sit
  // two levels above it, so the relative path is worked out from where the two really are.
  std::string from = platform::HostPath(programs), to = platform::HostPath(send_to);
  std::string relative =
      std::filesystem::path(to).lexically_relative(std::filesystem::path(from)).string();
  NewActionChecked("ShellLink", "\"" + ReplaceAll(relative, "/", "\\") + "\", \"Quillora\"");
  CommitActionChecked();
}

void PersonaStep(int step) {
  SetupState& state = State();
  auto& persona = Persona();
  // The persona draws in the terminal itself: the dialogs give it back first, so that they take
  // it again, full screen, when they are next drawn.
  if (step == 1 || step == 4) ReleaseTerminal();
  if (step == 1) {
    // Asked for twice, the first one let go at once, as the engine's own setup always did.
    persona = engine::CreateEngine();
    if (persona) persona = engine::CreateEngine();
    if (!persona) return;
    state.persona_name = persona->Name();
    persona->Reset();
    persona->SetIcon("Setup");
    persona->SetSound(state.source_folder + "hello.wav");
    persona->SetMessage(ResourceText(1));
    persona->Position(15, 10);
    // Unattended (/s, /q) nobody reads the greeting: it is shown (and written to the transcript)
    // without keeping the installation waiting for three seconds.
    persona->SetWait(state.NoDialogs() ? 0 : 3);
    persona->Show();
    persona->SetWait(0);
    persona->SetMessage(ResourceText(2));
    persona->SetPicture("");
    persona->Show();
    return;
  }
  if (!persona) return;
  if (step == 2 || step == 3) {
    persona->SetMessage(ResourceText(step == 2 ? 3 : 4));
    persona->SetIcon(step == 2 ? "Registry" : "ProgramGroup");
    persona->SetPicture("");
    return;
  }
  persona->SetMessage(ResourceText(5));
  persona->SetIcon("Coffee");
  persona->SetWink(true);
  persona->Show();
  persona->Hide();
}

}  // namespace quillora::setup

// Component registration after copying: self-registering libraries and programs, type
// libraries, remote components, files of registry entries, the application path and the OLE
// link class.
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// Works through the registrations gathered in the shared setup state, in their order, and picks
// the way to register by the marker text of each entry. The marker cases open a log action before
// the work and close it afterwards, while a file of registry entries goes to REGEDIT without one.
// Problems are put to the user, and FinishSetup is called when setup is not to go on. The
// application path and the OLE link class are separate entry points that write through the
// registry helpers.
constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A comma forces quotes as well as a blank, so the file name stays one token of the command line.
std::string QuotedIfNeeded(std::string_view text) {
  return std::string(text).find_first_of(" ,") != std::string::npos ? Quoted(text)
                                                                    : std::string(text);
}

// The protocol sequences this platform's remote procedure calls speak.
bool KnownSequence(std::string_view sequence) {
  return EqualsNoCase(sequence, "ncacn_ip_tcp") || EqualsNoCase(sequence, "ncadg_ip_udp") ||
         EqualsNoCase(sequence, "ncalrpc") || EqualsNoCase(sequence, "ncacn_http");
}

void RegisterSelf(const Registration& entry) {
  SetupState& state = State();
  // One action spans all the retries: it is opened before the loop and closed once, by the commit
  // on success or the abort on Ignore.
  NewActionChecked("DllSelfRegister", Quoted(entry.file));
  for (;;) {
    int result = DLLSelfRegister(entry.file);
    if (result == 0) {
      CommitActionChecked();
      return;
    }
    // Results 2 to 5 have a text of their own and the rest share 2201: result 3 logs 2203, result
    // 7 logs 2201. The log gets this cause, while the dialog asks the general question 2200.
    int text = result == 2   ? 2202
               : result == 3 ? 2203
               : result == 4 ? 2204
               : result == 5 ? 2205
                             : 2201;
    LogErrorChecked(ResourceText(text, {{"|1", entry.file}}));
    int answer = AskUserLogged(ResourceText(2200, {{"|1", entry.file}}),
                               kAbortRetryIgnore | kExclamation, state.dialog_title);
    if (answer == kAbort) FinishSetup(kFinishAbort);
    if (answer == kIgnore) {
      AbortActionChecked();
      return;
    }
  }
}

}  // namespace

void RunRegistrations() {
  SetupState& state = State();
  for (const Registration& entry : state.registrations) {
    const std::string& r = entry.registration;
    if (r == "$(DLLSELFREGISTER)") {
      RegisterSelf(entry);
    } else if (r == "$(EXESELFREGISTER)") {
      if (!EndsWithNoCase(entry.file, ".EXE")) continue;  // only programs register themselves
      NewActionChecked("ExeSelfRegister", Quoted(entry.file));
      // A failure here only aborts the action; no question is asked and the next entry follows.
      if (SyncShell(QuotedIfNeeded(entry.file) + " /REGSERVER", 7))
        CommitActionChecked();
      else
        AbortActionChecked();
    } else if (r == "$(REMOTE)") {
      NewActionChecked("RemoteRegister", Quoted(entry.file));
      RegisterRemoteServer(entry.file, entry.remote.value_or(RemoteEntry{}));
      CommitActionChecked();
    } else if (r == "$(TLBREGISTER)") {
      NewActionChecked("TLBRegister", Quoted(entry.file));
      // Retry matches neither test below, so the loop condition calls RegisterTLB again.
      while (!RegisterTLB(entry.file)) {
        LogErrorChecked(ResourceText(2212, {{"|1", entry.file}}));
        int answer = AskUserLogged(ResourceText(2212, {{"|1", entry.file}}),
                                   kAbortRetryIgnore | kExclamation, state.dialog_title);
        if (answer == kAbort) FinishSetup(kFinishAbort);
        if (answer == kIgnore) break;
      }
      if (fWithinAction()) CommitActionChecked();
    } else if (platform::FileExists(r)) {
      // A file of registry entries: imported, not logged.
      SyncShell("REGEDIT /S " + QuotedIfNeeded(r), 7);
    } else {
      // The text is neither a known marker nor an existing file, so there is nothing to register
      // from and setup ends as fatal.
      AskUserLogged(ResourceText(468, {{"|1", r}}), kOkOnly | kExclamation, state.dialog_title);
      FinishSetup(kFinishFatal);
    }
  }
  // Emptied so that a second call does not register the same components again.
  state.registrations.clear();
}

// Both refusals return false and differ only in the log: an unknown sequence starting with "nca"
// leaves a note, any other text, even an empty one, a warning.
bool fIsProtocolSeqSupported(std::string_view sequence, std::string_view friendly_name) {
  if (KnownSequence(sequence)) return true;
  if (StartsWithNoCase(sequence, "nca")) {
    LogNoteChecked(
        ResourceText(906, {{"|1", std::string(sequence)}, {"|2", std::string(friendly_name)}}));
    return false;
  }
  LogWarningChecked(
      ResourceText(907, {{"|1", std::string(sequence)}, {"|2", std::string(friendly_name)}}));
  return false;
}

void RegisterRemoteServer(std::string_view file, const RemoteEntry& given) {
  SetupState& state = State();
  RemoteEntry entry = given;
  std::string type_library(file);
  // Only the three letters go and the dot stays: SERVER.RMR becomes SERVER. and then SERVER.TLB.
  if (EndsWithNoCase(type_library, "RMR")) type_library.resize(type_library.size() - 3);
  type_library += "TLB";
  // Has to come before the tests below, which read dcom and protocol from this working copy.
  GetServerDetails(file, entry);
  if (!entry.dcom && !entry.protocol.empty()) {
    // The sequence itself stands in when the protocol list has no name for it.
    std::string friendly = entry.protocol;
    for (const auto& [sequence, name] : state.protocols)
      if (EqualsNoCase(sequence, entry.protocol)) friendly = name;
    if (!fIsProtocolSeqSupported(entry.protocol, friendly)) {
      // OK goes on without the protocol; Cancel (and the no-dialog modes) ask to quit, and the
      // question comes back when the user declines.
      std::string server(file.substr(file.find_last_of("\\/") + 1));
      while (AskUserLogged(ResourceText(912, {{"|1", server}, {"|2", friendly}}),
                           kOkCancel | kInformation, state.dialog_title) == kCancel ||
             state.NoDialogs())
        FinishSetup(kFinishQuit);
    }
  }
  // For protocol ncacn_ip_tcp and authentication 2 the options are /p ncacn_ip_tcp /a 2; a DCOM
  // entry leaves both out and gets /d instead. The address is quoted even when empty, so it keeps
  // its place after /s.
  std::string command = "CLIREG32.EXE /s " + Quoted(entry.address);
  command += entry.dcom ? " " : " /p " + entry.protocol;
  command += entry.dcom ? " " : " /a " + std::to_string(entry.authentication) + " ";
  command += " /nologo  /t " + Quoted(type_library) + " ";
  if (entry.dcom) command += " /d ";
  if (state.NoDialogs()) command += " /q ";
  command += Quoted(file);
  if (!SyncShell(command, 0)) {
    AskUserLogged(ResourceText(469, {{"|1", "CLIREG32.EXE"}}), kOkOnly | kExclamation,
                  state.dialog_title);
    FinishSetup(kFinishFatal);
  }
}

void RegisterAppPath(std::string_view program, std::string_view folder,
                     std::string_view path_value) {
  if (!(GetWinPlatform() & kPlatformWindows95) && !fNTWithShell()) return;
  SetupState& state = State();
  KeyHandle key = 0;
  bool ok = CreateKeyLogged(0x80000002, kVersionKey, "App Paths\\" + std::string(program), key);
  // The folder must end with its separator, since the program name is appended directly. After a
  // failed step the later ones are skipped.
  ok = ok && SetTextLogged(key, "", std::string(folder) + std::string(program));
  if (ok && !path_value.empty()) ok = SetTextLogged(key, "Path", path_value);
  CloseKey(key);
  if (!ok) {
    AskUserLogged(ResourceText(462), kOkOnly | kExclamation, state.dialog_title);
    if (state.status_mode) FinishSetup(kFinishFatal);
  }
}

void RegisterOleLink() {
  const std::string clsid = "CLSID\\{F7A9C6E0-EFF2-101A-8185-00DD01108C6B}";
  const std::pair<std::string, std::string> keys[] = {{clsid, "OLE 2.0 Link"},
                                                      {clsid + "\\InprocHandler", "ole2.dll"},
                                                      {clsid + "\\ProgID", "Access.OLE2Link"}};
  for (const auto& [key, value] : keys) {
    KeyHandle handle = 0;
    // The empty subkey keeps CreateKeyLogged from logging and the false does the same for the
    // value, so the installation log holds nothing about these keys.
    bool ok =
        CreateKeyLogged(0x80000000, key, "", handle) && SetTextLogged(handle, "", value, false);
    CloseKey(handle);
    if (!ok) {
      FinishSetup(kFinishFatal);
      // Stops the remaining keys from being written should FinishSetup come back.
      return;
    }
  }
}

}  // namespace quillora::setup

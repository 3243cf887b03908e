// The script update: the maker's update script, fetched with its minisign signature and run once
// when it is newer than the last one run and the signature verifies.
//
// The bytes the server serves are what is signed and what is verified, before anything is
// written; the script file (those bytes and a line break) exists only while a verified, newer
// update runs, so a script that is not run is never left on disk.
#include <string>

#include "engine/engine.h"
#include "host/commands.h"
#include "host/minisign.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

std::string General(std::string_view key, std::string_view default_value = "") {
  return platform::GetSetting(platform::kApplication, "General", key, default_value);
}

}  // namespace

void GetUpdate() {
  engine::Secretary* secretary = Secretary();
  if (!secretary) return;
  std::string file = RootFile("\\Scripts\\update.qls");
  if (platform::FileExists(file)) platform::DeleteFile(file);

  std::string address = General("UpdateURL", kDefaultUpdateURL);
  std::string text = secretary->GetPage(address);
  // Read as the file will be read: a profile file of the text and a line break.
  std::string script = text + "\r\n";
  std::string version = platform::ProfileFile::Parse(script).Get("Init", "Update").value_or("");
  std::string last = General("LastUpdate", kDefaultLastUpdate);
  if (!(version > last)) {
    Trace("update " + (version.empty() ? std::string("without a version") : version) +
          " is not newer than " + last);
    return;
  }

  std::string signature = secretary->GetPage(address + ".minisig");
  minisign::Verdict verdict = minisign::Verify(text, signature, General("UpdatePublicKey"));
  if (verdict != minisign::Verdict::kValid) {
    LogFailure("update " + version + " not run: " + std::string(minisign::VerdictText(verdict)));
    return;
  }
  platform::CreateFolderPath(RootFile("\\Scripts"));
  if (!platform::WriteFileAtomic(file, script)) {
    LogFailure("update " + version + " not run: cannot write " + file);
    return;
  }

  Trace("update " + version + " runs");
  YieldBusy();
  ProcessScript(file, "Init");
  platform::SaveSetting(platform::kApplication, "General", "LastUpdate", version);
  secretary->SetScriptFile("");
  secretary->SetLabel("");
}

}  // namespace quillora::host

// The fixture for scripts that work on the client store.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "e2e/store_fixture.h"
#include "pim/client.h"

namespace quillora::e2e {
namespace fs = std::filesystem;

// Gives tests a session on the client store, ways to put received mail into it, and a runner for
// scripts made from plain command lines. App and Ns open their objects on first use and Reopen
// lets them go, so the first access after RunSteps sees the store afresh. DeliverWithAttachments
// only builds MIME text and leaves the rest to Deliver.
void StoreTest::SetUp() { ProgramTest::SetUp(); }

void StoreTest::TearDown() {
  ns_.reset();
  app_.reset();
  ProgramTest::TearDown();
}

pim::Application& StoreTest::App() {
  if (!app_) app_ = pim::OpenApplication();
  return *app_;
}

pim::NameSpace& StoreTest::Ns() {
  // Logon happens once for each name space object, on the call that creates it.
  if (!ns_) {
    ns_ = App().GetNamespace("MAPI");
    ns_->Logon();
  }
  return *ns_;
}

// Nothing is opened here; the next call to App or Ns does that. References those two returned
// earlier must not be used afterwards.
void StoreTest::Reopen() {
  ns_.reset();
  app_.reset();
}

pim::FolderPtr StoreTest::Default(int folder_number) {
  return Ns().GetDefaultFolder(folder_number);
}

pim::MailItemPtr StoreTest::Deliver(const std::string& subject, const std::string& from,
                                    const std::string& body, const std::string& raw_headers,
                                    const pim::FolderPtr& folder) {
  // The blank line that ends the headers is added only when raw_headers is empty; otherwise
  // raw_headers must bring its own.
  std::string message = "From: " + from +
                        "\r\nTo: Pat Doe <pat@example.com>\r\nSubject: " + subject +
                        "\r\nDate: Mon, 21 Dec 2026 08:00:00 +0000\r\n" + raw_headers +
                        (raw_headers.empty() ? "\r\n" : "") + body;
  return pim::DeliverMessage(App(), message, folder);
}

pim::MailItemPtr StoreTest::DeliverWithAttachments(
    const std::string& subject, const std::vector<std::pair<std::string, std::string>>& files,
    const std::string& body) {
  std::string mime =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n"
      "--b0\r\nContent-Type: text/plain\r\n\r\n" +
      body + "\r\n";
  // Names and texts go in unescaped, so a quote in a name or a line "--b0" in a text would break
  // the message.
  for (const auto& [name, text] : files) {
    mime +=
        "--b0\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"" +
        name + "\"\r\n\r\n" + text + "\r\n";
  }
  mime += "--b0--\r\n";
  return Deliver(subject, "Ann Smith <ann@example.com>", "", mime);
}

int StoreTest::RunSteps(const std::vector<std::string>& commands, bool show_results) {
  std::string script;
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string label = "S" + std::to_string(i + 1);
    std::string next = i + 1 < commands.size() ? "S" + std::to_string(i + 2) : "";
    // Two commands A and B give [Init] with Command=A and Next=S2, then [S2] with Command=B.
    script += "[" + (i == 0 ? std::string("Init") : label) + "]\r\nCommand=" + commands[i] + "\r\n";
    if (show_results) {
      // Both result windows lead on to the same next step, so a false result does not end the
      // chain.
      script += "OnTrue=T" + label + "\r\nOnFalse=F" + label + "\r\n";
      script += "[T" + label + "]\r\nTitle=true\r\nMessage=" + label + "\r\n" +
                (next.empty() ? "" : "Next=" + next + "\r\n");
      script += "[F" + label + "]\r\nTitle=false\r\nMessage=" + label + "\r\n" +
                (next.empty() ? "" : "Next=" + next + "\r\n");
    } else if (!next.empty()) {
      script += "Next=" + next + "\r\n";
    }
  }
  std::string path = Write("root/Scripts/Steps.qls", script);
  Reopen();  // the script's changes are read afresh afterwards
  return Quilsa({path});
}

std::vector<std::string> StoreTest::Subjects(const pim::FolderPtr& folder) {
  std::vector<std::string> subjects;
  auto items = folder->Items();
  for (long i = 1; i <= items->Count(); ++i) subjects.push_back(items->Item(i)->Subject());
  return subjects;
}

std::vector<std::string> StoreTest::FilesUnder(const std::string& folder) const {
  std::vector<std::string> files;
  std::error_code ignored;
  // A folder that does not exist gives an end iterator at once, so the result is empty, just as
  // for an empty folder.
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int StoreTest::Shell(const std::string& command, std::string* output) const {
  std::string out_file = dir_ + "/shell.out";
  // The braces make the redirection cover every part of a compound command.
  std::string line = "cd '" + dir_ + "' && { " + command + " ; } >'" + out_file + "' 2>&1";
  int status = std::system(line.c_str());
  if (output) *output = Read("shell.out");
  // The low seven bits are zero after a normal exit and the next byte is the exit status: 0x300
  // gives 3. A signal, or a failed system call (-1), gives -1.
  return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
}

}  // namespace quillora::e2e

// A fixture for scripts that work on the client store: quilsa run on one script of steps, and a
// session of the test's own on the same store through which a test arranges and checks items.
#pragma once

#include <string>
#include <vector>

#include "e2e/e2e_helpers.h"
#include "pim/outlook_model.h"

namespace quillora::e2e {

class StoreTest : public ProgramTest {
 public:
  void SetUp() override;
  void TearDown() override;

  /// The test's own session (opened on first use; reopened by Reopen to read afresh).
  pim::Application& App();
  pim::NameSpace& Ns();
  void Reopen();
  pim::FolderPtr Default(int folder_number);
  /// Delivers a received mail into the folder (the Inbox when null); extra headers and MIME
  /// parts may be given whole in raw (then body is the complete rest of the message).
  pim::MailItemPtr Deliver(const std::string& subject,
                           const std::string& from = "Ann Smith <ann@example.com>",
                           const std::string& body = "Hello.\r\n",
                           const std::string& raw_headers = "",
                           const pim::FolderPtr& folder = nullptr);
  /// A mail with two-part MIME attachments: each pair is a file name and its text.
  pim::MailItemPtr DeliverWithAttachments(
      const std::string& subject, const std::vector<std::pair<std::string, std::string>>& files,
      const std::string& body = "See the files.");
  /// Runs quilsa on a script whose steps run these commands in turn (step "S1", "S2", ...); a
  /// step's Result shows in the transcript as a window titled "true" or "false" after it.
  /// Gives quilsa's exit status.
  int RunSteps(const std::vector<std::string>& commands, bool show_results = false);
  /// The items of a folder by subject, in order.
  std::vector<std::string> Subjects(const pim::FolderPtr& folder);
  /// Every file under a folder (relative paths, sorted), for "nothing else was written" checks.
  std::vector<std::string> FilesUnder(const std::string& folder) const;
  /// Runs a shell command in the test folder; its exit status, and its output in *output.
  int Shell(const std::string& command, std::string* output = nullptr) const;

 private:
  pim::ApplicationPtr app_;
  pim::NameSpacePtr ns_;
};

}  // namespace quillora::e2e

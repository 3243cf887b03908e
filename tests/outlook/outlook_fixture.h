// Test support for the Outlook object: a folder and QUILLORA_HOME of the test's own, and a
// second session on the same client store through which a test arranges and checks folders.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "outlook/program_state.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/outlook_model.h"

namespace quillora::outlook {

class OutlookTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The test's own session on the client (opened on first use), as the user at the client.
  pim::Application& App();
  pim::NameSpace& Ns();
  pim::FolderPtr Default(int folder_number);
  /// A subfolder made under parent.
  pim::FolderPtr AddFolder(const pim::FolderPtr& parent, const std::string& name);
  /// Removes a folder for good (into Deleted Items, then out of it).
  void RemoveForGood(const pim::FolderPtr& folder);
  /// Delivers a small received mail with that subject into the folder (the Inbox when null).
  pim::MailItemPtr Deliver(const std::string& subject, const pim::FolderPtr& folder = nullptr);
  /// Saves the folder's entry ID as the folder chosen for a role ("Inbox", "Sent Mail", ...).
  static void Choose(const std::string& role, const std::string& entry_id);
  /// Makes engines created from now on the scripted one, answered from dir_/answers (emptied,
  /// read from its top) with its transcript in dir_/transcript.jsonl. TearDown undoes it, with
  /// the clock, trace and opener a test may have set.
  void UseScriptedEngine();

  std::string dir_;
  ProgramState program_;

 private:
  pim::ApplicationPtr app_;
  pim::NameSpacePtr ns_;
  std::string saved_home_;
};

}  // namespace quillora::outlook

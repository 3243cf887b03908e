// Test support for the Outlook object: the fixture's own folder, client session and helpers.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "outlook_fixture.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "support/files.h"

namespace quillora::outlook {

// Gives each test a temporary folder with its own HOME and QUILLORA_HOME, and opens a client
// session on first use through which the test arranges and checks folders. SetUp must run before
// any helper, because the environment it sets has to be in place when App first opens the client.
// TearDown drops the session, clears the variables and removes the folder.
void OutlookTest::SetUp() {
  dir_ = support::MakeTempFolder("quillora_outlook.");
  std::filesystem::create_directories(dir_ + "/home");
  saved_home_ = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  setenv("QUILLORA_HOME", (dir_ + "/state").c_str(), 1);
  program_ = ProgramState{};
}

void OutlookTest::UseScriptedEngine() {
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  setenv("QUILLORA_ANSWERS", (dir_ + "/answers").c_str(), 1);
  std::ofstream(dir_ + "/answers", std::ios::trunc).close();
  // The engine keeps its place in the answers beside them.
  std::filesystem::remove(dir_ + "/answers.pos");
}

void OutlookTest::TearDown() {
  // The session handles go first, while the environment and the folder they were opened under
  // still exist.
  ns_.reset();
  app_.reset();
  for (const char* name : {"QUILLORA_ENGINE", "QUILLORA_TRANSCRIPT", "QUILLORA_ANSWERS",
                           "QUILLORA_TRACE", "QUILLORA_OPENER", "QUILLORA_CLOCK"}) {
    unsetenv(name);
  }
  // Comes after QUILLORA_CLOCK is unset, so that a fixed time does not carry over into the next
  // test.
  platform::ResetClock();
  setenv("HOME", saved_home_.c_str(), 1);
  unsetenv("QUILLORA_HOME");
  support::RemoveFolder(dir_);
}

pim::Application& OutlookTest::App() {
  if (!app_) app_ = pim::OpenApplication();
  return *app_;
}

// Logs on once and keeps the session; later calls, and Default through it, share the same one.
pim::NameSpace& OutlookTest::Ns() {
  if (!ns_) {
    ns_ = App().GetNamespace("MAPI");
    ns_->Logon();
  }
  return *ns_;
}

pim::FolderPtr OutlookTest::Default(int folder_number) {
  return Ns().GetDefaultFolder(folder_number);
}

pim::FolderPtr OutlookTest::AddFolder(const pim::FolderPtr& parent, const std::string& name) {
  return parent->Folders()->Add(name);
}

void OutlookTest::RemoveForGood(const pim::FolderPtr& folder) {
  // Taken before the first Delete, because the ID is what finds the folder again in Deleted Items
  // for the second. If it is not found there, the second Delete is skipped and the check below
  // still holds.
  std::string entry_id = folder->EntryID();
  folder->Delete();
  if (pim::FolderPtr in_trash = Ns().GetFolderFromID(entry_id)) in_trash->Delete();
  ASSERT_EQ(Ns().GetFolderFromID(entry_id), nullptr) << "folder still there";
}

pim::MailItemPtr OutlookTest::Deliver(const std::string& subject, const pim::FolderPtr& folder) {
  std::string message =
      "From: Ann Smith <ann@example.com>\r\nTo: me@example.com\r\nSubject: " + subject +
      "\r\nDate: Thu, 24 Dec 1998 09:42:00 -0500\r\n\r\nHello.\r\n";
  return pim::DeliverMessage(App(), message, folder);
}

void OutlookTest::Choose(const std::string& role, const std::string& entry_id) {
  platform::SaveSetting(platform::kApplication, "Outlook", role, entry_id);
}

}  // namespace quillora::outlook

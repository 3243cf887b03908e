// Fixtures shared by the mail/PIM client's tests.
#include "pim/pim_helpers.h"

#include <cstdlib>

#include "platform/clock.h"
#include "support/files.h"

namespace quillora::pim::testing {

// Gives each test a new home folder and a clock set to 09:00 on 21 December 2026, then opens the
// client and logs on, so app_ and ns_ are ready in the test body. The environment is set before
// the clock is reset and the client opened. TearDown lets go of both objects before it removes the
// folder.
void PimTest::SetUp() {
  home_ = support::MakeTempFolder("pim-test-");
  setenv("QUILLORA_HOME", home_.c_str(), 1);
  setenv("QUILLORA_CLOCK", "2026-12-21T09:00:00", 1);
  platform::ResetClock();
  app_ = OpenApplication();
  ns_ = app_->GetNamespace("MAPI");
  ns_->Logon();
}

void PimTest::TearDown() {
  ns_.reset();
  app_.reset();
  support::RemoveFolder(home_);
}

ItemPtr PimTest::AddItem(const FolderPtr& folder, int type, const std::string& subject) {
  ItemPtr item = folder->Items()->Add(type);
  item->SetSubject(subject);
  item->Save();
  return item;
}

std::vector<std::string> PimTest::Subjects(const ItemsPtr& items) {
  std::vector<std::string> out;
  // Collections count from 1, so the last position is Count() itself.
  for (long i = 1; i <= items->Count(); ++i) out.push_back(items->Item(i)->Subject());
  return out;
}

std::string PimTest::Message(const std::string& subject, const std::string& body,
                             const std::string& from) {
  return "From: " + from + "\r\nTo: Bob <bob@example.com>\r\nSubject: " + subject +
         "\r\nDate: Mon, 21 Dec 2026 08:00:00 +0000\r\n\r\n" + body + "\r\n";
}

std::string PimTest::Corpus(const std::string& name) {
  return std::string(QUILLORA_SOURCE_DIR) + "/tests/corpora/mail/" + name;
}

std::string PimTest::Qlmail() { return std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail"; }

}  // namespace quillora::pim::testing

// A large file attached by value to a new item: copied from the disk into the store's attachment
// files without passing through memory, with every property an attachment has, and nothing of it
// kept when the file moves while it is copied or the disk fills.
#include <filesystem>
#include <functional>
#include <random>

#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "platform/file_copy.h"
#include "support/files.h"

namespace quillora::pim::testing {
namespace {

namespace fs = std::filesystem;

using support::RandomBytes;

class ItemAttachmentsTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    store_ = StoreOf(*app_);
    file_ = support::WriteFile(home_ + "/Report 2026.pdf", RandomBytes(kSize, 1));
  }
  void TearDown() override {
    platform::SetAppendCopyPauseForTesting(nullptr);
    platform::SetCopyByteLimitForTesting(0);
    store_.reset();
    PimTest::TearDown();
  }
  MailItemPtr NewMail() {
    auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
    mail->SetSubject("Quarterly report");
    mail->SetBody("Here it is: ");
    return mail;
  }
  long Files() {
    if (!fs::exists(store_->attachment_folder())) return 0;
    return std::distance(fs::directory_iterator(store_->attachment_folder()),
                         fs::directory_iterator());
  }
  long Rows(const char* table) {
    return static_cast<long>(
        store_->db().QueryInt(std::string("SELECT count(*) FROM ") + table).value_or(-1));
  }
  static constexpr size_t kSize = 5 * 1024 * 1024 + 77;
  std::shared_ptr<Store> store_;
  std::string file_;
};

TEST_F(ItemAttachmentsTest, ALargeFileKeepsItsPropertiesAndComesBackByteForByte) {
  MailItemPtr mail = NewMail();
  mail->Attachments()->Add(file_, olByValue, 3, "The report");
  mail->Attachments()->Add(support::WriteFile(home_ + "/small.txt", "a few words"));
  ASSERT_EQ(mail->Attachments()->Count(), 2);
  EXPECT_EQ(mail->Attachments()->Item(1)->Data(), RandomBytes(kSize, 1));
  // Not yet saved: no folder shows the mail, and what is kept of it stays hidden.
  EXPECT_FALSE(mail->Saved());
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 0);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 0);
  mail->Save();
  support::WriteFile(file_, "changed after it was attached");

  ItemPtr again = ns_->GetItemFromID(mail->EntryID());
  auto list = again->Attachments();
  ASSERT_EQ(list->Count(), 2);
  AttachmentPtr report = list->Item(1);
  EXPECT_EQ(report->FileName(), "Report 2026.pdf");
  EXPECT_EQ(report->DisplayName(), "The report");
  EXPECT_EQ(report->Type(), olByValue);
  EXPECT_EQ(report->Position(), 3);
  EXPECT_EQ(report->Index(), 1);
  EXPECT_TRUE(report->Data() == RandomBytes(kSize, 1)) << "the attachment came back changed";
  EXPECT_EQ(list->Item(2)->Data(), "a few words");
  EXPECT_GE(again->Size(), static_cast<long>(kSize));
  std::string saved = home_ + "/saved.pdf";
  report->SaveAsFile(saved);
  EXPECT_TRUE(support::ReadFile(saved) == RandomBytes(kSize, 1));
  EXPECT_EQ(Files(), 1);
  EXPECT_EQ(Rows("items WHERE folder_id IS NULL"), 0);

  // Taken off again, the bytes go with the last attachment that held them.
  again->Attachments()->Remove(1);
  again->Save();
  EXPECT_EQ(Files(), 0);
}

TEST_F(ItemAttachmentsTest, ANewMailDiscardedTakesTheFileAlong) {
  // The mail was kept hidden with the file's bytes until the client quit.
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown first" : "never shown");
    MailItemPtr mail = NewMail();
    mail->Attachments()->Add(file_);
    if (shown) mail->Display();
    ASSERT_EQ(Files(), 1);
    mail->Close(olDiscard);
    EXPECT_EQ(Files(), 0);
    EXPECT_EQ(Rows("items WHERE folder_id IS NULL"), 0);
    EXPECT_EQ(Rows("attachments"), 0);
  }
}

TEST_F(ItemAttachmentsTest, AFileThatChangesOrTheDiskFillingKeepsNothingOfIt) {
  struct Case {
    const char* id;
    std::function<void()> before;  // what is set up so that the copy fails
  };
  const Case cases[] = {
      {"the file changes while it is copied",
       [&] {
         platform::SetAppendCopyPauseForTesting(
             [&] { support::WriteFile(file_, RandomBytes(kSize + 1, 2)); });
       }},
      {"the file goes while it is copied",
       [&] { platform::SetAppendCopyPauseForTesting([&] { fs::remove(file_); }); }},
      {"the disk fills", [&] { platform::SetCopyByteLimitForTesting(1024 * 1024); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    support::WriteFile(file_, RandomBytes(kSize, 1));
    MailItemPtr mail = NewMail();
    c.before();
    try {
      mail->Attachments()->Add(file_);
      ADD_FAILURE() << "the attachment was taken";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file_), std::string::npos) << e.what();
    }
    platform::SetCopyByteLimitForTesting(0);
    EXPECT_EQ(mail->Attachments()->Count(), 0);
    EXPECT_EQ(Files(), 0);
    EXPECT_EQ(Rows("attachments"), 0);
    EXPECT_EQ(Rows("items WHERE folder_id IS NULL"), 0);

    // The mail is whole without it, and takes the file once it holds still.
    support::WriteFile(file_, RandomBytes(kSize, 3));
    mail->Attachments()->Add(file_);
    mail->Save();
    ItemPtr again = ns_->GetItemFromID(mail->EntryID());
    ASSERT_EQ(again->Attachments()->Count(), 1);
    EXPECT_TRUE(again->Attachments()->Item(1)->Data() == RandomBytes(kSize, 3));
    again->Delete();
    ns_->GetDefaultFolder(olFolderDeletedItems)->Items()->Item(1)->Delete();
  }
}

}  // namespace
}  // namespace quillora::pim::testing

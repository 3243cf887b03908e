// Composing and replying against a real client store: the new mail's window, its recipients,
// the item slots it fills, and what other programs see of it.
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "platform/settings.h"

namespace quillora::outlook {
namespace {

// Shared helpers for the compose and reply tests: one incoming mail with several addressees, and a
// look at whatever item window a command has left open.
class ComposingTest : public MailFunctionTest {
 protected:
  pim::MailItemPtr Received() {
    return DeliverRaw(
        "From: Ann Smith <ann@example.com>\r\nTo: Me <me@example.com>, Bob Jones "
        "<bob@example.com>\r\nCc: Carol King <carol@example.com>\r\nSubject: Budget\r\n"
        "Date: Mon, 15 Mar 1999 10:00:00 +0000\r\n\r\nThe figures are attached.\r\n");
  }
  // The item of the client's active item window, as another program sees it.
  pim::ItemPtr ActiveWindowItem() {
    // The client is opened again here instead of going through the fixture's App(), so the window
    // must be visible from outside. With no window open the result is null, which callers assert
    // on before using it.
    auto app = pim::OpenApplication();
    auto inspector = app->ActiveInspector();
    return inspector ? inspector->CurrentItem() : nullptr;
  }
  static std::vector<std::string> Names(const pim::ItemPtr& item) {
    std::vector<std::string> out;
    auto recipients = item->Recipients();
    // Recipients are numbered from 1, so the loop runs up to and including Count().
    for (long i = 1; i <= recipients->Count(); ++i) out.push_back(recipients->Item(i)->Name());
    return out;
  }
};

TEST_F(ComposingTest, ComposeOpensAMailAddressedToTheLastContactAndSavesIt) {
  platform::SaveSetting(platform::kApplication, "Client", "Address", "me@example.com");
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  contact->SetFullName("Dan Brown");
  contact->SetEmail1Address("dan@example.com");
  contact->Save();
  Value taken{ObjectRef(contact)};
  // Makes the contact the last one taken, which is where ComposeMessage gets its addressee.
  qlo_->SetItemProperties(taken);
  contact->Display();  // the contact's window is open; composing closes it
  // Set after the Save and left unsaved, so reading "Editor" back from the store below shows that
  // composing saved the contact before closing its window.
  contact->SetJobTitle("Editor");

  Run("ComposeMessage");

  pim::ItemPtr shown = ActiveWindowItem();
  ASSERT_TRUE(shown) << "no item window open";
  EXPECT_EQ(shown->ClassName(), "MailItem");
  EXPECT_EQ(Names(shown), std::vector<std::string>{"Dan Brown"});
  EXPECT_EQ(shown->Recipients()->Item(1)->Address(), "dan@example.com") << "resolved";
  // The slots read as the subject of their item, and a new mail has none yet.
  EXPECT_EQ(Slot("LASTMESSAGE"), "");
  EXPECT_EQ(Slot("LASTITEM"), "");
  EXPECT_EQ(program_.current_item->ClassName(), "MailItem");
  // The contact was saved and closed.
  auto again = std::dynamic_pointer_cast<pim::ContactItem>(Ns().GetItemFromID(contact->EntryID()));
  EXPECT_EQ(again->JobTitle(), "Editor");
  EXPECT_FALSE(again->GetInspector()->IsOpen());
}

TEST_F(ComposingTest, ComposeWithoutAContactOpensAnUnaddressedMail) {
  Run("ComposeMessage");
  pim::ItemPtr shown = ActiveWindowItem();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Recipients()->Count(), 0);
  EXPECT_EQ(program_.current_item->ClassName(), "MailItem");
}

TEST_F(ComposingTest, ReplyToSenderOpensTheSavedReplyAndFillsTheSlots) {
  pim::MailItemPtr mail = Received();
  Run("ReplyToSender LASTRECEIVED");

  // LASTMESSAGE and LASTITEM move on to the reply, while ORIGINALMESSAGE keeps the mail being
  // answered.
  EXPECT_EQ(Slot("LASTMESSAGE"), "RE: Budget");
  EXPECT_EQ(Slot("LASTITEM"), "RE: Budget");
  EXPECT_EQ(Slot("ORIGINALMESSAGE"), "Budget");
  pim::ItemPtr shown = ActiveWindowItem();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Subject(), "RE: Budget");
  EXPECT_EQ(Names(shown), std::vector<std::string>{"Ann Smith"});
  // Saved before it was shown: it lies in Drafts, and the original stays in the Inbox.
  EXPECT_EQ(Subjects(Default(pim::olFolderDrafts)), std::vector<std::string>{"RE: Budget"});
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Budget"});
}

TEST_F(ComposingTest, ReplyToAllAddressesEveryoneButTheUser) {
  platform::SaveSetting(platform::kApplication, "Client", "Address", "me@example.com");
  Received();
  Run("ReplyToAll LASTRECEIVED");
  pim::ItemPtr shown = ActiveWindowItem();
  ASSERT_TRUE(shown);
  // The order is the sender, then the rest of To, then Cc.
  EXPECT_EQ(Names(shown), (std::vector<std::string>{"Ann Smith", "Bob Jones", "Carol King"}));
  EXPECT_EQ(Slot("ORIGINALMESSAGE"), "Budget");
  EXPECT_EQ(Slot("LASTMESSAGE"), "RE: Budget");
}

TEST_F(ComposingTest, RepliesToAnythingButMailChangeNothing) {
  pim::MailItemPtr mail = Received();
  Value taken{ObjectRef(mail)};
  // Fills the slots with the mail first, so a reply made by mistake would show as "RE: Budget" in
  // place of "Budget".
  qlo_->SetItemProperties(taken);
  auto note = App().CreateItem(pim::olNoteItem);
  note->SetBody("Call the garage");
  note->Save();
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  contact->SetFullName("Dan Brown");
  contact->Save();

  // The sources are a note, a contact, a keyword with nothing behind it since no mail was sent,
  // and plain text.
  for (const char* command : {"ReplyToSender NEWESTNOTE", "ReplyToAll NEWESTCONTACT",
                              "ReplyToSender LASTSENT", "ReplyToAll some text"}) {
    Run(command);
    EXPECT_EQ(Slot("LASTMESSAGE"), "Budget") << command;
    EXPECT_EQ(Slot("LASTITEM"), "Budget") << command;
    EXPECT_EQ(Slot("ORIGINALMESSAGE"), "<nothing>") << command;
    EXPECT_EQ(pim::OpenApplication()->ActiveInspector(), nullptr) << command;
  }
  // Replies are saved to Drafts before they are shown, so an empty folder rules out one that was
  // made without a window.
  EXPECT_EQ(Default(pim::olFolderDrafts)->Items()->Count(), 0);
}

}  // namespace
}  // namespace quillora::outlook

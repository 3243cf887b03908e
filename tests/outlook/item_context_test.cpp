// The item context against a real client store: the current item, the item slots, and the
// subject, sender and date the scripted engine fills into the next window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "engine/script.h"
#include "outlook_fixture.h"
#include "pim/client.h"
#include "platform/clock.h"

namespace quillora::outlook {
namespace {

// Checks what taking an item leaves behind, from two sides: the text the engine fills into a
// window and the items that the slot keywords give. Each test hands items to the session through
// Take, ItemFromID or a script function, then compares Context and Slot with what it expects. The
// session and the engine are shared through the fixture, so what one item left is still there when
// the next is taken, and several tests rely on that order.
class ItemContextTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    UseScriptedEngine();
    // A fixed start makes dates that fall back to the present predictable: they begin with
    // 12/21/2026.
    setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00", 1);
    platform::ResetClock();
    secretary_ = engine::CreateEngine();
    ASSERT_TRUE(secretary_);
    qlo_ = MakeQLOutlook(program_);
    ASSERT_TRUE(qlo_->Valid());
    qlo_->SetSecretary(secretary_.get());
  }
  void TearDown() override {
    // The session goes before the engine because it was given a plain pointer to it.
    qlo_.reset();
    secretary_.reset();
    OutlookTest::TearDown();
  }

  // "subject|sender|date time" as the engine fills them into the next window.
  std::string Context() {
    secretary_->Reset();
    // The # signs keep the three parts apart even when one is empty: a missing sender shows as two
    // in a row.
    secretary_->SetMessage("<Subject>#<Sender>#<Date> <Time>");
    secretary_->Say();
    std::ifstream in(dir_ + "/transcript.jsonl");
    // The transcript also holds the windows of earlier calls, so only its last line belongs to the
    // window just shown.
    std::string line, last;
    while (std::getline(in, line)) last = line;
    const std::string marker = "\"message\":\"";
    size_t at = last.find(marker);
    if (at == std::string::npos) return "<no window>";
    std::string text;
    for (size_t i = at + marker.size(); i < last.size() && last[i] != '"'; ++i) {
      // The backslash is dropped and the character after it kept, so an escaped quote does not end
      // the message.
      if (last[i] == '\\') ++i;
      text += last[i];
    }
    return text;
  }
  // What the engine shows for an item date.
  static std::string Shown(Date date) {
    // The expected text takes the same route through the engine's own placeholder code, so the
    // tests do not depend on how it formats dates.
    engine::ItemContext item{"", "", Value(date).ToText()};
    return engine::FillPlaceholders("<Date> <Time>", item);
  }
  void Take(const ObjectRef& object) {
    Value value(object);
    qlo_->SetItemProperties(value);
  }
  // The item a keyword gives, by its subject ("<nothing>" for nothing, "<text>" for a text).
  std::string Slot(const std::string& keyword) {
    Value v = qlo_->ResolveFunctionCall("OpenItem " + keyword).single;
    // Nothing is tested before the object check so that a cleared slot can be told from a plain
    // text.
    if (v.IsNothing()) return "<nothing>";
    if (!v.IsObject()) return "<text>";
    return v.ToText();
  }

  std::unique_ptr<engine::Secretary> secretary_;
  std::unique_ptr<QLOutlook> qlo_;
};

TEST_F(ItemContextTest, AReceivedMailFillsTheContextTheCurrentItemAndLastMessage) {
  pim::MailItemPtr mail = Deliver("Quarterly figures");
  Take(mail);
  EXPECT_EQ(Context(), "Quarterly figures#Ann Smith#" + Shown(mail->ReceivedTime()));
  EXPECT_EQ(program_.current_item->DefaultText(), "Quarterly figures");
  EXPECT_EQ(Slot("LASTMESSAGE"), "Quarterly figures");
  EXPECT_EQ(Slot("LASTITEM"), "Quarterly figures");
}

TEST_F(ItemContextTest, EntryIDsAreLookedUpAndTextsThatAreNoneChangeNothing) {
  pim::MailItemPtr first = Deliver("First");
  pim::MailItemPtr second = Deliver("Second");
  Value id(first->EntryID());
  qlo_->SetItemProperties(id);
  EXPECT_EQ(Slot("LASTITEM"), "First");
  std::string before = Context();
  EXPECT_EQ(before, "First#Ann Smith#" + Shown(first->ReceivedTime()));

  // Unknown text, empty text, a number and an empty value must each leave both the slot and the
  // window text as the first mail set them.
  for (Value junk : {Value("not an entry id"), Value(""), Value(42), Value()}) {
    qlo_->SetItemProperties(junk);
    EXPECT_EQ(Slot("LASTITEM"), "First") << junk.ToText();
    EXPECT_EQ(Context(), before) << junk.ToText();
  }

  qlo_->ItemFromID("no such item");
  EXPECT_EQ(Slot("LASTITEM"), "First");
  // A known ID has the same effect as handing over the mail itself: the general slot and the
  // message slot both move on.
  qlo_->ItemFromID(second->EntryID());
  EXPECT_EQ(Slot("LASTITEM"), "Second");
  EXPECT_EQ(Slot("LASTMESSAGE"), "Second");
}

TEST_F(ItemContextTest, NothingClearsTheSenderDatesNowAndKeepsTheSubject) {
  Take(Deliver("Kept subject"));
  // Sent Items is empty: GetLastSent hands over nothing.
  qlo_->RunFunction("GetLastSent");
  // Only the general slot is cleared; the message slot still gives the mail taken before.
  EXPECT_EQ(Slot("LASTITEM"), "<nothing>");
  EXPECT_EQ(Slot("LASTMESSAGE"), "Kept subject");
  // Just the start is compared, because the time after the date comes from a running clock.
  EXPECT_EQ(Context().rfind("Kept subject##12/21/2026", 0), 0u) << Context();
}

TEST_F(ItemContextTest, MailInAnInboxOfAnotherStoreCountsAsReceived) {
  pim::FolderPtr archive = pim::AddStore(App(), "Archive");
  pim::MailItemPtr mail = Deliver("Archived", archive->Folders()->Item("Inbox"));
  // The session is made after the store, so that it knows it.
  qlo_ = MakeQLOutlook(program_);
  // SetUp linked the engine to the session that was just replaced, so the new one needs the link
  // again.
  qlo_->SetSecretary(secretary_.get());
  Take(mail);
  EXPECT_EQ(Context(), "Archived#Ann Smith#" + Shown(mail->ReceivedTime()));
}

TEST_F(ItemContextTest, UnreadableValuesKeepWhatTheItemBeforeLeft) {
  Take(Deliver("Received"));
  // A new mail without recipients, saved outside the Inbox: the sender stays; its date is the
  // no-date value of mail never sent.
  auto draft = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  draft->SetSubject("Draft");
  draft->Save();
  Take(draft);
  // The subject and date are the draft's own, while Ann Smith is left over from the received mail.
  EXPECT_EQ(Context(), "Draft#Ann Smith#" + Shown(draft->SentOn()));
  EXPECT_EQ(Slot("LASTMESSAGE"), "Draft");
}

TEST_F(ItemContextTest, EachClassFillsItsSlotSenderAndDate) {
  Date start{36153.5};  // 24 December 1998, noon
  auto appointment =
      std::dynamic_pointer_cast<pim::AppointmentItem>(App().CreateItem(pim::olAppointmentItem));
  appointment->SetSubject("Lunch");
  appointment->SetStart(start);
  // Appointments and tasks show their recipient in the sender's place, so each gets a different
  // name here.
  appointment->Recipients()->Add("Bob Jones");
  appointment->Save();
  auto task = std::dynamic_pointer_cast<pim::TaskItem>(App().CreateItem(pim::olTaskItem));
  task->SetSubject("Report");
  // Seven days after the appointment's day, so 31 December 1998, at midnight because there is no
  // fraction.
  task->SetDueDate(Date{36160});
  task->Recipients()->Add("Carol King");
  task->Save();
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  contact->SetFullName("Dan Brown");
  contact->Save();
  auto note = App().CreateItem(pim::olNoteItem);
  // The note gets no subject of its own; the first line of its body is expected to serve as one.
  note->SetBody("Call the garage\r\nabout the car");
  note->Save();

  // Fills the message slot first, so that the later check can show that a contact does not
  // overwrite it.
  Take(Deliver("Mail first"));
  Take(appointment);
  EXPECT_EQ(Context(), "Lunch#Bob Jones#" + Shown(start));
  EXPECT_EQ(Slot("LASTAPPOINTMENT"), "Lunch");
  Take(task);
  EXPECT_EQ(Context(), "Report#Carol King#" + Shown(Date{36160}));
  EXPECT_EQ(Slot("LASTTASK"), "Report");
  Take(contact);
  // A contact's name serves as both subject and sender, and its date is the present one.
  EXPECT_EQ(Context().rfind("Dan Brown#Dan Brown#12/21/2026", 0), 0u) << Context();
  EXPECT_EQ(Slot("LASTCONTACT"), "Dan Brown");
  EXPECT_EQ(Slot("LASTMESSAGE"), "Mail first") << "a contact leaves the mail slot alone";
  Take(note);
  // The empty sender shows that a note clears the name the contact left, unlike the draft in the
  // test above.
  EXPECT_EQ(Context().rfind("Call the garage##12/21/2026", 0), 0u) << Context();
  EXPECT_EQ(Slot("LASTNOTE"), "Call the garage");
  EXPECT_EQ(Slot("LASTITEM"), "Call the garage");
}

}  // namespace
}  // namespace quillora::outlook

// A folder's item list as the explorer reads it: counted without reading items, paged in the
// chosen order, searched by words or by a filter, with its marks and columns.
#include "pim/item_list.h"
#include "common/dates.h"
#include "pim/pim_helpers.h"

namespace quillora::pim::testing {
namespace {

class ItemListTest : public PimTest {
 protected:
  std::vector<std::string> Column(ItemList& list, size_t column) {
    std::vector<std::string> texts;
    for (long i = 0; i < list.Count(); ++i) texts.push_back(list.Row(i).cells[column].ToText());
    return texts;
  }
};

TEST_F(ItemListTest, MailIsSortedSearchedAndMarked) {
  DeliverMessage(*app_, Message("Lunch plans", "Noon?", "Ann <ann@example.com>"));
  DeliverMessage(*app_, Message("Budget", "See attached", "Bob <bob@example.com>"));
  auto mail = DeliverMessage(*app_, Message("Lunch moved", "One o'clock", "Cy <cy@example.com>"));
  mail->SetUnRead(false);
  mail->SetFlagStatus(olFlagMarked);
  mail->Save();
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);

  auto list = OpenItemList(*app_, inbox, {});
  ASSERT_EQ(list->Count(), 3);
  ASSERT_EQ(list->Columns()[1].property, "Subject");
  EXPECT_EQ(Column(*list, 1), (std::vector<std::string>{"Lunch plans", "Budget", "Lunch moved"}));
  EXPECT_TRUE(list->Row(0).unread);
  EXPECT_FALSE(list->Row(2).unread);
  EXPECT_EQ(list->Row(2).flag_status, olFlagMarked);
  EXPECT_EQ(list->Row(2).entry_id, mail->EntryID());
  EXPECT_TRUE(list->Row(3).entry_id.empty());  // past the end: an empty row, no failure

  EXPECT_EQ(Column(*OpenItemList(*app_, inbox, {"Subject", true, ""}), 1),
            (std::vector<std::string>{"Lunch plans", "Lunch moved", "Budget"}));
  // Words must all appear, in the subject or the sender, whatever their case.
  EXPECT_EQ(Column(*OpenItemList(*app_, inbox, {"Subject", false, "LUNCH"}), 1),
            (std::vector<std::string>{"Lunch moved", "Lunch plans"}));
  EXPECT_EQ(Column(*OpenItemList(*app_, inbox, {"", false, "lunch cy"}), 1),
            (std::vector<std::string>{"Lunch moved"}));
  // A search that begins with "[" is a filter of the client's filter language.
  EXPECT_EQ(Column(*OpenItemList(*app_, inbox, {"", false, "[UnRead] = True"}), 1),
            (std::vector<std::string>{"Lunch plans", "Budget"}));
  // Quotes and percent signs in words are only text.
  EXPECT_EQ(OpenItemList(*app_, inbox, {"", false, "' OR 1=1 --"})->Count(), 0);
  EXPECT_EQ(OpenItemList(*app_, inbox, {"", false, "%"})->Count(), 0);
  EXPECT_EQ(UnreadCount(*app_, inbox), 2);
}

TEST_F(ItemListTest, BadSortsAndFiltersAreErrors) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  EXPECT_THROW(OpenItemList(*app_, inbox, {"NoSuchProperty", false, ""}), Error);
  EXPECT_THROW(OpenItemList(*app_, inbox, {"", false, "[Subject] = "}), Error);
  EXPECT_THROW(OpenItemList(*app_, inbox, {"", false, "[Nope] = 1"}), Error);
}

TEST_F(ItemListTest, EveryKindHasItsOwnColumnsAndPagesFollowTheOrder) {
  FolderPtr calendar = ns_->GetDefaultFolder(olFolderCalendar);
  for (int i = 0; i < 300; ++i) {
    auto a = std::dynamic_pointer_cast<AppointmentItem>(calendar->Items()->Add());
    a->SetSubject("Meeting " + std::to_string(1000 + i));
    a->SetLocation(i % 2 ? "Room A" : "Room B");
    a->SetStart(AddDays(DateSerial(2027, 1, 1, 8), i));
    a->Save();
  }
  auto list = OpenItemList(*app_, calendar, {"Start", true, ""});
  ASSERT_EQ(list->Count(), 300);
  std::vector<std::string> headings;
  for (const auto& c : list->Columns()) headings.push_back(c.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"Subject", "Location", "Start", "End"}));
  // Rows from several pages, read out of order, are each the row of their place.
  for (long i : {299L, 0L, 150L, 128L, 127L, 1L}) {
    EXPECT_EQ(list->Row(i).cells[0].ToText(), "Meeting " + std::to_string(1000 + 299 - i)) << i;
  }
  EXPECT_TRUE(list->Row(5).cells[2].IsDate());
  EXPECT_EQ(list->Row(0).cells[1].ToText(), "Room A");

  FolderPtr contacts = ns_->GetDefaultFolder(olFolderContacts);
  auto c = std::dynamic_pointer_cast<ContactItem>(contacts->Items()->Add());
  c->SetFullName("Ann Smith");
  c->SetEmail1Address("ann@example.com");
  c->Save();
  auto people = OpenItemList(*app_, contacts, {});
  ASSERT_EQ(people->Count(), 1);
  EXPECT_EQ(people->Row(0).cells[0].ToText(), "Ann Smith");
  EXPECT_EQ(people->Row(0).cells[2].ToText(), "ann@example.com");
}

}  // namespace
}  // namespace quillora::pim::testing

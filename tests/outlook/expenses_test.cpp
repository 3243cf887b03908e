// Expenses against a real client store: entries posted, priced by the mile, refused when the
// amount is no amount, and reported exactly once, also while another process posts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "common/dates.h"
#include "functions_fixture.h"
#include "platform/settings.h"
#include "regedit_module/regedit.h"

namespace quillora::outlook {
namespace {

// Scripted window answers drive the PostExpense function, and the tests then read the outcome back
// from the Expenses folder and from the report mail left open in the active window. Post queues
// its answers before it runs the command, because the windows take them in order. ReportBody reads
// that mail and closes it, so a later call cannot mistake an old report for a new one. The folder,
// the settings and the clock are shared state, so the order of posts and clock changes within a
// test matters.
class ExpensesTest : public FunctionsTest {
 protected:
  pim::FolderPtr Expenses() {
    // Expenses sits beside Deleted Items, so the lookup goes up to the parent first.
    return Default(pim::olFolderDeletedItems)->Parent()->Folders()->Item("Expenses");
  }
  // Posts one expense and answers the report question.
  void Post(const std::string& category, const std::string& description, const std::string& amount,
            const std::string& day, bool report) {
    Answers({"choice=" + category + " ; input=" + description + " ; OK",
             "choice=" + day + " ; input=" + amount + " ; OK", report ? "Yes" : "No"});
    Run("PostExpense");
  }
  std::string ReportBody() {
    auto inspector = App().ActiveInspector();
    if (!inspector) return "<no report>";
    auto mail = std::dynamic_pointer_cast<pim::MailItem>(inspector->CurrentItem());
    if (!mail || mail->Subject() != "Expense Report") return "<no report>";
    std::string body = mail->Body();
    // Discarding closes the window without saving; the body is already copied, so it outlives the
    // item.
    inspector->Close(pim::olDiscard);
    return body;
  }
};

TEST_F(ExpensesTest, ExpensesAreReportedOnceWithCentsExactTotals) {
  Post("Lunch", "Client lunch", "$12.10", "Yesterday", false);
  ASSERT_TRUE(Expenses());
  // The first entry registers the journal's "Expense" type.
  EXPECT_EQ(Regedit::ReadValue("Software\\Microsoft\\Shared Tools\\Outlook\\Journaling\\Expense",
                               Regedit::HKEY_CURRENT_USER, "Description"),
            "Expense");
  platform::SaveSetting(platform::kApplication, "General", "Mileage Rate", ".575");
  Post("Automobile", "", "100.3", "Today", false);
  Post("Misc. Meals", "Coffee", "0.10", "Thu. December 17, 2026", false);
  // This Yes reports the three entries posted earlier with No as well. They are listed in the
  // order they were posted, while From and To span the earliest and latest day.
  Post("Hotel", "Two nights", "1,234.20", "Today", true);

  EXPECT_EQ(ReportBody(),
            "Destination:\t\r\nPurpose:\t\r\n\r\n"
            "From:\t\tThursday, December 17, 2026\r\n"
            "To:\t\tMonday, December 21, 2026\r\n"
            "\r\nSun. 12/20/26\t$12.10\t  Lunch     \tClient lunch"
            // 100.3 miles at .575 is 57.6725: 57.67, rounded once.
            "\r\nMon. 12/21/26\t$57.67\t  Automobile\tAutomobile - 100.3 miles @ .575"
            "\r\nThu. 12/17/26\t$0.10\t  Misc. Meals\tCoffee"
            "\r\nMon. 12/21/26\t$1,234.20\t  Hotel     \tTwo nights"
            "\r\n\r\nTOTAL\t$1,304.07");

  // Reported today: not again today.
  Answers({"Cancel", "Yes"});
  // Cancel leaves the entry window without a new expense, and Yes still asks for a report.
  Run("PostExpense");
  EXPECT_EQ(ReportBody(), "<no report>");
  EXPECT_NE(Field(Windows().back(), "message").find("You have no unreported expenses"),
            std::string::npos);
}

TEST_F(ExpensesTest, AmountsThatAreNoAmountsMakeNoEntry) {
  // A lenient parser would let some of these through: strtod reads "1e3" as 1000 and stops after
  // 12.5 in "12.5.3". Nothing is ever added, so the count must stay 0 on every pass.
  for (const char* amount : {"abc", "-5", "0", "1e3", "12.5.3", "", "999999999999", "1.0000001"}) {
    Post("Taxi", "Ride", amount, "Today", false);
    EXPECT_EQ(Expenses()->Items()->Count(), 0) << amount;
  }
  // The 12 miles are valid here, so only the rate can cause the refusal.
  platform::SaveSetting(platform::kApplication, "General", "Mileage Rate", "free");
  Post("Automobile", "", "12", "Today", false);
  EXPECT_EQ(Expenses()->Items()->Count(), 0) << "a rate that is no number prices nothing";
  // An entry that names no date is dated today, never 30 December 1899.
  Post("Taxi", "Ride", "7", "", false);
  ASSERT_EQ(Expenses()->Items()->Count(), 1);
  auto entry = std::dynamic_pointer_cast<pim::JournalItem>(Expenses()->Items()->GetFirst());
  // Equal serials mean that the start holds the bare date, without the clock's 9:30.
  EXPECT_EQ(entry->Start().serial, DateOnly(*ParseDate("12/21/2026")).serial);
}

TEST_F(ExpensesTest, WhilePostsArriveEveryExpenseLandsInExactlyOneReport) {
  Post("Taxi", "seed", "1", "Today", false);  // makes the folder
  std::atomic<bool> done{false};
  std::string folder_id = Expenses()->EntryID();
  std::thread poster([&] {
    // The thread opens its own session and finds the folder by its ID, so it shares no client
    // objects with the reporting loop.
    auto app = pim::OpenApplication();
    auto ns = app->GetNamespace("MAPI");
    ns->Logon();
    auto folder = ns->GetFolderFromID(folder_id);
    for (int i = 0; i < 60; ++i) {
      auto entry =
          std::dynamic_pointer_cast<pim::JournalItem>(folder->Items()->Add(pim::olJournalItem));
      entry->SetSubject("posted " + std::to_string(i));
      entry->SetType("Expense");
      entry->UserProperties()->Add("Amount", pim::olCurrency)->SetValue(Value(1.0));
      // Type and amount are set before the save, so the entry is saved complete.
      entry->Save();
    }
    done = true;
  });
  // A multiset keeps repeats, so an expense reported twice shows up in the counts below.
  std::multiset<std::string> reported;
  auto collect = [&](const std::string& body) {
    // Group 1 is the description without its tab. It must run to the line's end, and "<no report>"
    // matches nothing.
    static const std::regex line("\t((seed)|(posted \\d+))(\r|$)");
    for (std::sregex_iterator it(body.begin(), body.end(), line), end; it != end; ++it) {
      reported.insert((*it)[1]);
    }
  };
  // Each report counts as of its own day, so the clock moves on a day per report, never back,
  // however many reports the posts take.
  auto day = std::chrono::sys_days(std::chrono::year{2026} / 12 / 22);
  auto at = [](std::chrono::sys_days d) {
    std::chrono::year_month_day ymd(d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT09:30:00", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()));
    return std::string(text);
  };
  while (!done) {
    SetClock(at(day));
    // Stepping right after use keeps day on a date not yet used, which the final report after the
    // loop relies on.
    day += std::chrono::days{1};
    Answers({"Cancel", "Yes"});
    Run("PostExpense");
    collect(ReportBody());
  }
  // After the join all 60 posts are saved, so one last report picks up whatever the loop missed.
  poster.join();
  SetClock(at(day));
  Answers({"Cancel", "Yes"});
  Run("PostExpense");
  collect(ReportBody());
  EXPECT_EQ(reported.size(), 61u);
  // Both checks are needed: with the seed there are 61 expenses, and one lost plus one repeated
  // would still total 61 but leave only 60 distinct.
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()).size(), 61u);
}

}  // namespace
}  // namespace quillora::outlook

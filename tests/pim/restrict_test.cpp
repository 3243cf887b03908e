// Restrict, Find and Sort with Outlook's filter language.
#include "common/dates.h"
#include "pim/pim_helpers.h"

namespace quillora::pim::testing {
namespace {

// Fills four folders with a few known items and checks which of them Restrict, Find and Sort
// return, and in what order. SetUp adds the items through one helper for each kind, and the tests
// name the expected results by subject. An unsorted collection is expected in the order of adding,
// so moving a line in SetUp changes the expected lists. The fixture is rebuilt for every test, so
// sorting or filtering in one cannot affect another.
class RestrictTest : public PimTest {
 protected:
  void SetUp() override {
    // The base class must run first, because ns_ does not exist until it has logged on.
    PimTest::SetUp();
    calendar_ = ns_->GetDefaultFolder(olFolderCalendar);
    Appointment("Breakfast", "12/21/2026 7:30 AM");
    Appointment("Standup", "12/21/2026 9:00 AM");
    // This item and the next are one minute apart on either side of midnight, so a filter that is
    // off by a minute at the day's end picks the wrong one.
    Appointment("Late call", "12/21/2026 11:59 PM");
    Appointment("Next day", "12/22/2026 12:00 AM");
    // Added last but starting first, so the order of adding differs from the order by start.
    Appointment("Last week", "12/14/2026 9:00 AM");

    tasks_ = ns_->GetDefaultFolder(olFolderTasks);
    Task("Done", olTaskComplete, "12/20/2026", 1);
    Task("Urgent", olTaskInProgress, "12/20/2026", 2);
    Task("Deferred", olTaskDeferred, "12/30/2026", 1);
    Task("Someday", olTaskNotStarted, "", 1);
    Task("Later urgent", olTaskNotStarted, "1/5/2027", 2);

    contacts_ = ns_->GetDefaultFolder(olFolderContacts);
    Contact("Ann Smith", "Ann@Example.com");
    Contact("Bob Jones", "bob@example.com");

    // Together the three expenses cover a property that is missing, one with a date and one that
    // exists without a value.
    expenses_ = ns_->GetDefaultFolder(olFolderJournal)->Folders()->Add("Expenses");
    Expense("Taxi", "");
    Expense("Hotel", "12/18/2026");
    Expense("Lunch", "none");
  }

  void Appointment(const std::string& subject, const std::string& start) {
    auto a = std::dynamic_pointer_cast<AppointmentItem>(calendar_->Items()->Add());
    a->SetSubject(subject);
    // The result of ParseDate is dereferenced without a check, so start must be a text it can
    // read.
    a->SetStart(*ParseDate(start));
    a->Save();
  }
  void Task(const std::string& subject, int status, const std::string& due, int importance) {
    auto t = std::dynamic_pointer_cast<TaskItem>(tasks_->Items()->Add());
    t->SetSubject(subject);
    t->SetStatus(status);
    // An empty text leaves the due date unset, which is what the filter on None looks for.
    if (!due.empty()) t->SetDueDate(*ParseDate(due));
    t->SetImportance(importance);
    t->Save();
  }
  void Contact(const std::string& name, const std::string& email) {
    auto c = std::dynamic_pointer_cast<ContactItem>(contacts_->Items()->Add());
    c->SetFullName(name);
    c->SetEmail1Address(email);
    c->Save();
  }
  // submitted: "" leaves the property out, "none" adds it without a date.
  void Expense(const std::string& subject, const std::string& submitted) {
    ItemPtr e = expenses_->Items()->Add();
    e->SetSubject(subject);
    e->UserProperties()->Add("Amount", olCurrency)->SetValue(Value(10));
    if (!submitted.empty()) {
      auto p = e->UserProperties()->Add("Submitted", olDateTime);
      if (submitted != "none") p->SetValue(Value(*ParseDate(submitted)));
    }
    e->Save();
  }

  FolderPtr calendar_, tasks_, contacts_, expenses_;
};

// The folder number is an index into the array built in the test below, so both must keep the same
// order. The subjects are listed in the order the items were added.
struct Case {
  const char* id;
  int folder;  // 0 calendar, 1 tasks, 2 contacts, 3 expenses
  const char* filter;
  std::vector<std::string> subjects;
};

TEST_F(RestrictTest, FiltersAsTheClientWritesThem) {
  // A date without a time means midnight, so "12/22/26" as a lower limit still takes in "Next day"
  // at 12:00 AM. In the row "due or not deferred", "Someday" has no due date and gets in only
  // through its status. Comparing Submitted with "" or None finds both the missing property and
  // the empty one, "Taxi" and "Lunch".
  const Case cases[] = {
      {"one day",
       0,
       R"([Start] >= "12/21/2026 12:00 AM" and [Start] <= "12/21/2026 11:59 PM")",
       {"Breakfast", "Standup", "Late call"}},
      {"from now",
       0,
       R"([Start] >= "12/21/2026 9:00 AM" and [Start] <= "12/21/2026 11:59 PM")",
       {"Standup", "Late call"}},
      {"two-digit year",
       0,
       R"([Start] >= "12/22/26" and [Start] <= "12/22/26 11:59 PM")",
       {"Next day"}},
      {"words in any case",
       0,
       R"([start] < "12/21/2026" OR [Subject] = "next DAY")",
       {"Next day", "Last week"}},
      {"not and parentheses",
       0,
       R"(not ([Start] >= "12/21/2026") and [Subject] <> "x")",
       {"Last week"}},
      {"open tasks", 1, "[Status] <> 2", {"Urgent", "Deferred", "Someday", "Later urgent"}},
      {"due or not deferred",
       1,
       R"([DueDate] <= "12/21/26" or [Status] <> 4)",
       {"Done", "Urgent", "Someday", "Later urgent"}},
      {"urgent and due", 1, R"([Importance] = 2 and [DueDate] <= "12/21/26")", {"Urgent"}},
      {"deferred and due", 1, R"([DueDate] <= "12/21/26" and [Status] = 4)", {}},
      {"urgent later", 1, R"([Importance] = 2 and [DueDate] > "12/21/26")", {"Later urgent"}},
      {"no due date", 1, "[DueDate] = None", {"Someday"}},
      {"address without case", 2, R"([EMail1Address] = "ann@example.com")", {"Ann Smith"}},
      {"single quotes", 2, "[Email1Address] = 'BOB@example.com'", {"Bob Jones"}},
      {"subject", 2, R"([Subject] = "bob jones")", {"Bob Jones"}},
      {"unreported", 3, R"([Submitted] = "" or [Submitted] = None)", {"Taxi", "Lunch"}},
      {"reported", 3, R"([Submitted] <> "")", {"Hotel"}},
      {"amount", 3, "[Amount] >= 10", {"Taxi", "Hotel", "Lunch"}},
  };
  FolderPtr folders[] = {calendar_, tasks_, contacts_, expenses_};
  for (const auto& c : cases) {
    ItemsPtr found = folders[c.folder]->Items()->Restrict(c.filter);
    EXPECT_EQ(Subjects(found), c.subjects) << c.id;
    EXPECT_EQ(found->Count(), static_cast<long>(c.subjects.size())) << c.id;
  }
}

TEST_F(RestrictTest, BadFiltersAreErrors) {
  // These fail in different ways: an unknown property, a value that does not fit the property's
  // type, an unclosed quote, bracket or parenthesis, a missing operator or operand, and an empty
  // filter.
  const char* bad[] = {
      R"([Nonsense] = "x")",  // unknown property
      R"([Start] >= "not a date")",
      R"([Status] = "two")",
      R"([Subject] = "unclosed)",
      R"([Subject] "x")",
      R"([Subject] = "x" and)",
      R"(([Subject] = "x")",
      "",
      R"([Subject = "x")",
      R"([Subject] = "x" ]t)",  // a stray bracket once made the reader loop without end
  };
  for (const char* filter : bad) {
    // Restrict and Find must both refuse the filter at the call itself, not later when the result
    // is read.
    EXPECT_THROW(calendar_->Items()->Restrict(filter), Error) << filter;
    EXPECT_THROW(calendar_->Items()->Find(filter), Error) << filter;
  }
  // A user property no item has matches only as absent.
  EXPECT_EQ(expenses_->Items()->Restrict(R"([Never] = "")")->Count(), 3);
}

TEST_F(RestrictTest, SortFindAndRestrictCombine) {
  ItemsPtr items = calendar_->Items();
  items->Sort("[Start]");
  EXPECT_EQ(Subjects(items), (std::vector<std::string>{"Last week", "Breakfast", "Standup",
                                                       "Late call", "Next day"}));
  // Sort takes the name with or without brackets, and true reverses the order. It changes the
  // collection in place, replacing the earlier sort.
  items->Sort("Start", true);
  EXPECT_EQ(items->GetFirst()->Subject(), "Next day");
  EXPECT_EQ(items->GetLast()->Subject(), "Last week");

  // The result keeps the descending order of the collection it came from. "Next day" starts
  // exactly at the upper limit and is left out by the strict comparison.
  ItemsPtr day = items->Restrict(R"([Start] >= "12/21/2026" and [Start] < "12/22/2026")");
  EXPECT_EQ(Subjects(day), (std::vector<std::string>{"Late call", "Standup", "Breakfast"}));
  // A filtered collection can be filtered again, and the order carries over once more.
  EXPECT_EQ(Subjects(day->Restrict(R"([Subject] <> "Standup")")),
            (std::vector<std::string>{"Late call", "Breakfast"}));

  ItemsPtr open = tasks_->Items()->Restrict("[Status] <> 2");
  open->Sort("[DueDate]");
  // Ascending by due date gives 12/20, 12/30 and 1/5 of the next year, and the task without a date
  // comes last.
  EXPECT_EQ(Subjects(open),
            (std::vector<std::string>{"Urgent", "Deferred", "Later urgent", "Someday"}));
  ItemPtr first = tasks_->Items()->Find("[Importance] = 2");
  ASSERT_NE(first, nullptr);
  // Find returns the first match in the collection's order. "Later urgent" also has importance 2
  // but was added after this one.
  EXPECT_EQ(first->Subject(), "Urgent");
  EXPECT_EQ(tasks_->Items()->Find(R"([Subject] = "none such")"), nullptr);

  // FindNext continues from the last Find on the same collection, so the object is kept in a
  // variable instead of calling Items() again. After the second match it returns null.
  ItemsPtr all = tasks_->Items();
  EXPECT_EQ(all->Find("[Importance] = 2")->Subject(), "Urgent");
  EXPECT_EQ(all->FindNext()->Subject(), "Later urgent");
  EXPECT_EQ(all->FindNext(), nullptr);
  EXPECT_THROW(all->Sort("[Nonsense]"), Error);

  ItemsPtr expenses = expenses_->Items();
  expenses->Sort("[Amount]", true);
  // The three amounts are equal, so no order can be expected. The check is that sorting by a user
  // property works and loses no item.
  EXPECT_EQ(expenses->Count(), 3);
}

}  // namespace
}  // namespace quillora::pim::testing

// Tasks against a real client store: a task made from input and from a mail, and the next
// tasks offered in order of urgency.
#include <gtest/gtest.h>

#include "common/dates.h"
#include "common/format.h"
#include "functions_fixture.h"

namespace quillora::outlook {
namespace {

// Runs the task functions by script command and checks both the windows they showed and the tasks
// left in the client's store. A test queues its answers first, one line for each window that needs
// one, then calls Run, then reads the windows and the Tasks folder. The helpers make saved tasks
// directly at the client and fetch the single task a command should have made. Expected dates take
// today to be Monday 21 December 2026.
class TasksTest : public FunctionsTest {
 protected:
  pim::TaskItemPtr Task(const std::string& subject, const std::string& due, int importance,
                        int status = pim::olTaskNotStarted) {
    auto task = std::dynamic_pointer_cast<pim::TaskItem>(App().CreateItem(pim::olTaskItem));
    task->SetSubject(subject);
    if (!due.empty()) task->SetDueDate(*ParseDate(due));
    task->SetImportance(importance);
    task->SetStatus(status);
    task->Save();
    return task;
  }
  pim::TaskItemPtr OnlyTask() {
    auto items = Default(pim::olFolderTasks)->Items();
    EXPECT_EQ(items->Count(), 1);
    return std::dynamic_pointer_cast<pim::TaskItem>(items->GetFirst());
  }
};

TEST_F(TasksTest, ATaskFromInputGetsItsImportanceAndTheWorkingDayChosen) {
  // The second answer picks the 23rd rather than the preselected 24th, so the due date checked
  // below shows that the choice was used.
  Answers({"input=Write the budget ; choice=Important ; OK", "index=2 ; OK"});
  Run("CreateTask Write the budget");
  auto windows = Windows();
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(Field(windows[0], "title"), "Create Task");
  // The second window lists 20 working days after Monday 21 December, then "None"; "Important"
  // preselects the third.
  const std::string due_window = windows[1];
  EXPECT_NE(due_window.find("\"Tue. December 22\",\"Wed. December 23\",\"Thu. December 24\","
                            "\"Fri. December 25\",\"Mon. December 28\""),
            std::string::npos)
      << due_window;
  // Weekends are skipped but holidays are not: 22 to 25 December gives 4 days, the next three full
  // weeks bring it to 19, and Monday 18 January is the 20th.
  EXPECT_NE(due_window.find("\"Mon. January 18\",\"None\"]"), std::string::npos) << due_window;
  auto task = OnlyTask();
  EXPECT_EQ(task->Subject(), "Write the budget");
  EXPECT_EQ(task->Importance(), pim::olImportanceHigh);
  // index=2 is the second entry: Wednesday 23 December.
  EXPECT_EQ(FormatDate(task->DueDate(), "m/d/yyyy"), "12/23/2026");
  EXPECT_FALSE(task->ReminderSet());
  EXPECT_EQ(Field(windows.back(), "message").find("I've added this task"), 0u);
}

TEST_F(TasksTest, ImportanceNoneSkipsTheDueDateAndCancelMakesNothing) {
  // One answer is enough, because importance None leads to no due date window.
  Answers({"input=Someday ; choice=None ; OK"});
  Run("CreateTask");
  auto task = OnlyTask();
  EXPECT_EQ(task->Importance(), pim::olImportanceLow);
  EXPECT_TRUE(IsNoDate(task->DueDate())) << "never a due date of the year 1899";
  for (const auto& window : Windows())
    EXPECT_EQ(window.find("when is this task due"), std::string::npos);

  Answers({"Cancel"});
  Run("CreateTask");
  // The one task is "Someday" from the first run; the cancelled run added nothing.
  EXPECT_EQ(Default(pim::olFolderTasks)->Items()->Count(), 1);
}

TEST_F(TasksTest, AMailBecomesTheTaskAndLeavesItsFolder) {
  pim::MailItemPtr mail = Deliver("RE: FW: Quarterly figures");
  // The bare OK accepts the due date window as it is preselected.
  Answers({"choice=Normal ; OK", "OK"});
  Run("CreateTask LASTRECEIVED");
  auto task = OnlyTask();
  EXPECT_EQ(task->Subject(), "Quarterly figures");
  EXPECT_EQ(task->ContactNames(), "Ann Smith");
  ASSERT_EQ(task->Attachments()->Count(), 1);
  EXPECT_EQ(task->Attachments()->Item(1)->DisplayName(), "Quarterly figures");
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 0);
  // The mail is moved to Deleted Items rather than destroyed, and it too carries the subject
  // without its "RE: FW: " prefixes.
  auto deleted = Default(pim::olFolderDeletedItems)->Items();
  ASSERT_EQ(deleted->Count(), 1);
  EXPECT_EQ(deleted->GetFirst()->Subject(), "Quarterly figures");
}

TEST_F(TasksTest, NextTasksComeInOrderOfUrgencyAndThePickedOneOpens) {
  Task("Low later", "12/30/2026", pim::olImportanceNormal);
  Task("Urgent overdue", "12/18/2026", pim::olImportanceHigh);
  Task("Normal due today", "12/21/2026", pim::olImportanceNormal);
  Task("Deferred and due", "12/20/2026", pim::olImportanceNormal, pim::olTaskDeferred);
  Task("Deferred later", "12/29/2026", pim::olImportanceNormal, pim::olTaskDeferred);
  // Overdue and of high importance, yet absent from the list below because it is complete.
  Task("Done", "12/19/2026", pim::olImportanceHigh, pim::olTaskComplete);
  Task("High later", "1/4/2027", pim::olImportanceHigh);
  Task("Say \"hi\" or [Status] = 2", "12/31/2026", pim::olImportanceNormal);

  // A choice is matched by its full label: month and day, an en dash, then the subject.
  Answers({"choice=12/31 \u2013 Say \"hi\" or [Status] = 2 ; OK"});
  Run("GetNextTask");
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  // Tasks due by the 21st come first, by date. The deferred task that has come due follows, though
  // already listed among them; then High later, ahead of normal tasks with earlier dates.
  // "Deferred later" is left out, as it is not due until the 29th.
  EXPECT_NE(
      windows[1].find(
          "\"choices\":[\"Check New Mail\",\"Phone Messages\",\"12/18 \u2013 Urgent overdue\","
          "\"12/20 \u2013 Deferred and due\",\"12/21 \u2013 Normal due today\","
          "\"12/20 \u2013 Deferred and due\",\"01/04 \u2013 High later\","
          "\"12/30 \u2013 Low later\",\"12/31 \u2013 Say \\\"hi\\\" or [Status] = 2\"]"),
      std::string::npos)
      << windows[1];
  // A subject that holds quotes and filter words finds only itself.
  auto window = App().ActiveInspector();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->CurrentItem()->Subject(), "Say \"hi\" or [Status] = 2");
}

}  // namespace
}  // namespace quillora::outlook

// Tasks: tasks made from mail or input, and the next tasks offered in order of urgency.
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

std::string Str(int number) { return LoadString(StringTableId::kQuilsa, number); }

// The importance choices, in the order they are offered: the text's string number, the
// importance it sets, and the due-date entry preselected (-1: no due-date question).
struct ImportanceChoice {
  int string_number;
  int importance;
  int due_preselect;
};
constexpr ImportanceChoice kImportance[] = {
    {99, pim::olImportanceHigh, 0},    {100, pim::olImportanceHigh, 2},
    {101, pim::olImportanceNormal, 4}, {102, pim::olImportanceLow, 9},
    {103, pim::olImportanceLow, -1},
};
constexpr int kWorkingDays = 20;
constexpr std::string_view kDash = " \u2013 ";

// The next working days after today (Saturdays and Sundays skipped).
std::vector<Date> NextWorkingDays(Date today) {
  std::vector<Date> days;
  for (Date day = AddDays(today, 1); static_cast<int>(days.size()) < kWorkingDays;
       day = AddDays(day, 1)) {
    int weekday = Weekday(day);
    if (weekday != 1 && weekday != 7) days.push_back(day);
  }
  return days;
}

// A text as it stands between double quotes in a filter: a quote inside is doubled, so a
// subject can never end the text early and add conditions of its own.
std::string Quoted(std::string_view text) { return "\"" + ReplaceAll(text, "\"", "\"\"") + "\""; }

// The task lines of the items in the view, in its order.
void AppendTaskLines(const pim::ItemsPtr& view, std::string& list) {
  for (pim::ItemPtr item = view->GetFirst(); item; item = view->GetNext()) {
    auto task = std::dynamic_pointer_cast<pim::TaskItem>(item);
    if (!task) continue;
    list += "|" + FormatDate(task->DueDate(), "mm/dd") + std::string(kDash) + task->Subject();
  }
}

}  // namespace

void QLOutlook::CreateTask(Value& source) {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  secretary->SetIcon("Tasks");
  secretary->SetTitle(Str(97));
  secretary->SetExpression(1);
  const std::string category = secretary->Choice();

  auto mail = std::dynamic_pointer_cast<pim::MailItem>(source.ToObject());
  if (mail && source.ToObject()->ClassName() != "MailItem") mail.reset();
  std::string description;
  if (mail) pim::Try([&] { description = StripReplyPrefix(mail->Subject()); });

  std::vector<std::string> choices;
  for (const auto& choice : kImportance) choices.push_back(Str(choice.string_number));
  secretary->SetMessage(Str(98));
  secretary->SetChoices(Join(choices, "|"));
  secretary->SetPreselect("2");
  secretary->SetInputText(description);
  secretary->SetInputStyle(2);
  secretary->OkCancel();
  secretary->Show();
  if (secretary->ReplyCode() == engine::kReplyCancel) return;
  description = secretary->InputText();
  const std::string importance_choice = secretary->Choice();

  const Date today = DateOnly(platform::Now());
  std::vector<Date> due_days = NextWorkingDays(today);
  std::vector<std::string> due_entries;
  for (Date day : due_days) due_entries.push_back(FormatDate(day, "ddd. mmmm d"));
  due_entries.push_back(Str(103));

  const ImportanceChoice* chosen = nullptr;
  for (const auto& choice : kImportance) {
    if (importance_choice == Str(choice.string_number)) chosen = &choice;
  }
  std::optional<Date> due;
  if (!chosen || chosen->due_preselect >= 0) {
    secretary->SetMessage(Str(104));
    secretary->SetInputStyle(0);
    secretary->SetChoices(Join(due_entries, "|"));
    secretary->SetExpression(1);
    // A choice outside the table preselects nothing.
    secretary->SetPreselect(chosen ? std::to_string(chosen->due_preselect) : "");
    secretary->OkCancel();
    secretary->Show();
    // Whatever the reply, the entry chosen stands. Each entry stands for its full date, so a
    // day in January chosen in December falls in the next year; anything that is not an entry
    // of the list leaves the task without a due date, never one of the year 1899.
    const std::string due_choice = secretary->Choice();
    for (size_t i = 0; i < due_days.size(); ++i) {
      if (due_choice == due_entries[i]) due = due_days[i];
    }
  }

  pim::TaskItemPtr task;
  if (outlook_app_) {
    pim::Try([&] {
      task = std::dynamic_pointer_cast<pim::TaskItem>(outlook_app_->CreateItem(pim::olTaskItem));
    });
  }
  last_task_ = task;
  secretary->Reset();
  secretary->SetExpression(6);
  secretary->SetTitle(Str(97));
  secretary->SetMessage(Str(2));
  if (!task) return;
  pim::Try([&] { task->Display(); });
  pim::Try([&] { task->SetSubject(description); });

  bool attached = false;
  if (mail) {
    pim::Try([&] { task->SetContactNames(mail->SenderName()); });
    pim::Try([&] { mail->SetSubject(description); });
    pim::Try([&] { mail->Save(); });
    attached = pim::Try([&] { task->Attachments()->Add(mail, pim::olByValue, 1, description); });
  }
  pim::Try([&] { task->SetCategories(category); });
  if (chosen) pim::Try([&] { task->SetImportance(chosen->importance); });
  if (due) pim::Try([&] { task->SetDueDate(*due); });
  pim::Try([&] { task->SetReminderSet(false); });

  secretary->Reset();
  secretary->SetTitle(Str(97));
  secretary->SetMessage(Str(105));
  secretary->SetExpression(1);
  // A window without buttons closes after its wait: long enough to be read.
  secretary->SetWait(3);
  secretary->Show();

  bool saved = pim::Try([&] { task->Close(pim::olSave); });
  // The mail leaves its folder only once it is safe inside the saved task.
  if (mail && attached && saved) pim::Try([&] { mail->Delete(); });
  secretary->SetResult(true);
}

void QLOutlook::GetNextTask() {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  secretary->Reset();
  secretary->SetTitle(Str(106));
  secretary->SetExpression(6);
  secretary->SetMessage(Str(2));
  secretary->SetIcon("Tasks");
  secretary->SetWait(0);
  secretary->Show();

  const std::string today = Quoted(FormatDate(platform::Now(), "m/d/yy"));
  std::string list = "^" + Str(108) + "|" + Str(109);
  pim::ItemsPtr open_tasks;
  pim::Try([&] {
    pim::ItemsPtr items = tasks_->Items()->Restrict("[Status] <> 2");
    items = items->Restrict("[DueDate] <= " + today + " or [Status] <> 4");
    items->Sort("[DueDate]");
    open_tasks = items;
  });
  if (open_tasks) {
    for (const std::string& group : {
             "[Importance] = 2 and [DueDate] <= " + today,
             "[Importance] <> 2 and [DueDate] <= " + today,
             "[DueDate] <= " + today + " and [Status] = 4",
             "[Importance] = 2 and [DueDate] > " + today,
             "[Importance] <> 2 and [DueDate] > " + today,
         }) {
      pim::Try([&] { AppendTaskLines(open_tasks->Restrict(group), list); });
    }
  }

  secretary->SetMessage(Str(107));
  secretary->SetInputStyle(8);
  secretary->SetChoices(list);
  secretary->SetExpression(1);
  secretary->OkCancel();
  secretary->Show();
  if (secretary->ReplyCode() == engine::kReplyCancel) return;
  const std::string choice = secretary->Choice();
  secretary->SetResult(true);

  // The two fixed entries open the folders themselves: a text would be taken for a disk path.
  if (choice == Str(108) || choice == Str(109)) {
    pim::FolderPtr shown = choice == Str(108) ? Inbox() : Contacts();
    if (shown) {
      Value folder{ObjectRef(shown)};
      ShowFolder(folder);
    }
  } else {
    // The subject follows the due date ("mm/dd") and the dash.
    size_t dash = InStr(choice, kDash);
    std::string subject = dash > 0 ? Mid(choice, dash + kDash.size()) : Mid(choice, 9);
    last_task_.reset();
    if (!open_tasks) return;
    pim::Try([&] {
      last_task_ = std::dynamic_pointer_cast<pim::TaskItem>(
          open_tasks->Find("[Subject] = " + Quoted(subject)));
    });
    if (pim::TaskItemPtr task = last_task_) pim::Try([&] { task->Display(); });
  }
}

}  // namespace quillora::outlook

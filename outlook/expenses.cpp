// Expenses: one business expense recorded as a journal entry in the "Expenses" folder, and the
// expense report mail of every expense not yet reported.
//
// Amounts are whole cents throughout: typed amounts and mileage are read as exact decimals and
// rounded once, to the cent, so a report's total is always the sum of its lines. The report is
// built, and its expenses marked, in one store transaction: a second copy posting or reporting
// meanwhile waits, and every expense lands in exactly one report.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "pim/transaction.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "regedit_module/regedit.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

std::string Str(int number) { return LoadString(StringTableId::kQuilsa, number); }

constexpr std::string_view kExpenses = "Expenses";
constexpr std::string_view kTypeKey =
    "Software\\Microsoft\\Shared Tools\\Outlook\\Journaling\\Expense";
constexpr std::string_view kMoney = "$#,###,##0.00";
// The largest amount one expense may have: larger ones are taken for typing mistakes.
constexpr std::int64_t kMostCents = 99'999'999'999;  // $999,999,999.99
constexpr int kMicros = 1'000'000;

// A decimal text as millionths: an optional "$", digits with "," grouping, one "." and at most
// six decimals; nullopt for anything else (signs included: a negative amount is no expense).
std::optional<std::int64_t> ParseMicros(std::string_view text) {
  std::string s = Trim(text);
  if (!s.empty() && s[0] == '$') s = Trim(s.substr(1));
  std::int64_t whole = 0, fraction = 0;
  int integer_digits = 0, decimals = 0;
  bool point = false, digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
      if (point) {
        if (++decimals > 6) return std::nullopt;
        fraction = fraction * 10 + (c - '0');
      } else {
        if (++integer_digits > 12) return std::nullopt;
        whole = whole * 10 + (c - '0');
      }
    } else if (c == ',' && !point && digit) {
      continue;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  for (int i = decimals; i < 6; ++i) fraction *= 10;
  return whole * kMicros + fraction;
}

// Millionths rounded to cents, halves away from zero.
std::int64_t MicrosToCents(__int128 micros) {
  return static_cast<std::int64_t>((micros + 5'000) / 10'000);
}

// The amount an entry's "Amount" property holds, in cents; nullopt when it has none.
std::optional<std::int64_t> AmountCents(const pim::ItemPtr& item) {
  std::optional<std::int64_t> cents;
  pim::Try([&] {
    pim::UserPropertyPtr amount = item->UserProperties()->Find("Amount");
    if (amount) cents = std::llround(amount->GetValue().ToNumber() * 100);
  });
  return cents;
}

std::string Money(std::int64_t cents) {
  return FormatNumber(static_cast<double>(cents) / 100, kMoney);
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

pim::FolderPtr QLOutlook::ExpensesFolder() {
  if (!today_) return nullptr;
  pim::FolderPtr folder;
  pim::Try([&] { folder = today_->Folders()->Item(kExpenses); });
  if (folder) return folder;
  pim::Try([&] { folder = today_->Folders()->Add(kExpenses, pim::olFolderJournal); });
  if (!folder) return nullptr;
  // The journal learns the entry type "Expense" with the folder that holds such entries.
  Regedit::CreateKey(kTypeKey, Regedit::HKEY_CURRENT_USER);
  Regedit::SetValue(kTypeKey, Regedit::HKEY_CURRENT_USER, "Description", Value("Expense"),
                    Regedit::REG_SZ);
  Regedit::SetValue(kTypeKey, Regedit::HKEY_CURRENT_USER, "Large Icon", Value("[8]"),
                    Regedit::REG_SZ);
  Regedit::SetValue(kTypeKey, Regedit::HKEY_CURRENT_USER, "Small Icon", Value("[8]"),
                    Regedit::REG_SZ);
  return folder;
}

void QLOutlook::PostExpense() {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  pim::FolderPtr expenses = ExpensesFolder();

  const Date today = DateOnly(platform::Now());
  secretary->SetIcon("Cash");
  secretary->SetMessage(Str(38));
  secretary->SetInputStyle(1);
  secretary->SetChoices(Str(41));
  secretary->OkCancel();
  secretary->Show();

  std::optional<std::int64_t> cents;
  std::string category, description;
  Date day = today;
  if (secretary->ReplyCode() == engine::kReplyOk) {
    category = secretary->Choice();
    description = secretary->InputText();
    secretary->Reset();

    const bool by_car = category == Str(48);
    secretary->SetMessage(Str(by_car ? 47 : 39));
    secretary->SetInputStyle(1);
    std::string days = Str(42) + "|" + Str(43);
    for (int back = 0; back <= 20; ++back) {
      days += "|" + FormatDate(AddDays(today, -back), "ddd. mmmm d, yyyy");
    }
    secretary->SetChoices(days);
    secretary->OkOnly();
    secretary->Show();
    const std::string typed = Trim(secretary->InputText());

    if (std::optional<std::int64_t> number = ParseMicros(typed)) {
      if (by_car) {
        if (description.empty()) description = Str(48);
        const std::string rate_text =
            platform::GetSetting(platform::kApplication, "General", "Mileage Rate", ".30");
        description += " - " + typed + " miles @ " + rate_text;
        if (std::optional<std::int64_t> rate = ParseMicros(rate_text)) {
          cents = MicrosToCents(static_cast<__int128>(*number) * *rate / kMicros);
        }
      } else {
        cents = MicrosToCents(*number);
      }
    }

    const std::string chosen = secretary->Choice();
    if (chosen == Str(43)) {
      day = AddDays(today, -1);
    } else if (chosen != Str(42)) {
      // "Tue. December 22, 2026": the weekday goes, the rest is the date. An entry that is no
      // date keeps today, the list's first entry, rather than a day of the year 1899.
      std::optional<Date> read = ParseDate(Mid(chosen, 6));
      if (!read) read = ParseDate(chosen);
      if (read && IsDateInRange(*read) && DateOnly(*read).serial != 0) day = DateOnly(*read);
    }
    secretary->Reset();
    secretary->SetMessage(Str(2));
  }

  if (cents && *cents > 0 && *cents <= kMostCents && expenses) {
    pim::JournalItemPtr entry;
    pim::Try([&] {
      entry =
          std::dynamic_pointer_cast<pim::JournalItem>(expenses->Items()->Add(pim::olJournalItem));
    });
    last_journal_ = entry;
    // Made in the folder and saved once: no entry is ever left half-made in the Journal.
    bool saved =
        entry && pim::Try([&] {
          entry->SetSubject(description);
          entry->SetType("Expense");
          entry->SetCategories(category);
          entry->SetStart(day);
          pim::UserPropertiesPtr props = entry->UserProperties();
          props->Add("Amount", pim::olCurrency)->SetValue(Value(static_cast<double>(*cents) / 100));
          props->Add("Reported", pim::olYesNo)->SetValue(Value(false));
          // Known to the folder's filters from the first entry on, without a date until reported.
          props->Add("Submitted", pim::olDateTime);
          entry->Save();
        });
    if (saved) {
      secretary->Reset();
      secretary->SetMessage(Str(40));
      secretary->SetWait(3);
      secretary->Show();
    }
  }

  secretary->Reset();
  secretary->SetIcon("Compose");
  secretary->SetMessage(Str(44));
  secretary->YesNo();
  secretary->Show();
  if (secretary->ReplyCode() == engine::kReplyNo) {
    secretary->Hide();
    secretary->SetResult(true);
    return;
  }
  secretary->Reset();
  secretary->SetMessage(Str(2));

  // The unreported entries are found by visiting the folder inside the report's transaction,
  // not by a filter on "Submitted": a folder whose entries were made elsewhere may not know that
  // property, and its filter would then fail and hide every expense.
  bool made = false;
  if (expenses && outlook_app_) {
    made = pim::Try([&] { BuildExpenseReport(expenses, today); });
  }
  if (!made) {
    secretary->Reset();
    secretary->SetMessage(Str(45));
    secretary->SetWait(3);
    secretary->Show();
    secretary->SetResult(true);
    secretary->Hide();
    return;
  }
  secretary->Reset();
  secretary->SetMessage(Str(46));
  secretary->SetWait(3);
  secretary->Show();
  secretary->SetResult(true);
  secretary->Hide();
}

void QLOutlook::BuildExpenseReport(const pim::FolderPtr& expenses, Date today) {
  pim::MailItemPtr report;
  bool any = false;
  // Every step throws rather than being skipped: the marks, the report and its window are kept
  // together or not at all.
  pim::InStoreTransaction(*outlook_app_, [&] {
    std::string lines;
    std::int64_t total = 0;
    std::optional<Date> first, last;
    pim::ItemsPtr items = expenses->Items();
    for (pim::ItemPtr item = items->GetFirst(); item; item = items->GetNext()) {
      pim::UserPropertiesPtr props = item->UserProperties();
      pim::UserPropertyPtr submitted = props->Find("Submitted");
      if (!submitted) submitted = props->Add("Submitted", pim::olDateTime);
      std::optional<Date> when = submitted->GetValue().ToDate();
      // An unset date reads as one far in the future: such an entry is not reported yet.
      if (when && !IsNoDate(*when) && when->serial <= today.serial) continue;
      any = true;
      auto entry = std::dynamic_pointer_cast<pim::JournalItem>(item);
      Date start = entry ? entry->Start() : today;
      if (!first || start.serial < first->serial) first = start;
      if (!last || start.serial > last->serial) last = start;
      if (std::optional<std::int64_t> cents = AmountCents(item)) {
        lines += "\r\n" + FormatDate(start, "ddd. m/d/yy") + "\t" + Money(*cents) + "\t  " +
                 Padded(item->Categories(), 10) + "\t" + item->Subject();
        total += *cents;
      }
      submitted->SetValue(Value(today));
      item->Save();
      if (entry) last_journal_ = entry;
    }
    if (!any) throw pim::Error("no unreported expenses");

    const std::string body = "Destination:\t\r\nPurpose:\t\r\n\r\nFrom:\t\t" +
                             FormatDate(*first, "dddd, mmmm d, yyyy") + "\r\nTo:\t\t" +
                             FormatDate(*last, "dddd, mmmm d, yyyy") + "\r\n" + lines +
                             "\r\n\r\nTOTAL\t" + Money(total);
    report = std::dynamic_pointer_cast<pim::MailItem>(outlook_app_->CreateItem(pim::olMailItem));
    if (!report) throw pim::Error("no mail for the report");
    report->SetSubject("Expense Report");
    report->SetBody(body);
    report->Display();
  });
  last_message_ = report;
}

}  // namespace quillora::outlook

// The calendar functions against a real client store: the schedule read out (recurring
// appointments by their occurrences), the reminder entries, the mailed calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "common/dates.h"
#include "common/format.h"
#include "functions_fixture.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::outlook {
namespace {

class CalendarTest : public FunctionsTest {};

TEST_F(CalendarTest, TodayListsWhatStartsFromNowWithOccurrencesAndAllDayEvents) {
  Appointment("Early standup", "12/21/2026 8:00", 15);  // before 9:30: not listed
  Appointment("Budget review", "12/21/2026 14:00", 60);
  Appointment("Weekly one-to-one", "11/30/2026 10:00", 30, "FREQ=WEEKLY;BYDAY=MO");
  Appointment("Every other day", "12/20/2026 11:00", 30, "FREQ=DAILY;INTERVAL=2");  // not today
  auto holiday = Appointment("Office closed", "12/21/2026 0:00", 1440);
  holiday->SetAllDayEvent(true);
  holiday->Save();
  Appointment("Tomorrow's lunch", "12/22/2026 12:30", 60);

  Run("ReadSchedule TODAY");
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  const std::string message = Field(windows[0], "message");
  EXPECT_EQ(message.rfind("Don't forget, ", 0), 0u) << message;
  const std::string list = message.substr(message.find("Here are your appointments for "));
  EXPECT_EQ(list,
            "Here are your appointments for today:|12:00 AM \u2013 Office closed|10:00 AM \u2013 "
            "Weekly one-to-one|"
            "2:00 PM \u2013 Budget review|");
  EXPECT_EQ(Field(windows[0], "title"), "Appointment Reminder");
  EXPECT_EQ(Field(windows[0], "icon"), "Calendar");
  EXPECT_EQ(Field(windows[0], "buttons"), "OkOnly");

  Run("ReadSchedule tomorrow");
  EXPECT_NE(Field(Windows().back(), "message")
                .find("tomorrow:|11:00 AM \u2013 Every other day|"
                      "12:30 PM \u2013 Tomorrow's lunch|"),
            std::string::npos)
      << Windows().back();
}

TEST_F(CalendarTest, ADayIsNamedByAnyDateFormAndNeverByATimeAlone) {
  Appointment("Carols", "12/24/2026 18:00", 120);
  struct Case {
    const char* id;
    const char* params;
    bool window;
  };
  const Case cases[] = {
      {"short", "ReadSchedule 12/24/2026", true},
      {"no year", "ReadSchedule 12/24", true},
      {"words", "ReadSchedule December 24, 2026", true},
      {"iso", "ReadSchedule 2026-12-24", true},
      // A time alone would read as a day of the year 1899.
      {"time only", "ReadSchedule 9:30", false},
      {"no date", "ReadSchedule someday", false},
      {"bad day", "ReadSchedule 2/30/2026", false},
  };
  for (const auto& c : cases) {
    // The message left by the window before is said first; only the schedule is counted.
    secretary_->Reset();
    size_t before = Windows().size();
    Run(c.params);
    auto windows = Windows();
    ASSERT_EQ(windows.size(), before + (c.window ? 1 : 0)) << c.id;
    if (c.window) {
      EXPECT_EQ(Field(windows.back(), "message")
                    .substr(Field(windows.back(), "message").find("December")),
                "December 24:|6:00 PM \u2013 Carols|")
          << c.id;
    }
  }
}

TEST_F(CalendarTest, AnEmptyDayIsSaidBrieflyWithoutButtons) {
  Run("ReadSchedule 1/5/2027");
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(Field(windows[0], "buttons"), "");
  const std::string message = Field(windows[0], "message");
  EXPECT_NE(message.find("I see you don't have any appointments for January 5, "),
            std::string::npos)
      << message;
}

TEST_F(CalendarTest, RemindersAreRecordedAheadOfTheClientsOwnAndOccurrencesHaveTheirOwnIds) {
  auto reminded = Appointment("Dentist", "12/21/2026 10:00", 30);
  reminded->SetReminderSet(true);
  reminded->SetReminderMinutesBeforeStart(15);
  reminded->Save();
  auto plain = Appointment("Call Bob", "12/21/2026 11:00", 15);
  auto series = Appointment("Daily wrap-up", "12/1/2026 17:00", 15, "FREQ=DAILY");
  for (const auto& unreminded : {plain, series}) {
    unreminded->SetReminderSet(false);
    unreminded->Save();
  }
  Appointment("Long ago", "12/21/2026 9:00", 15);  // before now: none

  Run("SetAppointmentReminders");
  auto entries = platform::GetAllSettings(platform::kApplication, "Reminders");
  std::map<std::string, std::string> got(entries.begin(), entries.end());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got["12/21/26 09:42"], reminded->EntryID());
  EXPECT_EQ(got["12/21/26 11:00"], plain->EntryID());
  // Today's occurrence is named on its own, so the reminder opens that day's appointment.
  const std::string occurrence = got["12/21/26 17:00"];
  EXPECT_EQ(occurrence, series->EntryID() + "-20261221T170000");
  auto found = std::dynamic_pointer_cast<pim::AppointmentItem>(Ns().GetItemFromID(occurrence));
  ASSERT_TRUE(found);
  EXPECT_EQ(FormatDate(found->Start(), "m/d/yyyy hh:mm"), "12/21/2026 17:00");
  EXPECT_TRUE(found->IsRecurring());
  // Saving an occurrence would move the whole series to its day.
  found->SetReminderSet(false);
  EXPECT_THROW(found->Save(), pim::Error);
  EXPECT_EQ(FormatDate(std::dynamic_pointer_cast<pim::AppointmentItem>(
                           Ns().GetItemFromID(series->EntryID()))
                           ->Start(),
                       "m/d/yyyy hh:mm"),
            "12/1/2026 17:00");
}

TEST_F(CalendarTest, ASeriesWithoutEndIsReadAndRemindedYearsAfterItsStart) {
  // Begun long before the occurrences a series keeps with it run out, and every Monday since
  // 2020 read for a day in 2031.
  auto daily = Appointment("Morning pages", "1/1/2005 10:00", 15, "FREQ=DAILY");
  daily->SetReminderSet(true);
  daily->SetReminderMinutesBeforeStart(10);
  daily->Save();
  Appointment("Weekly review", "1/6/2020 16:00", 30, "FREQ=WEEKLY;BYDAY=MO");

  Run("ReadSchedule TODAY");
  EXPECT_NE(Field(Windows().back(), "message")
                .find("today:|10:00 AM \u2013 Morning pages|4:00 PM \u2013 Weekly review|"),
            std::string::npos)
      << Windows().back();
  Run("ReadSchedule 3/3/2031");
  EXPECT_NE(Field(Windows().back(), "message").find("4:00 PM \u2013 Weekly review|"),
            std::string::npos)
      << Windows().back();

  Run("SetAppointmentReminders");
  auto entries = platform::GetAllSettings(platform::kApplication, "Reminders");
  std::map<std::string, std::string> got(entries.begin(), entries.end());
  const std::string occurrence = got["12/21/26 09:47"];
  EXPECT_EQ(occurrence, daily->EntryID() + "-20261221T100000");
  auto found = std::dynamic_pointer_cast<pim::AppointmentItem>(Ns().GetItemFromID(occurrence));
  ASSERT_TRUE(found);
  EXPECT_EQ(FormatDate(found->Start(), "m/d/yyyy hh:mm"), "12/21/2026 10:00");
}

TEST_F(CalendarTest, TheCalendarIsMailedToTheKnownRecipientWithOneLinePerAppointment) {
  platform::SaveSetting(platform::kApplication, "General", "FullName", "Pat Lee");
  platform::SaveSetting(platform::kApplication, "Outlook", "CalendarRecipient",
                        "assistant@example.com");
  ASSERT_EQ(platform::GetSetting(platform::kApplication, "Outlook", "CalendarRecipient"),
            "assistant@example.com");
  Appointment("Budget review", "12/21/2026 14:00", 60);
  Appointment("Gym", "12/20/2026 7:00", 60, "FREQ=DAILY;COUNT=3");
  Appointment("Far away", "12/28/2026 9:00", 60);

  Run("MailCalendar 3");
  auto outbox = Default(pim::olFolderOutbox)->Items();
  ASSERT_EQ(outbox->Count(), 1);
  auto mail = std::dynamic_pointer_cast<pim::MailItem>(outbox->GetFirst());
  EXPECT_EQ(mail->Subject(), "Pat Lee - Calendar");
  EXPECT_EQ(mail->To(), "assistant@example.com");
  EXPECT_EQ(mail->Body(),
            "Pat Lee - Calendar\r\n\r\n"
            "Mon. Dec. 21\t7:00 AM - 8:00 AM\tGym\r\n"
            "Mon. Dec. 21\t2:00 PM - 3:00 PM\tBudget review\r\n"
            "Tue. Dec. 22\t7:00 AM - 8:00 AM\tGym\r\n");

  // No days at all: from today to the end of yesterday, which holds nothing, still mailed.
  Run("MailCalendar 0");
  ASSERT_EQ(outbox->Count(), 2);
  EXPECT_EQ(outbox->GetLast()->Body(), "Pat Lee - Calendar\r\n\r\n");
}

TEST_F(CalendarTest, TheFirstRecipientIsLearnedFromTheMailTheUserSends) {
  Appointment("Budget review", "12/21/2026 14:00", 60);
  // At the real pace: the user's thread gets the seconds the assistant waits for the Outbox.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00", 1);
  platform::ResetClock();
  // The user, at the client: addresses the calendar mail once it is shown, and sends it.
  // Up to 30 s for the window to show: a loaded machine can take seconds to get there.
  std::thread user([this] {
    auto app = pim::OpenApplication();
    for (int i = 0; i < 3000; ++i) {
      auto inspector = app->ActiveInspector();
      auto mail =
          inspector ? std::dynamic_pointer_cast<pim::MailItem>(inspector->CurrentItem()) : nullptr;
      if (mail) {
        mail->Recipients()->Add("Ann Smith (Sales) <ann@example.com>");
        mail->Send();
        inspector->Close(pim::olDiscard);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Answers({"OK"});
  Run("MailCalendar");
  user.join();
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "Outlook", "CalendarRecipient"),
            "Ann Smith");
  EXPECT_NE(Field(Windows().back(), "message").find("automatically mail it to Ann Smith."),
            std::string::npos);

  // Closed unsent, the mail teaches nothing and the wait ends.
  platform::DeleteSetting(platform::kApplication, "Outlook", "CalendarRecipient");
  std::thread closer([] {
    auto app = pim::OpenApplication();
    for (int i = 0; i < 3000; ++i) {
      if (auto inspector = app->ActiveInspector()) {
        inspector->Close(pim::olDiscard);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Answers({"OK"});
  Run("MailCalendar");
  closer.join();
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "Outlook", "CalendarRecipient"), "");
}

}  // namespace
}  // namespace quillora::outlook

// Full watch mode run whole against the client: new, sent and queued mail, deleted items, item
// windows opened and closed, Outlook closing, clicks, and GoHome, each seen in the transcript.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "e2e/e2e_helpers.h"
#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

std::string Message(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: Me <me@example.com>\r\nSubject: " + subject +
         "\r\nDate: Mon, 21 Dec 2026 09:00:00 +0000\r\nMessage-ID: <" +
         std::to_string(std::hash<std::string>{}(from + subject)) +
         "@example.com>\r\n\r\nHello.\r\n";
}

// Full watch mode on a client with one folder window per test, started at 09:29:50 on a Monday
// with the clock sixty times faster. Every event script shows one window titled by its file name
// (no answers are given, so each window takes its default button at once).
class WatchTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    setenv("QUILLORA_CLOCK", "2026-12-21T09:29:50,60", 1);
  }
  void TearDown() override {
    if (pid_ > 0) StopWatching();
    ProgramTest::TearDown();
  }

  /// Runs qlmail with these arguments on the test's home; gives its standard output.
  std::string Qlmail(const std::vector<std::string>& args) {
    std::string command =
        CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) + " 2>>" + dir_ + "/qlmail.err";
    std::string out = support::RunForOutput(command).text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  /// Delivers one message to the Inbox; gives its entry ID.
  std::string Deliver(const std::string& from, const std::string& subject) {
    return Qlmail(
        {"deliver", Write("mail/" + std::to_string(mails_++) + ".eml", Message(from, subject))});
  }
  /// A folder of .eml files, one per (from, subject), in that order.
  std::string MailDir(const std::vector<std::pair<std::string, std::string>>& mails) {
    std::string folder = "maildir" + std::to_string(mails_++);
    int n = 0;
    for (const auto& [from, subject] : mails) {
      Write(folder + "/" + std::to_string(n++) + ".eml", Message(from, subject));
    }
    return dir_ + "/" + folder;
  }
  /// An event script under root/Outlook showing one window titled by its name.
  void EventScript(const std::string& name, const std::string& lines = "") {
    std::string message = lines.find("Message=") == 0 ? "" : "Message=" + name + "\r\n";
    Write("root/Outlook/" + name,
          "[Init]\r\nTitle=" + name + "\r\n" + message + "Buttons=OkOnly\r\n" + lines + "\r\n");
  }

  pim::ApplicationPtr Client() {
    auto app = pim::OpenApplication();
    app->GetNamespace("MAPI")->Logon();
    return app;
  }
  /// Puts a new mail into the Outbox, as sending it from an item window does.
  void QueueMail(const std::string& to, const std::string& subject) {
    auto mail = std::dynamic_pointer_cast<pim::MailItem>(Client()->CreateItem(pim::olMailItem));
    mail->SetTo(to);
    mail->SetSubject(subject);
    mail->Send();
  }
  /// Saves a new item of that type and message class; gives its entry ID.
  std::string SaveItem(int type, const std::string& subject, const std::string& message_class) {
    auto item = Client()->CreateItem(type);
    item->SetSubject(subject);
    item->SetMessageClass(message_class);
    item->Save();
    return item->EntryID();
  }
  void DeleteItem(const std::string& entry_id) {
    Client()->GetNamespace("MAPI")->GetItemFromID(entry_id)->Delete();
  }
  /// Holds the store's write lock for that many seconds, as another program writing to it does,
  /// while a delivery started meanwhile waits for it. (Readers of a store in WAL mode cannot be
  /// locked out while they hold it open.)
  void HoldStoreLock(double seconds, const std::string& from, const std::string& subject) {
    std::string db = dir_ + "/home/pim/Outlook.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_busy_timeout(handle, 10000);
    ASSERT_EQ(sqlite3_exec(handle, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string eml = Write("mail/locked.eml", Message(from, subject));
    std::system(
        (CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", {"deliver", eml}) + " >/dev/null 2>&1 &")
            .c_str());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    EXPECT_TRUE(Running()) << Read("output");
    sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }

  void StartWatching() {
    pid_ = StartQuilsa({});
    Settle();
    ASSERT_TRUE(Running()) << Read("output");
  }
  bool Running() const {
    return pid_ > 0 && platform::ProcessRunning(platform::ProcessToken(pid_));
  }
  void StopWatching() {
    std::system(("kill -TERM " + std::to_string(pid_) + " 2>/dev/null").c_str());
    EXPECT_EQ(WaitFor(pid_, 30), 0);
    pid_ = 0;
  }
  /// Lets the watcher make a good number of passes (about twenty at the test's clock).
  void Settle(double real_seconds = 0.4) {
    std::this_thread::sleep_for(std::chrono::duration<double>(real_seconds));
  }

  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const auto& line : Transcript()) titles.push_back(Field(line, "title"));
    return titles;
  }
  int Count(const std::string& title) const {
    auto titles = Titles();
    return static_cast<int>(std::count(titles.begin(), titles.end(), title));
  }
  std::vector<std::string> MessagesOf(const std::string& title) const {
    std::vector<std::string> messages;
    for (const auto& line : Transcript()) {
      if (Field(line, "title") == title) messages.push_back(Field(line, "message"));
    }
    return messages;
  }
  /// True once the transcript holds count windows with that title (polled for up to seconds).
  bool WaitForTitle(const std::string& title, int count = 1, double seconds = 10) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Count(title) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  int pid_ = 0;
  int mails_ = 0;
};

class WatchEventsTest : public WatchTest {};

TEST_F(WatchEventsTest, NewMailIsAnnouncedOnceWithSenderAndSubject) {
  Deliver("Old News <old@example.com>", "Before start");  // taken as the baseline only
  EventScript("NewMail.QLS", "Message=From <Sender>: <Subject>");
  StartWatching();
  Deliver("Ann Smith <ann@example.com>", "Lunch on Friday");
  ASSERT_TRUE(WaitForTitle("NewMail.QLS")) << Read("output");
  // Two messages between passes: one announcement, with the newest one's fields. Delivered in
  // one client run so that no pass sees only the first.
  Qlmail({"import", MailDir({{"Bob <bob@example.com>", "First"},
                             {"Carol Jones <carol@example.com>", "Second"}})});
  ASSERT_TRUE(WaitForTitle("NewMail.QLS", 2));
  Settle();
  StopWatching();
  auto messages = MessagesOf("NewMail.QLS");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "From Ann Smith: Lunch on Friday");
  EXPECT_EQ(messages[1], "From Carol Jones: Second");
}

TEST_F(WatchEventsTest, TheFirstMailIntoAnEmptyInboxIsAnnounced) {
  // Before, every pass took fresh baselines while the Inbox was empty, so this mail was missed.
  EventScript("NewMail.QLS", "Message=From <Sender>: <Subject>");
  StartWatching();
  Deliver("Ann Smith <ann@example.com>", "Welcome");
  ASSERT_TRUE(WaitForTitle("NewMail.QLS")) << Read("output");
  StopWatching();
  EXPECT_EQ(MessagesOf("NewMail.QLS"), std::vector<std::string>{"From Ann Smith: Welcome"});
}

TEST_F(WatchEventsTest, QueuedAndSentMailStartTheirScripts) {
  Deliver("Ann <ann@example.com>", "Hello");
  EventScript("Outbox.qls");
  EventScript("SentMail.qls");
  EventScript("NewMail.QLS");
  StartWatching();
  QueueMail("dan@example.com", "Report");
  ASSERT_TRUE(WaitForTitle("Outbox.qls")) << Read("output");
  Qlmail({"send"});
  ASSERT_TRUE(WaitForTitle("SentMail.qls")) << Read("output");
  Settle();
  StopWatching();
  EXPECT_EQ(Count("Outbox.qls"), 1);
  EXPECT_EQ(Count("SentMail.qls"), 1);
  EXPECT_EQ(Count("NewMail.QLS"), 0);  // a falling Outbox and a sent message are no new mail
}

TEST_F(WatchEventsTest, ItemWindowsGiveOpenAndExitScriptsByKind) {
  std::string mail = Deliver("Ann Smith <ann@example.com>", "Agenda");
  for (const char* name : {"OpenInbox.QLS", "ExitReadMail.qls", "NewTask.QLS", "ExitTask.qls",
                           "NewContact.QLS", "ExitContact.qls", "NewAppt.QLS", "ExitCalendar.qls",
                           "CreateMail.QLS", "NewNote.QLS", "NewJournal.QLS"}) {
    EventScript(name, "Message=<Subject>|<Sender>");
  }
  StartWatching();
  Qlmail({"explore"});
  struct Case {
    const char* id;
    std::vector<std::string> open;
    const char* open_script;
    const char* exit_script;  // "" when the kind has none
  } cases[] = {
      {"received mail", {"open", mail}, "OpenInbox.QLS", "ExitReadMail.qls"},
      {"new task", {"new", "task"}, "NewTask.QLS", "ExitTask.qls"},
      {"new contact", {"new", "contact"}, "NewContact.QLS", "ExitContact.qls"},
      {"new appointment", {"new", "appointment"}, "NewAppt.QLS", "ExitCalendar.qls"},
      {"new mail", {"new", "mail"}, "CreateMail.QLS", "ExitReadMail.qls"},
      {"new note", {"new", "note"}, "NewNote.QLS", ""},
  };
  for (const auto& c : cases) {
    int opened = Count(c.open_script);
    int exited = *c.exit_script ? Count(c.exit_script) : 0;
    Qlmail(c.open);
    ASSERT_TRUE(WaitForTitle(c.open_script, opened + 1)) << c.id << Read("output");
    Settle();  // the same item shown for many passes gives its script once
    EXPECT_EQ(Count(c.open_script), opened + 1) << c.id;
    Qlmail({"close"});
    if (*c.exit_script) {
      ASSERT_TRUE(WaitForTitle(c.exit_script, exited + 1)) << c.id;
      Settle();
      EXPECT_EQ(Count(c.exit_script), exited + 1) << c.id;
    } else {
      Settle();
    }
  }
  StopWatching();
  // The received mail's window hands the engine its item context.
  EXPECT_EQ(MessagesOf("OpenInbox.QLS").at(0), "Agenda|Ann Smith");
}

TEST_F(WatchEventsTest, ACustomFormIsNamedByItsForm) {
  Deliver("Ann <ann@example.com>", "Hello");
  std::string expense = SaveItem(pim::olMailItem, "Trip to Boston", "IPM.Note.Expense");
  EventScript("Open Expense.QLS");
  EventScript("OpenInbox.QLS");
  StartWatching();
  Qlmail({"open", expense});
  ASSERT_TRUE(WaitForTitle("Open Expense.QLS")) << Read("output");
  Settle();
  StopWatching();
  EXPECT_EQ(Count("Open Expense.QLS"), 1);
  EXPECT_EQ(Count("OpenInbox.QLS"), 0);
}

TEST_F(WatchEventsTest, ClosingOutlookAfterItWasSeenGivesShutDownOnce) {
  Deliver("Ann <ann@example.com>", "Hello");
  EventScript("ShutDown.QLS");
  StartWatching();
  Settle();
  Qlmail({"quit"});  // no explorer was ever open: nothing to report
  Settle();
  EXPECT_EQ(Count("ShutDown.QLS"), 0);
  Qlmail({"explore"});
  Settle();
  Qlmail({"quit"});
  ASSERT_TRUE(WaitForTitle("ShutDown.QLS")) << Read("output");
  Settle();
  StopWatching();
  EXPECT_EQ(Count("ShutDown.QLS"), 1);
}

TEST_F(WatchEventsTest, DeletedItemsAreSeenOnlyOutsideScripts) {
  // The real clock: deletions are seen only inside the half-second pause of a pass, so the pause
  // must be long against the rest of the pass.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:29:50,1", 1);
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(Deliver("Ann <ann@example.com>", "Mail " + std::to_string(i)));
  EventScript("Deleted.qls");
  Write("root/Outlook/LeftClick.qls",
        "[Init]\r\nTitle=busy-1\r\nButtons=OkOnly\r\nNext=Wait\r\n"
        "[Wait]\r\nTitle=busy-2\r\nMessage=Working\r\nWait=3\r\n");
  StartWatching();
  // A pass can miss a deletion made outside its pause; try a few.
  size_t next = 0;
  for (; next < 3 && Count("Deleted.qls") == 0; ++next) {
    DeleteItem(ids[next]);
    WaitForTitle("Deleted.qls", 1, 2.0);
  }
  ASSERT_EQ(Count("Deleted.qls"), 1);
  // A deletion made while a script runs is not reported afterwards.
  SetGeneral("Button", "left");
  ASSERT_TRUE(WaitForTitle("busy-1"));
  DeleteItem(ids[next]);
  ASSERT_TRUE(WaitForTitle("busy-2", 1, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  StopWatching();
  EXPECT_EQ(Count("Deleted.qls"), 1);
}

TEST_F(WatchEventsTest, ClicksThroughTheButtonSetting) {
  // The program-group menu of root/Menu is the one window without a title; its entry is listed.
  const char* menu = "(menu)";
  struct Case {
    const char* id;
    std::vector<const char*> scripts;  // event scripts present
    const char* button;
    const char* expected;  // title expected, menu for the menu, "" for none
  } cases[] = {
      {"left in lower case", {"LeftClick.qls", "RightClick.qls"}, "left", "LeftClick.qls"},
      {"right", {"LeftClick.qls", "RightClick.qls"}, "RIGHT", "RightClick.qls"},
      {"right without its script falls to shutdown", {"ShutDown.qls"}, "Right", "ShutDown.qls"},
      {"right without any script runs nothing", {}, "right", ""},
      {"right with only the left script shows the menu",
       {"LeftClick.qls", "ShutDown.qls"},
       "right",
       menu},
      {"left without its script shows the menu", {"RightClick.qls", "ShutDown.qls"}, "Left", menu},
      {"something else", {"LeftClick.qls", "RightClick.qls", "ShutDown.qls"}, "middle", ""},
  };
  Write("root/Menu/Agenda.qls", "[Init]\r\nTitle=agenda\r\nMessage=Agenda\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::filesystem::remove_all(root_ + "/Outlook");
    std::filesystem::remove(dir_ + "/transcript.jsonl");
    for (const char* script : c.scripts) EventScript(script);
    StartWatching();
    SetGeneral("Button", c.button);
    bool shows_menu = c.expected == menu;
    if (shows_menu) {
      ASSERT_TRUE(WaitForTitle("")) << Read("output");
    } else if (*c.expected) {
      ASSERT_TRUE(WaitForTitle(c.expected)) << Read("output");
    }
    Settle();
    StopWatching();
    EXPECT_EQ(General("Button"), "");  // read once, then deleted
    std::vector<std::string> titles = Titles();
    if (shows_menu) {
      ASSERT_EQ(titles, std::vector<std::string>{""});
      EXPECT_NE(Transcript()[0].find("\"choices\":[\"Agenda\"]"), std::string::npos)
          << Transcript()[0];
    } else if (*c.expected) {
      EXPECT_EQ(titles, std::vector<std::string>{c.expected});
    } else {
      EXPECT_TRUE(titles.empty());
    }
  }
}

// Each pass keeps what it read of the settings and the event scripts while neither changes.
// Before that was so, every pass asked afresh; now a change by another program must still reach
// the next pass, whether it comes right after another write or into a hive and a script folder
// that have been quiet for a while.
TEST_F(WatchEventsTest, ChangesByOtherProgramsReachTheNextPassFreshOrSettled) {
  EventScript("LeftClick.qls");
  Write("left.reg",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program "
        "Settings\\Quillora\\General]\r\n\"Button\"=\"LEFT\"\r\n");
  auto regedit = [&] {
    return std::system(
        (CommandLine(QUILLORA_BINARY_DIR "/regedit/regedit", {"/S", dir_ + "/left.reg"}) + " 2>>" +
         dir_ + "/regedit.err")
            .c_str());
  };
  StartWatching();
  // Just after a write: regedit twice in a row, each click seen.
  ASSERT_EQ(regedit(), 0) << Read("regedit.err");
  ASSERT_TRUE(WaitForTitle("LeftClick.qls", 1)) << Read("output");
  ASSERT_EQ(regedit(), 0) << Read("regedit.err");
  ASSERT_TRUE(WaitForTitle("LeftClick.qls", 2)) << Read("output");
  // After the hive has been quiet for many passes: another copy of the program writes it.
  Settle(1.0);
  Write("root/Scripts/click.qls", "[Init]\r\nCommand=WriteRegistry Button=LEFT to General\r\n");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/click.qls"}), 0) << Read("output");
  ASSERT_TRUE(WaitForTitle("LeftClick.qls", 3)) << Read("output");
  // And this test's own process, once more after a quiet while.
  Settle(1.0);
  SetGeneral("Button", "LEFT");
  ASSERT_TRUE(WaitForTitle("LeftClick.qls", 4)) << Read("output");

  // A reminder template written into an Outlook folder that has long been quiet is found.
  auto item =
      std::dynamic_pointer_cast<pim::AppointmentItem>(Client()->CreateItem(pim::olAppointmentItem));
  item->SetSubject("Budget review");
  item->SetReminderSet(true);
  item->Save();
  platform::SaveSetting(platform::kApplication, "Reminders", "12/21/26 09:20", item->EntryID());
  Settle(1.0);
  EXPECT_EQ(Count("Reminder.qls"), 0);
  EventScript("Reminder.qls", "Message=<Subject>");
  ASSERT_TRUE(WaitForTitle("Reminder.qls")) << Read("output");
  StopWatching();
  EXPECT_EQ(MessagesOf("Reminder.qls"), std::vector<std::string>{"Budget review"});
  EXPECT_EQ(General("Button"), "");
}

// With no item window open every pass hands the item context nothing and the present time, so a
// script found after minutes of idle passes shows the time of the pass that found it, not the
// time the last item window closed.
TEST_F(WatchEventsTest, AScriptFoundWithNoItemWindowShowsItsPassTime) {
  Write("root/Schedule/Dly0934.qls",
        "[Init]\r\nTitle=daily\r\nMessage=<Time> [<Sender>]\r\nButtons=OkOnly\r\n");
  StartWatching();
  ASSERT_TRUE(WaitForTitle("daily", 1, 20)) << Read("output");
  StopWatching();
  auto lines = Transcript();
  ASSERT_EQ(lines.size(), 1u);
  // "9:34 AM []" at a window shown at 09:34 (program time); a loaded machine may let the pass
  // and the window fall either side of a minute.
  const std::string message = Field(lines[0], "message");
  const std::string shown = Field(lines[0], "time").substr(11, 5);
  ASSERT_EQ(message.substr(message.size() - 6), " AM []") << message;
  auto minutes = [](const std::string& hh_mm) {
    size_t colon = hh_mm.find(':');
    return std::stoi(hh_mm.substr(0, colon)) * 60 + std::stoi(hh_mm.substr(colon + 1, 2));
  };
  const int late = minutes(shown) - minutes(message.substr(0, message.size() - 6));
  EXPECT_TRUE(late == 0 || late == 1) << message << " shown at " << shown;
}

TEST_F(WatchEventsTest, GoHomeFromAClickEndsTheProgram) {
  Write("root/Outlook/LeftClick.qls",
        "[Init]\r\nTitle=bye\r\nMessage=Goodbye\r\nBkgCommand=GoHome\r\n");
  int pid = StartQuilsa({});
  Settle();
  SetGeneral("Button", "LEFT");
  EXPECT_EQ(WaitFor(pid, 30), 0);
  EXPECT_FALSE(Titles().empty());
}

TEST_F(WatchEventsTest, ALockedStoreDelaysEventsWithoutLosingThem) {
  Deliver("Ann <ann@example.com>", "Hello");
  EventScript("NewMail.QLS", "Message=<Subject>");
  EventScript("Outbox.qls");
  EventScript("SentMail.qls");
  StartWatching();
  Settle();
  // Another program holds the store's write lock for three seconds and delivers meanwhile;
  // passes that cannot read go on, and the mail is announced once the lock is gone.
  HoldStoreLock(3.0, "Bob <bob@example.com>", "During the lock");
  ASSERT_TRUE(WaitForTitle("NewMail.QLS", 1, 20)) << Read("output");
  Settle();
  StopWatching();
  EXPECT_EQ(MessagesOf("NewMail.QLS"), std::vector<std::string>{"During the lock"});
  EXPECT_EQ(Count("Outbox.qls"), 0);
  EXPECT_EQ(Count("SentMail.qls"), 0);
}

TEST_F(WatchEventsTest, BareWatchModeHasClicksAndSchedulesButNoOutlookEvents) {
  Deliver("Ann <ann@example.com>", "Hello");
  EventScript("NewMail.QLS");
  EventScript("LeftClick.qls");
  EventScript("StartUp.qls");
  Write("root/Schedule/Dly0930.qls", "[Init]\r\nTitle=daily\r\nMessage=Due\r\nButtons=OkOnly\r\n");
  pid_ = StartQuilsa({"notes"});
  Settle();
  Deliver("Bob <bob@example.com>", "Unseen");
  SetGeneral("Button", "Left");
  ASSERT_TRUE(WaitForTitle("LeftClick.qls")) << Read("output");
  ASSERT_TRUE(WaitForTitle("daily", 1, 10));
  Settle();
  StopWatching();
  auto titles = Titles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"LeftClick.qls", "daily"}));
}

TEST_F(WatchEventsTest, DueRemindersAreShownOneAPassAndBadEntriesDropped) {
  auto client = Client();
  auto appointment = [&](const std::string& subject, const std::string& location) {
    auto item =
        std::dynamic_pointer_cast<pim::AppointmentItem>(client->CreateItem(pim::olAppointmentItem));
    item->SetSubject(subject);
    item->SetLocation(location);
    item->SetReminderSet(true);
    item->Save();
    return item->EntryID();
  };
  std::string budget = appointment("Budget review", "Room 4");
  std::string lunch = appointment("Lunch", "Cafe");
  auto save = [](const std::string& key, const std::string& value) {
    platform::SaveSetting(platform::kApplication, "Reminders", key, value);
  };
  save("12/21/26 09:10", "0000000000000000000000000000000000000000");  // the item is gone
  save("soon", budget);                                                // no date
  save("12/21/26 09:20", budget);
  save("12/21/26 09:25", lunch);
  save("12/21/26 11:00", lunch);  // not yet due
  Write("answers", "Yes\nNo\n");
  StartWatching();
  // Without the template the entries wait.
  EXPECT_EQ(platform::GetAllSettings(platform::kApplication, "Reminders").size(), 5u);
  EventScript("Reminder.qls", "Message=<Subject> in <Location>?");
  ASSERT_TRUE(WaitForTitle("Reminder.qls", 2)) << Read("output");
  Settle();
  StopWatching();
  EXPECT_EQ(MessagesOf("Reminder.qls"),
            (std::vector<std::string>{"Budget review in Room 4?", "Lunch in Cafe?"}));
  auto left = platform::GetAllSettings(platform::kApplication, "Reminders");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, "12/21/26 11:00");
  // Yes opened the first item's window; both items' own reminders are off.
  auto inspector = Client()->ActiveInspector();
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->CurrentItem()->EntryID(), budget);
  auto ns = Client()->GetNamespace("MAPI");
  for (const auto& id : {budget, lunch}) {
    auto item = std::dynamic_pointer_cast<pim::AppointmentItem>(ns->GetItemFromID(id));
    EXPECT_FALSE(item->ReminderSet()) << id;
  }
}

TEST_F(WatchEventsTest, SchedulesCatchUpAfterASnoozedScriptBlocksTheLoop) {
  setenv("QUILLORA_CLOCK", "2026-12-21T09:28:55,30", 1);  // a Monday
  // At 09:29 the snoozed script resumes at its label and holds the loop until about 09:32:25,
  // which leaves the two catch-up scripts of 09:30 some 35 program seconds (1.2 s) of 09:32.
  Write("root/Scripts/Later.qls",
        "[Init]\r\nTitle=later-init\r\nButtons=OkOnly\r\n"
        "[Resume]\r\nTitle=later-resume\r\nMessage=Back again\r\nWait=205\r\n");
  platform::SaveSetting(platform::kApplication, "Snooze", "0929",
                        root_ + "/Scripts/Later.qls;Resume");
  for (const char* name : {"Dly0930.qls", "DLY0931.QLS", "Mon0930.qls", "Tue0930.qls"}) {
    Write(std::string("root/Schedule/") + name,
          std::string("[Init]\r\nTitle=") + name + "\r\nMessage=Due\r\nButtons=OkOnly\r\n");
  }
  Write("root/Schedule/README.txt", "other files are left alone");
  StartWatching();
  ASSERT_TRUE(WaitForTitle("DLY0931.QLS", 1, 30)) << Read("output");
  Settle(2.5);  // another program minute and more
  StopWatching();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"later-resume", "Mon0930.qls", "Dly0930.qls",
                                                "DLY0931.QLS"}));
  auto minute_of = [&](const std::string& title) {
    for (const auto& line : Transcript()) {
      if (Field(line, "title") == title) return Field(line, "time").substr(11, 5);
    }
    return std::string();
  };
  EXPECT_EQ(minute_of("later-resume"), "09:29");
  EXPECT_EQ(minute_of("Dly0930.qls"), "09:32");
  EXPECT_EQ(minute_of("DLY0931.QLS"), "09:33");
  EXPECT_TRUE(platform::GetAllSettings(platform::kApplication, "Snooze").empty());
}

}  // namespace
}  // namespace quillora::e2e

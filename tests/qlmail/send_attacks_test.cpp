// qlmail's sending and listing run as the real program against what a hostile peer or a second
// process does: two senders at once, a sender killed while it holds a mail, a server that stalls
// after DATA, attachment files beside the store changed or replaced, and subjects that carry
// terminal escapes. Also one mail sent by its entry ID.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/files.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

namespace fs = std::filesystem;
using support::ShellQuote;

class SendAttackTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    platform::SaveSetting("Quillora", "Client", "Address", "bob@example.com");
  }
  void TearDown() override {
    for (long pid : sinks_) platform::StartProgram("kill", {std::to_string(pid)}, 1, true);
    PimTest::TearDown();
  }
  // Starts an SMTP sink of this test on a free loopback port (mode "", "append" or "stall")
  // writing to file, and makes it the transport.
  void StartSink(const std::string& file, const std::string& mode) {
    std::vector<std::string> args{QUILLORA_SOURCE_DIR "/tests/pim/smtp_sink.py", file};
    if (!mode.empty()) args.push_back(mode);
    auto pid = platform::StartProgram("python3", args, 1, false);
    ASSERT_TRUE(pid.has_value());
    sinks_.push_back(*pid);
    std::optional<std::string> port;
    for (int i = 0; i < 400 && !port; ++i) {
      port = platform::ReadFile(file + ".port");
      if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(port.has_value()) << "the sink did not start";
    platform::SaveSetting("Quillora", "Client", "Transport", "smtp://127.0.0.1:" + *port);
  }
  MailItemPtr Queue(const std::string& subject, const std::string& attachment = "") {
    auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
    mail->SetSubject(subject);
    mail->SetBody("Hello");
    mail->Recipients()->Add("ann@example.com");
    if (!attachment.empty()) mail->Attachments()->Add(attachment);
    mail->Send();
    return mail;
  }
  // Runs a shell command line in the home folder with qlmail as $Q; its exit status, its
  // standard output in out_ and its errors in err_.
  int Shell(const std::string& command) {
    int status = support::RunShell("cd " + ShellQuote(home_) + " && Q=" + ShellQuote(Qlmail()) +
                                   " && { " + command + "; } >out 2>err </dev/null");
    out_ = platform::ReadFile(home_ + "/out").value_or("");
    err_ = platform::ReadFile(home_ + "/err").value_or("");
    return status;
  }
  long Count(int folder) {
    app_ = OpenApplication();
    ns_ = app_->GetNamespace("MAPI");
    return ns_->GetDefaultFolder(folder)->Items()->Count();
  }
  std::vector<long> sinks_;
  std::string out_, err_;
};

TEST_F(SendAttackTest, TwoSendersAtOnceDeliverEachMailOnce) {
  const std::string sink = home_ + "/delivered";
  StartSink(sink, "append");
  for (int i = 1; i <= 40; ++i) Queue("Mail " + std::to_string(i));
  // Two senders at once deliver each mail once: 40 deliveries of 40 mails.
  Shell("timeout 120 $Q send >a.out 2>&1 & timeout 120 $Q send >b.out 2>&1 & wait");
  auto lines = support::Lines(platform::ReadFile(sink).value_or(""));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back("SUBJECT Mail " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Count(olFolderSentMail), 40);
  EXPECT_EQ(Count(olFolderOutbox), 0);
}

TEST_F(SendAttackTest, ASenderKilledWhileItHoldsAMailLetsItGo) {
  const std::string stall = home_ + "/stalled";
  StartSink(stall, "stall");
  Queue("Held");
  int started = support::RunShell("cd " + ShellQuote(home_) + " && { " +
                                  support::CommandLine(Qlmail(), {"send"}) +
                                  " >held.out 2>&1 & echo $! >held.pid; }");
  ASSERT_EQ(started, 0);
  for (int i = 0; i < 400 && !fs::exists(stall + ".stalled"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(fs::exists(stall + ".stalled")) << "the first sender never reached DATA";
  std::string pid = platform::ReadFile(home_ + "/held.pid").value_or("");
  ASSERT_EQ(support::RunShell("kill -9 " + pid), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The next sender finds the mail free and sends it once.
  const std::string sink = home_ + "/delivered";
  StartSink(sink, "append");
  ASSERT_EQ(Shell("timeout 60 $Q send"), 0) << err_;
  EXPECT_EQ(platform::ReadFile(sink).value_or(""), "SUBJECT Held\n");
  EXPECT_EQ(Count(olFolderOutbox), 0);
}

TEST_F(SendAttackTest, AServerThatStallsAfterDataFailsOneMailWithinItsTimeoutAndTheRestWaits) {
  const std::string stall = home_ + "/stalled";
  StartSink(stall, "stall");
  platform::SaveSetting("Quillora", "Client", "SendTimeout", "2");
  for (const char* subject : {"One", "Two", "Three"}) Queue(subject);
  // One mail waits at most the client's limit, and the rest of the Outbox waits for the next run.
  int status = Shell("timeout 60 $Q send");
  ASSERT_NE(status, 124) << "qlmail send did not end";
  EXPECT_EQ(status, 1);
  EXPECT_NE(err_.find("did not end within 2 seconds"), std::string::npos) << err_;
  EXPECT_NE(err_.find("2 more mail stays in the Outbox for the next run"), std::string::npos)
      << err_;
  EXPECT_EQ(platform::ReadFile(stall + ".stalled").value_or(""), "x") << "one mail was tried";
  EXPECT_EQ(Count(olFolderOutbox), 3);
}

TEST_F(SendAttackTest, AttachmentFilesBesideTheStoreAreCheckedBeforeTheyAreSent) {
  const std::string sink = home_ + "/delivered";
  StartSink(sink, "append");
  std::string bytes(64 * 1024, 'a');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::string file = home_ + "/report.bin";
  ASSERT_TRUE(platform::WriteFileAtomic(file, bytes));
  std::string other = home_ + "/secret.txt";
  ASSERT_TRUE(platform::WriteFileAtomic(other, bytes));  // the same bytes: only a link differs
  // The file of the attachment just queued: the newest beside the store.
  auto newest = [&] {
    std::string found;
    long best = -1;
    for (const auto& e : fs::directory_iterator(home_ + "/pim/Outlook.db-attachments")) {
      long n = std::stol(e.path().stem().string());
      if (n > best) best = n, found = e.path().string();
    }
    return found;
  };
  struct Case {
    const char* id;
    void (*tamper)(const std::string& path, const std::string& other);
  } cases[] = {
      {"a flipped byte",
       [](const std::string& path, const std::string&) {
         std::string text = platform::ReadFile(path).value();
         text[text.size() / 2] ^= 1;
         ASSERT_TRUE(platform::WriteFileAtomic(path, text));
       }},
      {"a link to another file",
       [](const std::string& path, const std::string& other) {
         fs::remove(path);
         fs::create_symlink(other, path);
       }},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    Queue(std::string("Report: ") + c.id, file);
    c.tamper(newest(), other);
    // Before: sent changed, sent the link's target, or hung on the FIFO.
    int status = Shell("timeout 60 $Q send");
    EXPECT_EQ(status, 1) << c.id << ": " << err_;
    EXPECT_NE(err_.find("Report: " + std::string(c.id)), std::string::npos) << c.id << err_;
    EXPECT_NE(err_.find("attachment's file"), std::string::npos) << c.id << err_;
    EXPECT_EQ(platform::ReadFile(sink).value_or(""), "") << c.id << ": it was sent";
    EXPECT_EQ(Count(olFolderOutbox), 1) << c.id;
    // The mail stays; take it out for the next case.
    ns_->GetDefaultFolder(olFolderOutbox)->Items()->Item(1)->Delete();
  }
  // An untouched one goes.
  Queue("Report: untouched", file);
  ASSERT_EQ(Shell("timeout 60 $Q send"), 0) << err_;
  EXPECT_EQ(platform::ReadFile(sink).value_or(""), "SUBJECT Report: untouched\n");
}

TEST_F(SendAttackTest, ControlBytesOfSubjectsNeverReachTheTerminal) {
  // ESC ] 0 ; ... BEL sets a terminal's title; a line break would start a line of its own.
  DeliverMessage(*app_,
                 "From: Eve <eve@example.com>\r\nTo: bob@example.com\r\n"
                 "Subject: =?utf-8?q?Hi=1B]0;owned=07_there=0D=0Anext?=\r\n\r\nBody\r\n");
  ASSERT_EQ(Shell("$Q items Inbox"), 0) << err_;
  EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;
  EXPECT_EQ(out_.find('\x07'), std::string::npos) << out_;
  EXPECT_NE(out_.find("Hi\\x1b]0;owned\\x07 there next"), std::string::npos) << out_;
  EXPECT_EQ(support::Lines(out_).size(), 1u) << out_;
  std::string id = out_.substr(0, out_.find('\t'));
  ASSERT_EQ(Shell("$Q open " + id + " && $Q windows"), 0) << err_;
  EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;
  EXPECT_EQ(out_.find('\x07'), std::string::npos) << out_;
  EXPECT_NE(out_.find("\\x1b"), std::string::npos) << out_;
}

TEST_F(SendAttackTest, OneMailIsSentByItsEntryIdFromDraftsOrTheOutbox) {
  const std::string sink = home_ + "/delivered";
  StartSink(sink, "append");
  Queue("Waits in the Outbox");
  ASSERT_EQ(Shell("$Q compose --draft --to ann@example.com --subject Draft --body Hi"), 0) << err_;
  std::string draft = out_.substr(0, out_.find('\n'));
  // A draft or a reply is finished from the command line by its entry ID.
  ASSERT_EQ(Shell("$Q send " + draft), 0) << err_;
  EXPECT_EQ(out_, "1 sent\n");
  EXPECT_EQ(platform::ReadFile(sink).value_or(""), "SUBJECT Draft\n");
  EXPECT_EQ(Count(olFolderDrafts), 0);
  EXPECT_EQ(Count(olFolderOutbox), 1) << "only the mail named goes";
  EXPECT_EQ(Count(olFolderSentMail), 1);

  ItemPtr received = DeliverMessage(*app_, Message("Received"));
  EXPECT_EQ(Shell("$Q send " + received->EntryID()), 1);
  EXPECT_NE(err_.find("neither in Drafts nor in the Outbox"), std::string::npos) << err_;
  EXPECT_EQ(Shell("$Q send nosuchid"), 1);
  EXPECT_NE(err_.find("no item with the entry ID nosuchid"), std::string::npos) << err_;
}

}  // namespace
}  // namespace quillora::pim::testing

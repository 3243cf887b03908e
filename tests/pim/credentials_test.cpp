// Mail server credentials: kept out of the settings and out of every message.
#include "pim/credentials.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "pim/client.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim::testing {
namespace {

class CredentialsTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    platform::SaveSetting("Quillora", "Client", "Address", "bob@example.com");
  }
  void Queue(const std::string& subject) {
    auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
    mail->SetSubject(subject);
    mail->Recipients()->Add("ann@example.com");
    mail->Send();
  }
  static std::string Bytes(const std::string& path) {
    return platform::ReadFile(path).value_or("");
  }
};

TEST_F(CredentialsTest, AddressesSplitAndRedact) {
  struct Row {
    const char* address;
    const char* url;
    const char* user;
    const char* password;
  } rows[] = {
      {"smtp://mail.example.org:587", "smtp://mail.example.org:587", "", ""},
      {"smtp://ann@mail.example.org", "smtp://mail.example.org", "ann", ""},
      {"smtps://ann:s%40cret:x@mail.example.org:465/", "smtps://mail.example.org:465/", "ann",
       "s@cret:x"},
      {"smtp://a%20b:p@ss@host:25", "smtp://host:25", "a b", "p@ss"},
  };
  for (const auto& row : rows) {
    SmtpLogin login = SplitSmtpAddress(row.address);
    EXPECT_EQ(login.url, row.url) << row.address;
    EXPECT_EQ(login.user, row.user) << row.address;
    EXPECT_EQ(login.password, row.password) << row.address;
    EXPECT_EQ(RedactAddress(row.address), row.url) << row.address;
  }
}

// Before, a transport address with a user and password was printed in every failure and kept
// readable in the registry database.
TEST_F(CredentialsTest, APasswordInTheTransportMovesToThePrivateFileAndIsNeverShown) {
  platform::SaveSetting("Quillora", "Client", "Transport", "smtp://ann:Sw0rdf1sh@127.0.0.1:1");
  Queue("Closed port");
  ::testing::internal::CaptureStderr();
  TransportResult result = RunTransport(*app_);
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_NE(result.failed[0].find("smtp://127.0.0.1:1"), std::string::npos) << result.failed[0];
  for (const std::string& text : {result.failed[0], said}) {
    EXPECT_EQ(text.find("Sw0rdf1sh"), std::string::npos) << text;
    EXPECT_EQ(text.find("ann:"), std::string::npos) << text;
  }
  EXPECT_NE(said.find("was moved from the settings to"), std::string::npos) << said;
  EXPECT_EQ(platform::GetSetting("Quillora", "Client", "Transport"), "smtp://127.0.0.1:1");
  const std::string file = CredentialsFile();
  EXPECT_EQ(Bytes(file), "smtp://127.0.0.1:1 ann Sw0rdf1sh\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Neither the database nor its log holds the password any more.
  std::string home = platform::QuilloraHome();
  for (const char* name : {"/registry.db", "/registry.db-wal"}) {
    EXPECT_EQ(Bytes(home + name).find("Sw0rdf1sh"), std::string::npos) << name;
  }
  // An unknown transport is named without its user information too.
  platform::SaveSetting("Quillora", "Client", "Transport", "pigeon://ann@coop");
  result = RunTransport(*app_);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].find("ann"), std::string::npos) << result.failed[0];
}

TEST_F(CredentialsTest, TheServerGetsTheLoginFromTheCredentialsFile) {
  std::string sink = home_ + "/smtp.out";
  auto pid = platform::StartProgram(
      "python3", {std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/smtp_sink.py", sink, "auth"}, 1,
      false);
  ASSERT_TRUE(pid.has_value());
  std::optional<std::string> port;
  for (int i = 0; i < 100 && !port; ++i) {
    port = platform::ReadFile(sink + ".port");
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(port.has_value());
  const std::string server = "smtp://127.0.0.1:" + *port;
  platform::SaveSetting("Quillora", "Client", "Transport", server);
  platform::WriteFileAtomic(CredentialsFile(), "# mail servers\nsmtp://elsewhere:25 x y\n" +
                                                   server + "  ann   two words\n");
  Queue("With a login");
  TransportResult result = RunTransport(*app_);
  platform::StartProgram("kill", {std::to_string(*pid)}, 1, true);
  EXPECT_EQ(result.sent, 1) << (result.failed.empty() ? "" : result.failed[0]);
  // The sink writes the decoded AUTH PLAIN answer: zero, user, zero, password.
  EXPECT_EQ(Bytes(sink + ".auth"), std::string("\0ann\0two words", 14));
}

}  // namespace
}  // namespace quillora::pim::testing

// The stock quote: the quote line read and told in words, the questions when no stock is given,
// and a quote service that fails in each way a network can.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "host/commands.h"
#include "host/host_helpers.h"
#include "host/quotes_helpers.h"
#include "host/state.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {
namespace fs = std::filesystem;
using testing::ReadTranscript;
using testing::Window;

// Runs the stock price command against a local web server and checks what it leaves behind: the
// windows it showed, the requests it made, the address it opened and the Result of its step. The
// fixture points the quote and report settings at that server and writes a one-step script with a
// T and an F branch. A test puts a quote line under web/q, gives RunInStep the argument and the
// answers, then reads the windows back with Windows(). Each RunInStep starts a new transcript, so
// a run's windows must be read before the next run.
constexpr const char* kDetailQuestion = "|Do you want a full stock price report?";

class StockQuotesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SetGeneral("YourName", "Sam");
    opener_log_ = dir_ + "/opened.log";
    // Reports go to a recorder program that logs the address it is given, so a test can read the
    // address from opener_log_ and no browser opens.
    setenv("QUILLORA_OPENER", testing::WriteRecorder(dir_ + "/opener", opener_log_).c_str(), 1);
    server_ = std::make_unique<testing::WebServer>(dir_ + "/web", dir_ + "/server");
    ASSERT_TRUE(server_->running());
    SetQuoteAddress(server_->Url("/q/*T.csv"));
    SetGeneral("StockReport", server_->Url("/report?symbols=*T&detailed=1y"));
    // A step whose branches show the Result the command left.
    script_ = Write("root/Scripts/Stocks.qls", "[Follow]\r\nOnTrue=T\r\nOnFalse=F\r\n");
  }
  void TearDown() override {
    server_.reset();
    // The variable belongs to the whole process, so leaving it set would carry this test's
    // recorder over to later tests.
    unsetenv("QUILLORA_OPENER");
    HostTest::TearDown();
  }
  static void SetQuoteAddress(const std::string& address) {
    platform::SaveSetting(platform::kApplication, "Outlook", "StockQuote", address);
  }
  // The file name holds the plain ticker even where the request is encoded: A&B is stored as
  // A&B.csv and asked for as A%26B.csv.
  void Quote(const std::string& ticker, const std::string& line) {
    Write("web/q/" + ticker + ".csv", line);
  }
  // Runs the command inside the step; gives the label its Result leads to ("T" or "F").
  std::string RunInStep(const std::string& argument, const std::string& answers) {
    // Without these two removals a second run in the same test would go on in the answers where
    // the last one stopped, and its windows would follow the old ones in the transcript.
    fs::remove(dir_ + "/answers.pos");
    fs::remove(dir_ + "/transcript.jsonl");
    Write("answers", answers);
    engine::Secretary& secretary = *State().secretary;
    secretary.SetScriptFile(script_);
    secretary.SetLabel("Follow");
    // Starting from false makes "T" proof that the command itself set the Result. A true left by
    // the previous run would hide a command that did nothing.
    secretary.SetResult(false);
    GetStockPrice(argument);
    return secretary.NextLabel();
  }
  std::vector<Window> Windows() const { return ReadTranscript(dir_ + "/transcript.jsonl"); }

  std::unique_ptr<testing::WebServer> server_;
  std::string opener_log_, script_;
};

// The fifth field is the change, and its sign picks the word and the expression: 1 for a rise, 4
// for a fall, 5 for unchanged. A large change ends in "!" and a small one in "."; +2.00 here is
// large, while +1.00 in the MSFT test below is still small.
TEST_F(StockQuotesTest, TellsThePriceAndTheChangeInWords) {
  struct Case {
    const char* id;
    const char* line;
    const char* told;  // the message before the question
    int expression;
  } cases[] = {
      {"big rise", "\"UP2\",50.00,\"6/5/2026\",\"4:00pm\",+2.00,48.00,51.00,47.50,10000\r\n",
       "The latest price per share for Big Corp is 50.00, Sam, up 2.00!", 1},
      {"small rise", "\"UP\",50.00,\"6/5/2026\",\"4:00pm\",+0.50,49.50",
       "The latest price per share for Big Corp is 50.00, Sam, up 0.50.", 1},
      {"big fall", "\"DN\",50.00,\"6/5/2026\",\"4:00pm\",-3.00,53.00",
       "The latest price per share for Big Corp is 50.00, Sam, down 3.00!", 4},
      {"no sign", "\"ZERO\",50.00,\"6/5/2026\",\"4:00pm\",0.00,50.00",
       "The latest price per share for Big Corp is 50.00, Sam, unchanged", 5},
      {"letters", "\"NA\",50.00,\"6/5/2026\",\"4:00pm\",N/A,N/A",
       "The latest price per share for Big Corp is 50.00, Sam, unchanged", 5},
      // Fewer than five fields: the change is missing, so it reads as unchanged.
      {"short", "\"SHORT\",12.5\n",
       "The latest price per share for Big Corp is 12.5, Sam, unchanged", 5},
      // Only the first line is the quote line.
      {"two lines", "\"TWO\",20.00,a,b,-0.50\n\"OTHER\",1,2,3,+9\n",
       "The latest price per share for Big Corp is 20.00, Sam, down 0.50.", 4},
  };
  for (const auto& c : cases) {
    // Takes the ticker out of the line so that file name and content agree. Mid counts from 1, so
    // Mid(line, 2) drops the opening quote, and the part before the next quote is UP2 in the first
    // case.
    std::string ticker = Split(Mid(c.line, 2), "\"")[0];
    Quote(ticker, c.line);
    EXPECT_EQ(RunInStep(ticker + " Big Corp", "No\n"), "T") << c.id;
    auto windows = Windows();
    // Fatal because the checks below index the list: first the notice to wait, then the price with
    // the question.
    ASSERT_EQ(windows.size(), 2u) << c.id;
    EXPECT_EQ(windows[0].message,
              "Just a moment, Sam, while I get the current price per share for Big Corp.")
        << c.id;
    EXPECT_EQ(windows[0].title, "Get Stock Price") << c.id;
    EXPECT_EQ(windows[0].icon, "Bank") << c.id;
    EXPECT_EQ(windows[1].message, std::string(c.told) + kDetailQuestion) << c.id;
    EXPECT_EQ(windows[1].expression, c.expression) << c.id;
    EXPECT_EQ(windows[1].buttons, "YesNo") << c.id;
  }
  EXPECT_FALSE(fs::exists(opener_log_));  // "No" opens no report
}

// A raw & would end the symbols parameter after A and make B a parameter of its own.
TEST_F(StockQuotesTest, YesOpensTheReportWithTheTickerEncoded) {
  Quote("A&B", "\"A&B\",10.00,x,y,+0.10\n");
  EXPECT_EQ(RunInStep("A&B Ampersand Holdings", "Yes\n"), "T");
  // The ticker goes into both addresses percent-encoded, so it cannot add query parameters.
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{"/q/A%26B.csv"});
  // The opener is a separate program, so its log line is waited for instead of being read at once.
  EXPECT_EQ(testing::WaitForLines(opener_log_, 1),
            std::vector<std::string>{server_->Url("/report?symbols=A%26B&detailed=1y")});
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[2].kind, "say");
  EXPECT_EQ(windows[2].message,
            "I'm getting you a full stock price report for Ampersand Holdings, Sam.");
}

// With no argument the command asks for the name, then for the ticker, and writes both into the
// step as its new command. The ticker comes first there, as in the argument RunInStep passes
// elsewhere, so the stored command can be split at its first blank.
TEST_F(StockQuotesTest, AsksForTheStockAndRemembersItInTheStep) {
  Quote("MSFT", "\"MSFT\",300.00,x,y,+1.00\n");
  EXPECT_EQ(RunInStep("", "input=Microsoft ; OK\ninput=MSFT ; OK\nNo\n"), "T");
  auto windows = Windows();
  // Two questions, the notice to wait and the price, in that order.
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].message,
            "I need to know the name of the stock you'd like me to follow, Sam.");
  EXPECT_EQ(windows[0].icon, "Bank");
  EXPECT_EQ(windows[0].expression, 6);
  EXPECT_EQ(windows[0].input_style, 1);
  EXPECT_EQ(windows[0].buttons, "OkCancel");
  EXPECT_EQ(windows[1].message, "And what is Microsoft's ticker symbol, Sam?");
  EXPECT_EQ(windows[1].buttons, "OkOnly");
  EXPECT_EQ(windows[3].message,
            std::string("The latest price per share for Microsoft is 300.00, Sam, up 1.00.") +
                kDetailQuestion);
  // Written with the runner's keyword: before, "Get Stock Price" named no command at all.
  EXPECT_EQ(platform::ReadProfileString(script_, "Follow", "BkgCommand"),
            "GetStockPrice MSFT Microsoft");
}

// Cancelling the name question also skips the ticker question. The marker is then replaced by
// nothing, which gives /q/.csv, and the step keeps no command.
TEST_F(StockQuotesTest, CancelStillFetchesWithAnEmptyTicker) {
  RunInStep("", "Cancel\n");
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{"/q/.csv"});
  EXPECT_EQ(platform::ReadProfileString(script_, "Follow", "BkgCommand"), std::nullopt);
}

TEST_F(StockQuotesTest, DoesNothingWithoutATickerBlankOrAnAddressMarker) {
  // Without a blank the argument cannot be split into ticker and name, so the command leaves
  // before it touches the Result.
  EXPECT_EQ(RunInStep("MSFT", ""), "F");
  SetQuoteAddress(server_->Url("/q/quote.csv"));
  EXPECT_EQ(RunInStep("MSFT Microsoft", ""), "F");
  // RunInStep removed the transcript and nothing wrote a new one, so a missing file has to read as
  // no windows. This covers the second run only.
  EXPECT_TRUE(Windows().empty());
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(StockQuotesTest, NoAnswerFromTheServiceSaysSoWithinTheTimeout) {
  Write("web/q/BLANK.csv", "\r\n");
  struct Case {
    const char* id;
    std::string address;
  } cases[] = {
      {"error page", server_->Url("/q/*T.csv")},  // no such file: 404
      {"empty body", server_->Url("/q/EMPTY*T.csv")},
      {"closed port", "http://127.0.0.1:" + std::to_string(server_->closed_port()) + "/q/*T"},
      {"never answers", server_->Url("/hang/*T.csv")},
  };
  // The third kind of address puts EMPTY before the marker, so the ticker NONE asks for
  // EMPTYNONE.csv, a file that exists but has no content.
  Write("web/q/EMPTYNONE.csv", "");
  for (const auto& c : cases) {
    SetQuoteAddress(c.address);
    // The Result is true although no price came, so "T" tells that the command ran and not that it
    // found a quote.
    EXPECT_EQ(RunInStep("NONE Nobody Inc", ""), "T") << c.id;
    auto windows = Windows();
    ASSERT_EQ(windows.size(), 2u) << c.id;
    EXPECT_EQ(windows[1].message,
              "I'm sorry, Sam, but I need an Internet connection to get that for you.")
        << c.id;
    EXPECT_EQ(windows[1].icon, "StopSign") << c.id;
    EXPECT_EQ(windows[1].sound, "Uh-oh!") << c.id;
    EXPECT_EQ(windows[1].expression, 4) << c.id;
    EXPECT_EQ(windows[1].buttons, "OkOnly") << c.id;
    EXPECT_EQ(windows[1].title, "Get Stock Price") << c.id;
  }
  // The loop ends with the address that never answers, so it must be set back before BLANK.csv can
  // be reached.
  SetQuoteAddress(server_->Url("/q/*T.csv"));
  RunInStep("BLANK Blank Lines", "");
  EXPECT_EQ(Windows().back().icon, "StopSign") << "a body of line breaks only";
}

}  // namespace
}  // namespace quillora::host

// The script update: run once when newer and signed by the configured key, and never otherwise;
// the minisign verifier's verdicts on real signatures made by minisign.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "host/commands.h"
#include "host/host_helpers.h"
#include "host/minisign.h"
#include "host/quotes_helpers.h"
#include "host/state.h"
#include "platform/files.h"

namespace quillora::host {
namespace {
namespace fs = std::filesystem;
using minisign::Verdict;
using testing::ReadTranscript;
using testing::RunProgram;

// Runs the update command against a local web server with scripts signed by the minisign program,
// then checks the verifier on its own. Serve writes and signs a script, and RunUpdate starts the
// command from a caller's step. The outcome shows in the transcript, the LastUpdate setting, the
// file kept under Scripts and the secretary's script and label. The last test needs none of this
// and passes signatures straight to Verify.
std::string UpdateScript(const std::string& version, const std::string& message = "Updated") {
  return "[Init]\r\nUpdate=" + version + "\r\nTitle=Update\r\nMessage=" + message +
         "\r\nButtons=OkOnly\r\n";
}

class UpdateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    server_ = std::make_unique<testing::WebServer>(dir_ + "/web", dir_ + "/server");
    ASSERT_TRUE(server_->running());
    fs::create_directories(dir_ + "/keys");
    for (const char* name : {"maker", "other"}) {
      std::string base = dir_ + "/keys/" + name;
      // -W makes a key without a password, so neither this call nor later signing stops at a
      // prompt.
      ASSERT_EQ(RunProgram("minisign", {"-G", "-W", "-p", base + ".pub", "-s", base + ".key"}), 0);
    }
    SetGeneral("UpdateURL", server_->Url("/update.qls"));
    SetGeneral("UpdatePublicKey", Read("keys/maker.pub"));
    SetGeneral("LastUpdate", "2026122100");
    caller_ = Write("root/Scripts/Caller.qls", "[Init]\r\nCommand=GetUpdate\r\n");
  }
  void TearDown() override {
    server_.reset();
    HostTest::TearDown();
  }
  // Serves the script, signed as minisign signs it (pre-hashed, or legacy with -l).
  void Serve(const std::string& text, const std::string& key = "maker", bool legacy = false) {
    // Without -x minisign puts the signature beside the script as update.qls.minisig, inside the
    // served folder.
    std::string file = Write("web/update.qls", text);
    std::vector<std::string> args = {"-S", "-s", dir_ + "/keys/" + key + ".key", "-m", file};
    if (legacy) args.push_back("-l");
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(RunProgram("minisign", args), 0);
  }
  // Runs the update from inside the calling script's step, as its command would.
  void RunUpdate() {
    fs::remove(dir_ + "/answers.pos");
    fs::remove(dir_ + "/transcript.jsonl");
    SetGeneral("Busy", "Yes");
    // The caller's script and label are set so a test can tell an update that ran, which clears
    // them, from a refused one, which leaves the script in place.
    State().secretary->SetScriptFile(caller_);
    State().secretary->SetLabel("Init");
    GetUpdate();
  }
  bool UpdateRan() const {
    auto windows = ReadTranscript(dir_ + "/transcript.jsonl");
    // Exactly one window, so a second run or a leftover script's message also counts as failure.
    return windows.size() == 1 && windows[0].message == "Updated";
  }
  std::string UpdateFile() const { return root_ + "/Scripts/update.qls"; }

  std::unique_ptr<testing::WebServer> server_;
  std::string caller_;
};

TEST_F(UpdateTest, NewerSignedUpdateRunsOnceAndEndsItsCaller) {
  std::string text = UpdateScript("2026122101");  // one hour after the last update
  Serve(text);
  RunUpdate();
  EXPECT_TRUE(UpdateRan());
  EXPECT_EQ(General("LastUpdate"), "2026122101");
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(State().secretary->ScriptFile(), "");
  EXPECT_EQ(State().secretary->Label(), "");
  // The kept file is the served text with one more line break at its end.
  EXPECT_EQ(Read("root/Scripts/update.qls"), text + "\r\n");

  // LastUpdate now equals the served version, and only a higher one runs. The file kept by the
  // first run goes too.
  RunUpdate();  // the same version again
  EXPECT_TRUE(ReadTranscript(dir_ + "/transcript.jsonl").empty());
  EXPECT_FALSE(fs::exists(UpdateFile()));
}

TEST_F(UpdateTest, LegacySignatureAndOneLineKeyAreAccepted) {
  Serve(UpdateScript("2026122101"), "maker", true);
  std::string key = Read("keys/maker.pub");
  // Drops the comment line of the key file and the line break after the key, leaving the bare key.
  SetGeneral("UpdatePublicKey", Trim(ReplaceAll(key.substr(key.find('\n') + 1), "\n", "")));
  RunUpdate();
  EXPECT_TRUE(UpdateRan());
}

TEST_F(UpdateTest, UpdateThatFailsTheCheckIsNotRunNorKept) {
  struct Case {
    const char* id;
    std::function<void()> arrange;
  } cases[] = {
      {"no key configured", [&] { SetGeneral("UpdatePublicKey", ""); }},
      {"key that is not a key", [&] { SetGeneral("UpdatePublicKey", "RWQgarbage"); }},
      {"no signature", [&] { fs::remove(dir_ + "/web/update.qls.minisig"); }},
      {"another key's signature", [&] { Serve(UpdateScript("2026122101"), "other"); }},
      {"signature valid for other bytes",
       [&] {
         // Serve signs the other text, then Write replaces the script alone, so the signature no
         // longer fits it.
         Serve(UpdateScript("2026122101", "Something else"));
         Write("web/update.qls", UpdateScript("2026122101"));
       }},
      {"trusted comment changed",
       [&] {
         // The script's own signature still fits here; minisign signs the trusted comment
         // separately, and that check must fail.
         std::string sig = Read("web/update.qls.minisig");
         Write("web/update.qls.minisig",
               ReplaceFirst(sig, "\ntrusted comment: ", "\ntrusted comment: x"));
       }},
      {"not newer", [&] { Serve(UpdateScript("2026122100")); }},
      {"no connection",
       [&] {
         SetGeneral("UpdateURL",
                    "http://127.0.0.1:" + std::to_string(server_->closed_port()) + "/update.qls");
       }},
  };
  for (const auto& c : cases) {
    // Each pass starts from a setup that would run, so the one thing arrange changes is what stops
    // the update.
    Serve(UpdateScript("2026122101"));
    SetGeneral("UpdateURL", server_->Url("/update.qls"));
    SetGeneral("UpdatePublicKey", Read("keys/maker.pub"));
    // Its version is higher than the served one, so running a leftover file after a failed check
    // would show up as a window.
    Write("root/Scripts/update.qls", UpdateScript("2026122199", "Old"));  // from an earlier run
    c.arrange();
    RunUpdate();
    EXPECT_TRUE(ReadTranscript(dir_ + "/transcript.jsonl").empty()) << c.id;
    EXPECT_FALSE(fs::exists(UpdateFile())) << c.id;
    EXPECT_EQ(General("LastUpdate"), "2026122100") << c.id;
    EXPECT_EQ(State().secretary->ScriptFile(), caller_) << c.id << ": the caller goes on";
  }
}

TEST(MinisignTest, VerdictsOnSignaturesMadeByMinisign) {
  std::string dir =
      (fs::temp_directory_path() /
       ("quillora-minisign-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
          .string();
  fs::create_directories(dir);
  auto read = [](const std::string& path) { return platform::ReadFile(path).value_or(""); };
  for (const char* name : {"a", "b"}) {
    std::string base = dir + "/" + name;
    // -f overwrites keys left in this folder, which stays behind when an ASSERT ends the test
    // early.
    ASSERT_EQ(RunProgram("minisign", {"-G", "-f", "-W", "-p", base + ".pub", "-s", base + ".key"}),
              0);
  }
  std::string message = "[Init]\r\nUpdate=1\r\n";
  platform::WriteFileAtomic(dir + "/m", message);
  ASSERT_EQ(
      RunProgram("minisign", {"-S", "-s", dir + "/a.key", "-m", dir + "/m", "-x", dir + "/hashed"}),
      0);
  ASSERT_EQ(RunProgram("minisign",
                       {"-S", "-l", "-s", dir + "/a.key", "-m", dir + "/m", "-x", dir + "/legacy"}),
            0);
  ASSERT_EQ(
      RunProgram("minisign", {"-S", "-s", dir + "/b.key", "-m", dir + "/m", "-x", dir + "/other"}),
      0);
  std::string a = read(dir + "/a.pub"), hashed = read(dir + "/hashed");
  std::string crlf = ReplaceAll(hashed, "\n", "\r\n");

  // The cases tell apart which check fails. A signature by key b carries another key ID, so it
  // gives kOtherKey and not kBadSignature. For "three lines", rfind starts before the final line
  // break and finds the end of the third line, so the fourth, the signature over the trusted
  // comment, is cut off. "timestamp" stands in that comment.
  struct Case {
    const char* id;
    std::string message, signature, key;
    Verdict verdict;
  } cases[] = {
      {"pre-hashed", message, hashed, a, Verdict::kValid},
      {"legacy", message, read(dir + "/legacy"), a, Verdict::kValid},
      {"CR LF lines", message, crlf, a, Verdict::kValid},
      {"one byte more", message + " ", hashed, a, Verdict::kBadSignature},
      {"empty message", "", hashed, a, Verdict::kBadSignature},
      {"another key", message, read(dir + "/other"), a, Verdict::kOtherKey},
      {"no key", message, hashed, "", Verdict::kBadPublicKey},
      {"two keys", message, hashed, a + read(dir + "/b.pub"), Verdict::kBadPublicKey},
      {"no signature", message, "", a, Verdict::kBadSignatureFile},
      {"three lines", message, hashed.substr(0, hashed.rfind('\n', hashed.size() - 2) + 1), a,
       Verdict::kBadSignatureFile},
      {"comment changed", message, ReplaceFirst(hashed, "timestamp", "Timestamp"), a,
       Verdict::kBadTrustedComment},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minisign::Verify(c.message, c.signature, c.key), c.verdict) << c.id;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillora::host

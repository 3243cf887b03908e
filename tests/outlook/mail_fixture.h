// Test support for the mail functions: an Outlook object on the test's own client store with the
// scripted engine, answers given to its windows, and the windows it showed read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "outlook_fixture.h"
#include "pim/client.h"
#include "platform/clock.h"
#include "support/transcript.h"

namespace quillora::outlook {

/// One window of the transcript: the fields the mail functions' tests look at.
struct Shown {
  std::string title, message, icon, buttons, input_text, input_style, reply;
};

class MailFunctionTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    UseScriptedEngine();
    setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00", 1);
    platform::ResetClock();
    Answers({});
  }
  void TearDown() override {
    qlo_.reset();
    secretary_.reset();
    OutlookTest::TearDown();
  }

  /// Gives the windows these answers, in order (the engine reads them when it is made), and
  /// makes a fresh engine and Outlook object.
  void Answers(const std::vector<std::string>& answers) {
    // The engine keeps its place in the answers beside them; a new list starts from its top.
    std::remove((dir_ + "/answers.pos").c_str());
    std::ofstream out(dir_ + "/answers");
    for (const auto& a : answers) out << a << "\n";
    out.close();
    qlo_.reset();
    secretary_ = engine::CreateEngine();
    ASSERT_TRUE(secretary_);
    qlo_ = MakeQLOutlook(program_);
    ASSERT_TRUE(qlo_->Valid());
    qlo_->SetSecretary(secretary_.get());
  }

  /// Delivers a message given as its header lines and body.
  pim::MailItemPtr DeliverRaw(const std::string& message, const pim::FolderPtr& folder = nullptr) {
    return pim::DeliverMessage(App(), message, folder);
  }
  /// Delivers a plain mail from a sender with a subject and a body.
  pim::MailItemPtr DeliverMail(const std::string& from, const std::string& subject,
                               const std::string& body,
                               const std::string& date = "Mon, 15 Mar 1999 10:00:00 +0000",
                               const std::string& more_headers = "") {
    return DeliverRaw("From: " + from + "\r\nTo: Me <me@example.com>\r\n" + more_headers +
                      "Subject: " + subject + "\r\nDate: " + date + "\r\n\r\n" + body);
  }

  /// Runs a script function as a script step's command does.
  void Run(const std::string& command) { qlo_->RunFunction(command); }

  /// The item a keyword gives now, by its subject ("<nothing>" for nothing).
  std::string Slot(const std::string& keyword) {
    Value v = qlo_->ResolveFunctionCall("OpenItem " + keyword).single;
    if (v.IsNothing()) return "<nothing>";
    if (!v.IsObject()) return "<text " + v.ToText() + ">";
    return v.ToText();
  }

  /// The subjects of a folder's items, in order.
  static std::vector<std::string> Subjects(const pim::FolderPtr& folder) {
    std::vector<std::string> out;
    auto items = folder->Items();
    for (long i = 1; i <= items->Count(); ++i) out.push_back(items->Item(i)->Subject());
    return out;
  }

  /// The windows shown so far.
  std::vector<Shown> Windows() const {
    std::vector<Shown> out;
    std::ifstream in(dir_ + "/transcript.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      using support::Field;
      out.push_back({Field(line, "title"), Field(line, "message"), Field(line, "icon"),
                     Field(line, "buttons"), Field(line, "input_text"), Field(line, "input_style"),
                     Field(line, "reply")});
    }
    return out;
  }

  std::unique_ptr<engine::Secretary> secretary_;
  std::unique_ptr<QLOutlook> qlo_;
};

}  // namespace quillora::outlook

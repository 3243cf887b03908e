// Test support for the personal-information functions: a session of the Outlook object on the
// test's own client store, the scripted engine with answers and a transcript, a clock set to
// Monday 21 December 2026, 9:30, and small makers of appointments, tasks and contacts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "outlook_fixture.h"

namespace quillora::outlook {

class FunctionsTest : public OutlookTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Sets the answers the next windows take, one a line.
  void Answers(const std::vector<std::string>& lines);
  /// Every window shown so far, one JSON line each.
  std::vector<std::string> Windows() const;
  /// A text or number field of a JSON line ("" when absent); escapes are undone.
  static std::string Field(const std::string& line, const std::string& key);
  /// Runs a script function through the dispatcher.
  void Run(const std::string& command) { qlo_->RunFunction(command); }

  /// A saved appointment in the Calendar; rule "" for a single one.
  pim::AppointmentItemPtr Appointment(const std::string& subject, const std::string& start,
                                      long minutes, const std::string& rule = "");
  /// Sets the program's clock to a local time ("2026-12-21T10:00:00"), a thousand times fast.
  void SetClock(const std::string& iso);
  /// Makes an item the one in hand ("LASTITEM").
  void Take(const ObjectRef& item);

  std::unique_ptr<engine::Secretary> secretary_;
  std::unique_ptr<QLOutlook> qlo_;
};

}  // namespace quillora::outlook

// Test support for the personal-information functions.
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "common/dates.h"
#include "functions_fixture.h"
#include "platform/clock.h"

namespace quillora::outlook {

// Connects a scripted engine and an Outlook session so that a test can queue answers, run
// functions and read back the windows shown. Answers travel through a file in the test folder and
// windows come back through a transcript there, which Windows reads as raw lines and Field takes
// apart. SetUp replaces the environment first, then creates the engine, and last the session that
// is given a plain pointer to it.
void FunctionsTest::SetUp() {
  OutlookTest::SetUp();
  UseScriptedEngine();
  // Monday; a thousand times faster, so that the waits of windows without buttons pass at once.
  SetClock("2026-12-21T09:30:00");
  Answers({});
  secretary_ = engine::CreateEngine();
  ASSERT_TRUE(secretary_);
  qlo_ = MakeQLOutlook(program_);
  ASSERT_TRUE(qlo_->Valid());
  qlo_->SetSecretary(secretary_.get());
}

void FunctionsTest::TearDown() {
  // The session holds a plain pointer to the engine, so it has to go first.
  qlo_.reset();
  secretary_.reset();
  OutlookTest::TearDown();
}

void FunctionsTest::Answers(const std::vector<std::string>& lines) {
  std::ofstream out(dir_ + "/answers", std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
  // The position kept beside the old answers must not carry over to the new list, which starts at
  // its first line.
  std::remove((dir_ + "/answers.pos").c_str());
}

std::vector<std::string> FunctionsTest::Windows() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/transcript.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FunctionsTest::Field(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  // A value without an opening quote runs to the next comma or brace: key "n" in {"n":3,"m":"x"}
  // gives 3.
  if (at < line.size() && line[at] != '"') {
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string text;
  for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      char c = line[++i];
      if (c == 'n') {
        text += '\n';
      } else if (c == 'r') {
        text += '\r';
      } else if (c == 't') {
        text += '\t';
      } else if (c == 'u' && i + 4 < line.size()) {
        // Four hex digits become UTF-8: 00e9 takes the two-byte branch and gives c3 a9. Here i
        // stands on the u, so adding 4 leaves it on the last digit.
        unsigned code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (code < 0x80) {
          text += static_cast<char>(code);
        } else if (code < 0x800) {
          text += static_cast<char>(0xc0 | (code >> 6));
          text += static_cast<char>(0x80 | (code & 0x3f));
        } else {
          text += static_cast<char>(0xe0 | (code >> 12));
          text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
          text += static_cast<char>(0x80 | (code & 0x3f));
        }
      } else {
        text += c;
      }
    } else {
      text += line[i];
    }
  }
  return text;
}

pim::AppointmentItemPtr FunctionsTest::Appointment(const std::string& subject,
                                                   const std::string& start, long minutes,
                                                   const std::string& rule) {
  auto appointment =
      std::dynamic_pointer_cast<pim::AppointmentItem>(App().CreateItem(pim::olAppointmentItem));
  appointment->SetSubject(subject);
  // The start must be a text that ParseDate can read, since its result is used directly.
  appointment->SetStart(*ParseDate(start));
  appointment->SetDuration(minutes);
  if (!rule.empty()) appointment->SetProperty("RecurrenceRule", Value(rule));
  appointment->Save();
  return appointment;
}

void FunctionsTest::SetClock(const std::string& iso) {
  setenv("QUILLORA_CLOCK", (iso + ",1000").c_str(), 1);
  platform::ResetClock();
}

void FunctionsTest::Take(const ObjectRef& item) {
  Value value(item);
  qlo_->SetItemProperties(value);
}

}  // namespace quillora::outlook

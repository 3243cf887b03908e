// The scripted engine: windows answered from an answers file, every window and every Say
// appended to a transcript as one JSON line. For tests and unattended runs.
//
// Answers (QUILLORA_ANSWERS): one line per window that waits for an answer (a window with
// buttons, a list, the phone-message form or the file-choice window); blank lines are skipped. A
// line holds one or more answers joined by " ; ": "OK", "Cancel", "Yes", "No" (a button; on a
// window with other buttons, OK stands for Yes and Cancel for No and the other way round; on OkOnly
// every button is OK), "End" (the user ends the script: the reply is Cancel and ScriptFile reads
// ""), "choice=TEXT" (the entry with that text, exact spelling first), "index=N" (the N-th entry,
// counted from 1), "input=TEXT" (the input field; the notes of the phone-message form). On the
// form, "index=N" and "choice=TEXT" choose the call status from "Resolved", "Call",
// "Left Msg" (index=1 is status 0). What a line leaves out takes the window's default: its
// default button, the preselected entry, the input text as set. With no line left, every
// window takes its defaults.
//
// The file-choice window lists the folder's matching files: "choice=NAME" (with or without its
// extension) or "index=N" picks one, "input=NAME" types a name or a full path, "Cancel" closes
// it; "OK" alone, or no line left, picks nothing, so an unattended run never opens a file by
// default. Its transcript line has the kind "file" and the folder's path under "folder".
//
// The lines are shared by every process that has the variable: the number of lines used is
// kept in "<answers>.pos" under an exclusive lock, so no line is used twice.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "engine/secretary_base.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quillora::engine {
namespace {

std::string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The next unused answer line, or nullopt when none is left (or there is no answers file).
std::optional<std::string> TakeAnswerLine() {
  std::string path = EnvPath("QUILLORA_ANSWERS");
  if (path.empty()) return std::nullopt;
  platform::FileLock cursor(path + ".pos");
  if (!cursor.locked()) return std::nullopt;
  auto text = platform::ReadFile(path);
  if (!text) return std::nullopt;
  size_t used = static_cast<size_t>(Val(cursor.Read()));
  auto lines = Split(*text, "\n");
  if (!text->empty() && text->back() == '\n') lines.pop_back();
  std::optional<std::string> answer;
  while (used < lines.size() && !answer) {
    std::string line = Trim(ReplaceAll(lines[used], "\r", ""));
    ++used;
    if (!line.empty()) answer = std::move(line);
  }
  cursor.Write(std::to_string(used) + "\n");
  return answer;
}

void Warn(std::string_view what, std::string_view answer) {
  std::fprintf(stderr, "quillora: answer \"%.*s\" %.*s\n", static_cast<int>(answer.size()),
               answer.data(), static_cast<int>(what.size()), what.data());
}

int ButtonAnswer(Buttons buttons, bool affirmative) {
  switch (buttons) {
    case Buttons::kOkOnly:
      return kReplyOk;
    case Buttons::kOkCancel:
      return affirmative ? kReplyOk : kReplyCancel;
    case Buttons::kYesNo:
      return affirmative ? kReplyYes : kReplyNo;
    case Buttons::kNone:
      break;
  }
  return kReplyNone;
}

int FindEntry(const std::vector<std::string>& entries, std::string_view text) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == text) return static_cast<int>(i);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (EqualsNoCase(entries[i], text)) return static_cast<int>(i);
  }
  return -1;
}

// In the file-choice window a file may be named without its extension ("choice=Backup").
int FindFileByStem(const std::vector<std::string>& entries, std::string_view text) {
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t dot = entries[i].rfind('.');
    if (dot != std::string::npos && EqualsNoCase(entries[i].substr(0, dot), text)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ApplyAnswer(const View& view, std::string_view token, Answer& answer) {
  std::string t = Trim(token);
  if (t.empty()) return;
  size_t eq = t.find('=');
  std::string key = eq == std::string::npos ? t : Trim(t.substr(0, eq));
  std::string value = eq == std::string::npos ? "" : t.substr(eq + 1);
  std::vector<std::string> statuses(std::begin(kCallStatusNames), std::end(kCallStatusNames));
  bool status_list = view.form && view.entries.empty();
  const std::vector<std::string>& entries = status_list ? statuses : view.entries;
  if (eq == std::string::npos) {
    if (EqualsNoCase(t, "OK") || EqualsNoCase(t, "Yes")) {
      answer.reply = ButtonAnswer(view.buttons, true);
    } else if (EqualsNoCase(t, "Cancel") || EqualsNoCase(t, "No")) {
      answer.reply = ButtonAnswer(view.buttons, false);
    } else if (EqualsNoCase(t, "End")) {
      answer.end_script = true;
      answer.reply = kReplyCancel;
    } else {
      Warn("is not an answer", t);
    }
    return;
  }
  if (EqualsNoCase(key, "input")) {
    if (view.form) {
      answer.call_notes = value;
    } else if (view.read_only) {
      Warn("cannot change a read-only field", t);
    } else {
      answer.input_text = value;
    }
    return;
  }
  int index = -1;
  if (EqualsNoCase(key, "choice")) {
    index = FindEntry(entries, value);
    if (index < 0 && view.file_choice) index = FindFileByStem(entries, value);
    if (index < 0) Warn("names no entry of the list", t);
  } else if (EqualsNoCase(key, "index")) {
    double n = IsNumeric(value) ? Val(value) : 0;
    if (n >= 1 && n <= static_cast<double>(entries.size()) && n == static_cast<int>(n)) {
      index = static_cast<int>(n) - 1;
    } else {
      Warn("is outside the list", t);
    }
  } else {
    Warn("is not an answer", t);
  }
  if (index < 0) return;
  if (status_list) {
    answer.call_status = index;
  } else {
    answer.choice_index = index;
  }
}

// JSON string contents: quotes, backslashes and control characters escaped; bytes that are not
// UTF-8 are taken as Latin-1 (texts may come from single-byte code pages).
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  auto hex = [&](unsigned c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    out += buffer;
  };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      hex(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
      bool valid = length > 0 && i + length <= text.size();
      for (size_t k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      }
      if (valid && length == 3) {  // no overlong forms, no surrogates
        unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
      }
      if (valid && length == 4) {
        unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
      }
      if (valid) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
      hex(c);
    }
    ++i;
  }
  out += '"';
}

std::string IsoTime(Date date) {
  DateParts p = SplitDate(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return buffer;
}

void Transcribe(std::string_view kind, Date shown, const View& view, const Answer& answer) {
  std::string path = EnvPath("QUILLORA_TRANSCRIPT");
  if (path.empty()) return;
  std::string line = "{\"kind\":";
  auto field = [&](std::string_view key, std::string_view value) {
    line += ",\"";
    line += key;
    line += "\":";
    AppendJsonString(line, value);
  };
  auto number = [&](std::string_view key, long long value) {
    line += ",\"";
    line += key;
    line += "\":";
    line += std::to_string(value);
  };
  AppendJsonString(line, kind);
  field("time", IsoTime(shown));
  number("pid", platform::CurrentProcessId());
  field("title", view.title);
  field("message", view.message);
  field("icon", view.icon);
  field("sound", view.sound);
  number("expression", view.expression);
  number("alert", view.alert);
  field("buttons", ButtonsName(view.buttons));
  line += ",\"choices\":[";
  for (size_t i = 0; i < view.entries.size(); ++i) {
    if (i) line += ',';
    AppendJsonString(line, view.entries[i]);
  }
  line += ']';
  number("input_style", view.input_style);
  field("input_text", answer.input_text);
  number("reply", answer.reply);
  bool chosen = answer.choice_index >= 0 && answer.choice_index < (int)view.entries.size();
  field("choice", chosen ? view.entries[answer.choice_index] : "");
  if (view.file_choice) field("folder", view.folder);
  if (view.form) {
    field("caller", view.form_fields.caller);
    field("company", view.form_fields.company);
    field("phone", view.form_fields.phone);
    field("call_notes", answer.call_notes);
    number("call_status", answer.call_status);
  }
  line += "}\n";
  if (!platform::AppendRecord(path, line)) {
    std::fprintf(stderr, "quillora: cannot write the transcript %s\n", path.c_str());
  }
}

class ScriptedEngine final : public SecretaryBase {
 protected:
  Answer Present(const View& view) override {
    Date shown = platform::Now();
    Answer answer;
    answer.reply = view.default_reply;
    answer.choice_index = view.preselected;
    answer.input_text = view.input_text;
    answer.call_notes = view.form_fields.notes;
    answer.call_status = view.form_fields.status;
    if (view.WaitsForAnswer()) {
      if (auto line = TakeAnswerLine()) {
        answer.answered = true;
        for (const auto& token : Split(*line, " ; ")) ApplyAnswer(view, token, answer);
      }
    } else if (view.wait > 0) {
      platform::Sleep(view.wait);
    }
    Transcribe(view.file_choice ? "file" : "show", shown, view, answer);
    return answer;
  }

  void Announce(const View& view) override {
    Answer none;
    none.input_text = view.input_text;
    none.choice_index = -1;
    none.call_notes = view.form_fields.notes;
    none.call_status = view.form_fields.status;
    Transcribe("say", platform::Now(), view, none);
  }

  void Conceal() override {}
  bool RunsEditorsInTerminal() const override { return false; }
};

}  // namespace

std::unique_ptr<Secretary> CreateScriptedEngine() { return std::make_unique<ScriptedEngine>(); }

std::optional<std::string> TakeScriptedAnswer() { return TakeAnswerLine(); }

void TranscribeWindow(std::string_view kind,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<std::string>& choices) {
  std::string path = EnvPath("QUILLORA_TRANSCRIPT");
  if (path.empty()) return;
  std::string line = "{\"kind\":";
  AppendJsonString(line, kind);
  line += ",\"time\":";
  AppendJsonString(line, IsoTime(platform::Now()));
  line += ",\"pid\":" + std::to_string(platform::CurrentProcessId());
  for (const auto& [key, value] : fields) {
    line += ',';
    AppendJsonString(line, key);
    line += ':';
    AppendJsonString(line, value);
  }
  line += ",\"choices\":[";
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i) line += ',';
    AppendJsonString(line, choices[i]);
  }
  line += "]}\n";
  if (!platform::AppendRecord(path, line)) {
    std::fprintf(stderr, "quillora: cannot write the transcript %s\n", path.c_str());
  }
}

}  // namespace quillora::engine

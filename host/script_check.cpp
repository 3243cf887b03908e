// Checking a script before it is installed or run: whether a file is a script at all, and the
// faults a script author can make that the engine passes over without a word.
//
// The checks read the file line by line with the profile-file rules (sections and keys without
// regard to case, blanks trimmed, ";" comments), so that every finding can name its line.
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "host/outlook_quillora.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace quillora::host {
namespace {

// The keys a step's section may hold ("OnChoiceN" is checked apart).
constexpr const char* kStepKeys[] = {
    "Message",    "Title",    "Icon",       "Picture",   "Sound",      "Wait",
    "Expression", "Wink",     "Choices",    "Preselect", "InputStyle", "InputText",
    "ReadOnly",   "Buttons",  "BkgCommand", "Command",   "OnTrue",     "OnFalse",
    "OnOK",       "OnCancel", "OnYes",      "OnNo",      "Next"};

// The branch keys, whose values are labels.
constexpr const char* kBranchKeys[] = {"OnTrue", "OnFalse", "OnOK", "OnCancel",
                                       "OnYes",  "OnNo",    "Next"};

// The placeholders the engine fills in a step's texts.
constexpr const char* kPlaceholders[] = {"YourName", "Subject", "Sender", "Date", "Time"};

// The command runner's own keywords.
constexpr const char* kRunnerKeywords[] = {"GetUpdate",    "GoHome",         "GetStockPrice",
                                           "ProgramGroup", "SearchInternet", "Game"};

// The line number counts from 1, as an editor shows it, so a finding can point at the key itself.
struct Entry {
  std::string key, value;
  int line = 0;
};

// A repeated label gives a second Section here, not a merged one; CheckScript relies on that to
// report the duplicate. The line is that of the "[label]" header.
struct Section {
  std::string label;
  int line = 0;
  std::vector<Entry> entries;
};

// The label is kept as the script spells it, for the finding's text; it is trimmed and upper-cased
// when it is looked up.
struct Reference {
  std::string label;
  int line = 0;
};

// This overload serves lists written out in the call; the template below takes the constant arrays
// and deduces their length.
bool IsOneOf(std::string_view word, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const char* known) { return EqualsNoCase(word, known); });
}

template <size_t N>
bool IsOneOf(std::string_view word, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](const char* known) { return EqualsNoCase(word, known); });
}

// "OnChoice" is eight characters long and needs at least one digit after it: "OnChoice12" passes,
// while "OnChoice" and "OnChoice1a" do not.
bool IsChoiceKey(std::string_view key) {
  if (!StartsWithNoCase(key, "OnChoice") || key.size() == 8) return false;
  return std::all_of(key.begin() + 8, key.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Lines that begin with "[" but have no "]": the profile reader takes them for entries of the
// step above, so the step they were meant to begin does not exist.
struct Unclosed {
  std::string text;
  int line = 0;
};

// The file as sections, profile-file style (a UTF-8 byte-order mark is no part of the first
// line; the last "]" of a header closes its name); text before the first section is ignored.
std::vector<Section> ReadSections(std::string text, std::vector<Unclosed>* unclosed = nullptr) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<Section> sections;
  int number = 0;
  for (const auto& raw : Split(ReplaceAll(text, "\r\n", "\n"), "\n")) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close != std::string::npos) {
        sections.push_back({Trim(line.substr(1, close - 1)), number, {}});
        continue;
      }
      if (unclosed) unclosed->push_back({line, number});
      if (line.find('=') == std::string::npos) continue;
    }
    size_t equals = line.find('=');
    if (sections.empty() || equals == std::string::npos) continue;
    sections.back().entries.push_back(
        {Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), number});
  }
  return sections;
}

// Letters to change, add or remove to turn one word into the other.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A parameter written like an item keyword that is none: the function gets the word as text
// ("LASTRECIEVED" is no mail), and nothing says so when the script runs.
void CheckKeywords(std::string_view parameters, const std::string& where,
                   std::vector<std::string>& findings) {
  std::string padded = " " + std::string(parameters) + " ";
  std::vector<std::string> parts;
  size_t to = InStr(padded, " to ");
  if (to > 0) {
    parts = {Trim(Left(padded, to - 1)), Trim(Mid(padded, to + 4))};
  } else {
    parts = {Trim(padded)};
  }
  for (const std::string& part : parts) {
    if (part.size() < 4 || !std::all_of(part.begin(), part.end(), [](char c) {
          return std::isupper(static_cast<unsigned char>(c));
        })) {
      continue;
    }
    const auto& keywords = outlook::ItemKeywords();
    if (std::find(keywords.begin(), keywords.end(), part) != keywords.end()) continue;
    for (std::string_view keyword : keywords) {
      if (EditDistance(part, keyword) <= 2) {
        findings.push_back(where + ": \"" + part + "\" is no item keyword (" +
                           std::string(keyword) + "?); the function gets it as a text");
        break;
      }
    }
  }
}

// Looks at one command of a "|" list the way the command runner chooses what to do with it:
// a "[label]" jump is recorded, an Outlook function name must be one the dispatcher knows.
void CheckCommand(std::string command, int line, const std::string& where,
                  std::vector<Reference>& jumps, std::vector<std::string>& findings) {
  size_t comma = InStr(command, ",");
  if (comma > 0) command = Left(command, comma - 1);
  if (Trim(command).empty() || UCase(command) == "NULL") return;
  size_t dot = InStr(command, ".");
  size_t colon = InStr(command, ":");
  size_t mark = colon > dot ? colon : dot;
  size_t blank = InStr(command, " ");
  bool dot_before_blank = blank > 0 && dot < blank;
  if (dot_before_blank && (InStrNoCase(command, ".exe") > 0 || InStrNoCase(command, ".bat") > 0 ||
                           InStrNoCase(command, ".qls") > 0)) {
    return;  // a program, batch file or script
  }
  if (mark > 0 && (blank == 0 || blank > mark)) return;  // a document, folder or address
  if (StartsWithNoCase(command, "[")) {
    jumps.push_back({command.size() >= 2 ? command.substr(1, command.size() - 2) : "", line});
    return;
  }
  std::string keyword = blank > 0 ? Left(command, blank - 1) : command;
  if (keyword.empty()) {
    findings.push_back(where + ": the command \"" + command +
                       "\" begins with a blank and does nothing");
    return;
  }
  if (IsOneOf(keyword, kRunnerKeywords)) return;
  if (!outlook::IsScriptFunction(keyword)) {
    findings.push_back(where + ": \"" + keyword +
                       "\" is no function the assistant knows (names match with letter case); "
                       "the command does nothing and Result stays False");
    return;
  }
  if (blank > 0) CheckKeywords(Mid(command, blank + 1), where, findings);
}

void CheckPlaceholders(const std::string& text, const std::string& where, bool reminder,
                       std::vector<std::string>& findings) {
  // The search resumes one character after each "<", not after its ">", so in "a <b <Date>" the
  // name "b <Date" is passed over and "Date" is still examined.
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    size_t close = text.find('>', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    // Text with blanks or punctuation between the brackets, as in "1 < 2 and 3 > 2", is taken for
    // ordinary writing and not reported.
    bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '#';
    });
    // The reminder window puts the appointment's place in "<Location>" as well.
    bool filled = IsOneOf(name, kPlaceholders) || (reminder && EqualsNoCase(name, "Location"));
    if (word && !filled) {
      findings.push_back(where + ": nothing fills the placeholder <" + name + ">");
    }
  }
}

// The labels a command list writes into steps as branches: "WriteProfile Next=Quiet to
// Outlook\Deleted.qls[Init]" switches a script to its step [Quiet].
void AddWrittenLabels(const std::string& commands, std::set<std::string>& labels) {
  for (const auto& command : Split(commands, "|")) {
    std::string text = Trim(command);
    if (!StartsWithNoCase(text, "WriteProfile ")) continue;
    // 13 is the length of "WriteProfile " with its blank.
    std::string setting = Trim(text.substr(13));
    size_t equals = setting.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(setting.substr(0, equals));
    if (!IsOneOf(key, kBranchKeys) && !IsChoiceKey(key)) continue;
    std::string value = Trim(setting.substr(equals + 1));
    size_t blank = value.find(' ');
    // The label ends at the first blank, where the "to" part begins; without a blank the whole
    // value is taken. The script named after "to" is not looked at, so the label counts for
    // whichever script is checked with this set.
    labels.insert(UCase(value.substr(0, blank)));
  }
}

}  // namespace

// The labels come back upper-cased, the form CheckScript compares in its "written" set. A file
// that cannot be read gives an empty set, the same as one that writes no labels.
std::set<std::string> LabelsWrittenBy(std::string_view path) {
  std::set<std::string> labels;
  std::optional<std::string> text = platform::ReadFile(platform::HostPath(path));
  if (!text) return labels;
  for (const Section& section : ReadSections(*text)) {
    for (const Entry& entry : section.entries) {
      if (EqualsNoCase(entry.key, "Command") || EqualsNoCase(entry.key, "BkgCommand")) {
        AddWrittenLabels(entry.value, labels);
      }
    }
  }
  return labels;
}

// An empty result means the file passes; otherwise the text is a phrase that fits after the file
// name, as LogScriptProblem uses it.
std::string ScriptProblem(std::string_view path) {
  std::optional<std::string> text = platform::ReadFile(platform::HostPath(path));
  if (!text) {
    return platform::FileExists(path) ? "cannot be read" : "no such script";
  }
  // Tested before the sections are read, so a binary file that happens to contain "[Init]" is
  // still refused.
  if (text->find('\0') != std::string::npos) return "is not a script (it holds binary data)";
  // The profile reader passes over a byte-order mark, and so does this test.
  for (const Section& section : ReadSections(*text)) {
    if (EqualsNoCase(section.label, "Init")) return "";
  }
  return "is not a script (it has no [Init] step)";
}

void LogScriptProblem(std::string_view path, std::string_view problem) {
  std::string host = platform::HostPath(path);
  size_t slash = host.find_last_of('/');
  std::string line = FormatDate(platform::Now(), "m/d/yy h:mm ampm") + " - " +
                     (slash == std::string::npos ? host : host.substr(slash + 1)) + " " +
                     std::string(problem) + ", not run\r\n";
  platform::AppendFile(RootFile("\\Scripts.log"), line);
  LogFailure(std::string(host) + " " + std::string(problem) + ", not run");
}

std::optional<std::vector<std::string>> CheckScript(std::string_view path,
                                                    const std::set<std::string>& written) {
  std::optional<std::string> text = platform::ReadFile(platform::HostPath(path));
  if (!text) return std::nullopt;
  const std::string name(path);
  std::vector<std::string> findings;
  auto at = [&](int line) { return name + ":" + std::to_string(line); };

  std::vector<Unclosed> unclosed;
  std::vector<Section> sections = ReadSections(*text, &unclosed);
  for (const Unclosed& line : unclosed) {
    findings.push_back(at(line.line) + ": \"" + line.text +
                       "\" has no closing \"]\", so it begins no step (it is read as a line of "
                       "the step above)");
  }
  std::string host = platform::HostPath(path);
  bool reminder = EqualsNoCase(host.substr(host.find_last_of('/') + 1), "Reminder.qls");
  std::map<std::string, int> labels;  // upper-cased label -> line of its section
  for (const Section& section : sections) {
    std::string key = UCase(section.label);
    if (labels.count(key)) {
      findings.push_back(at(section.line) + ": a second step [" + section.label +
                         "]; only the first one is ever run");
    } else {
      labels[key] = section.line;
    }
  }
  if (!labels.count("INIT")) findings.push_back(name + ": no [Init] step, where a script starts");

  std::vector<Reference> branches, jumps;
  for (const Section& section : sections) {
    for (const Entry& entry : section.entries) {
      const std::string where = at(entry.line);
      bool choice = IsChoiceKey(entry.key);
      if (!choice && !IsOneOf(entry.key, kStepKeys)) {
        findings.push_back(where + ": a step has no key \"" + entry.key + "\"");
        continue;
      }
      if (entry.value.empty()) continue;
      if (choice || IsOneOf(entry.key, kBranchKeys)) {
        branches.push_back({entry.value, entry.line});
      } else if (EqualsNoCase(entry.key, "Buttons")) {
        if (!IsOneOf(entry.value, {"OkOnly", "OkCancel", "YesNo"})) {
          findings.push_back(where + ": \"" + entry.value +
                             "\" is no set of buttons (OkOnly, OkCancel or YesNo)");
        }
      } else if (EqualsNoCase(entry.key, "Command") || EqualsNoCase(entry.key, "BkgCommand")) {
        for (const auto& command : Split(entry.value, "|")) {
          CheckCommand(command, entry.line, where, jumps, findings);
        }
      } else if (IsOneOf(entry.key, {"Message", "Title", "Choices", "InputText"})) {
        CheckPlaceholders(entry.value, where, reminder, findings);
      }
    }
  }

  std::set<std::string> reached = written;
  reached.insert("INIT");
  for (const auto* list : {&branches, &jumps}) {
    for (const Reference& reference : *list) {
      std::string key = UCase(Trim(reference.label));
      reached.insert(key);
      if (!labels.count(key)) {
        findings.push_back(at(reference.line) + ": no step has the label \"" + reference.label +
                           "\"; the script ends there");
      }
    }
  }
  for (const Section& section : sections) {
    if (!reached.count(UCase(section.label)) && labels[UCase(section.label)] == section.line) {
      findings.push_back(at(section.line) + ": no label leads to the step [" + section.label + "]");
    }
  }
  return findings;
}

}  // namespace quillora::host

// Writing and reading the records of the installation log.
#include "setup/install_log.h"

#include "common/text.h"
#include "platform/files.h"

namespace quillora::setup {
namespace {

// Turns lists of fields into record lines and a whole log file back into actions, notes, warnings
// and errors. Escape and Unescape are the two halves of one encoding: LogRecord escapes each field
// before it adds tabs and the line feed, and ReadInstallationLog splits on those raw characters
// first and unescapes afterwards. The reader keeps a stack of open actions, so notes, facts and
// closing records go to the innermost one.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Scans from left to right, so a backslash pair is consumed together: an escaped backslash
// followed by t gives a backslash and a t, not a tab. An unknown escape yields its second
// character, and a lone backslash at the end is kept.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char next = text[++i];
    out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
  }
  return out;
}

}  // namespace

std::optional<std::string> LoggedAction::Fact(std::string_view name) const {
  for (const auto& [fact, value] : facts)
    if (fact == name) return value;
  return std::nullopt;
}

std::vector<std::string> LoggedAction::Facts(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [fact, value] : facts)
    if (fact == name) values.push_back(value);
  return values;
}

std::vector<std::string> LoggedAction::Parts() const { return QuotedParts(data); }

// For "a", "b" the first pass takes the text between positions 0 and 2 and resumes at 3. A quote
// cannot be escaped here, an empty pair gives an empty part, and an unclosed last quote is
// dropped.
std::vector<std::string> QuotedParts(std::string_view data) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while ((pos = data.find('"', pos)) != std::string_view::npos) {
    size_t end = data.find('"', pos + 1);
    if (end == std::string_view::npos) break;
    parts.emplace_back(data.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return parts;
}

std::string LogRecord(const std::vector<std::string_view>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line.push_back('\t');
    line += Escape(fields[i]);
  }
  line.push_back('\n');
  return line;
}

std::optional<InstallationLog> ReadInstallationLog(std::string_view path, std::string* error,
                                                   bool allow_empty) {
  bool too_large = false;
  auto text = platform::ReadFile(path, 256u << 20, &too_large);
  auto fail = [&](size_t line, std::string_view why) -> std::optional<InstallationLog> {
    if (error) {
      *error = std::string(path);
      if (line) *error += ":" + std::to_string(line);
      *error += ": " + std::string(why);
    }
    return std::nullopt;
  };
  if (!text) return fail(0, too_large ? "is too large for an installation log" : "cannot be read");
  if (text->empty()) {
    if (allow_empty) return InstallationLog{};
    return fail(0, "is empty: no installation log");
  }
  std::vector<std::string> lines = Split(*text, "\n");
  // A final line without its line feed was cut short while being written: it never happened.
  std::string cut;
  // A COMMIT without its line feed is dropped here too, so its action stays open.
  if (!text->empty() && text->back() != '\n') {
    cut = lines.back();
    lines.pop_back();
  }
  if (lines.empty()) {
    // Nothing whole: the log of a setup that ended before it wrote its first line, or a file
    // that is no log at all.
    if (allow_empty && std::string_view(kLogHeader).substr(0, cut.size()) == cut)
      return InstallationLog{};
    return fail(0, text->empty() ? "is empty: no installation log"
                                 : "is not an installation log (its first line must be \"" +
                                       std::string(kLogHeader) + "\")");
  }
  if (lines.front() != kLogHeader)
    return fail(1, "is not an installation log (its first line must be \"" +
                       std::string(kLogHeader) + "\")");
  InstallationLog log;
  // Indexes rather than pointers, because a push to log.actions may move the elements.
  std::vector<size_t> open;  // indexes of the open actions, innermost last
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.empty()) continue;
    std::vector<std::string> fields = Split(line, "\t");
    // Only after the split on tabs; unescaping the line first would turn a tab inside a field into
    // a separator.
    for (auto& field : fields) field = Unescape(field);
    const std::string& kind = fields[0];
    // A minimum: surplus fields are ignored, while a known kind with too few falls through to the
    // unknown record error.
    auto need = [&](size_t count) { return fields.size() >= count; };
    if (kind == "ACTION" && need(3)) {
      LoggedAction action;
      action.key = fields[1];
      action.data = fields[2];
      // Taken before this action is pushed, so an outermost action gets 0 and one nested directly
      // in it gets 1.
      action.depth = static_cast<int>(open.size());
      log.actions.push_back(std::move(action));
      open.push_back(log.actions.size() - 1);
    } else if (kind == "COMMIT" || kind == "ABORT") {
      if (open.empty()) continue;  // the library never writes one; a stray one closes nothing
      log.actions[open.back()].status =
          kind == "COMMIT" ? ActionStatus::kCommitted : ActionStatus::kAborted;
      open.pop_back();
    } else if (kind == "NOTE" && need(2)) {
      if (open.empty()) return fail(n + 1, "a note outside an action");
      log.actions[open.back()].notes.push_back(fields[1]);
    } else if (kind == "FACT" && need(3)) {
      if (open.empty()) return fail(n + 1, "a fact outside an action");
      log.actions[open.back()].facts.emplace_back(fields[1], fields[2]);
    } else if (kind == "LOG" && need(2)) {
      log.notes.push_back(fields[1]);
    } else if ((kind == "WARNING" || kind == "ERROR") && need(4)) {
      (kind == "WARNING" ? log.warnings : log.errors).push_back(fields[3]);
    } else {
      // One unknown record refuses the whole log; n counts from 0, hence the + 1.
      return fail(n + 1, "unknown record \"" + Left(line, 40) + "\"");
    }
  }
  // Actions still on the stack are no error: they keep kOpen, which tells them from committed and
  // aborted ones.
  return log;
}

}  // namespace quillora::setup

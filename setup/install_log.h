// The installation log: the text file in which the setup library records every action of an
// installation and which the removal program reads back.
//
// One record a line, fields separated by tabs; tabs, line breaks and backslashes inside a field
// are written as "\t", "\n", "\r" and "\\". The first line names the format:
//
//   QUILLORA INSTALLATION LOG 1
//   ACTION  <key>  <data>        an action opens (actions may nest inside an open one)
//   NOTE    <text>               a note of the innermost open action
//   FACT    <name> <value>       what the removal program needs to know to undo it
//   COMMIT | ABORT               the innermost open action closes as done / not done
//   LOG     <text>               a note of the installation
//   WARNING | ERROR  <label> <label> <message>
//
// The facts recorded: EXISTED (0 or 1: the file, key or value was there before), TEMP (a file
// written beside the destination before it is renamed into place), CREATED (a folder or
// registry key this action created, one record per level, outermost first), PREVIOUS (the
// type and the bytes, in hex, of a registry value before it was replaced).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::setup {

inline constexpr std::string_view kLogHeader = "QUILLORA INSTALLATION LOG 1";

enum class ActionStatus { kOpen, kCommitted, kAborted };

struct LoggedAction {
  std::string key;
  std::string data;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> facts;
  ActionStatus status = ActionStatus::kOpen;
  int depth = 0;  // 0 for an action opened while no other was open

  /// The first value of a fact, nullopt when it was not recorded.
  std::optional<std::string> Fact(std::string_view name) const;
  /// Every value of a fact, in the order recorded.
  std::vector<std::string> Facts(std::string_view name) const;
  /// The quoted parts of the data ("\"a\", \"b\"" gives a and b).
  std::vector<std::string> Parts() const;
};

struct InstallationLog {
  std::vector<LoggedAction> actions;  // in the order they were opened
  std::vector<std::string> notes, warnings, errors;
};

/// Reads a log; nullopt with *error naming the file and line when it is not a log of this
/// format. A last line cut short by a crash is ignored. An empty file (or one holding only the
/// beginning of the first line) is the log of a setup that ended before it wrote anything, taken
/// as an empty log only with allow_empty (a setup's temporary log); otherwise it is refused.
std::optional<InstallationLog> ReadInstallationLog(std::string_view path, std::string* error,
                                                   bool allow_empty = false);

/// The record line for fields (escaped, joined by tabs, ending in a line feed).
std::string LogRecord(const std::vector<std::string_view>& fields);

/// The double-quoted parts of a text, in order.
std::vector<std::string> QuotedParts(std::string_view data);

}  // namespace quillora::setup

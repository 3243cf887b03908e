// The differential suite: generated profile files and .reg files, each run through the Win32
// API under Wine (the program win32_probe, built with mingw-w64) and through this system's
// layers, every answer compared. A difference is reported with its case; the differences we
// keep on purpose are in one table below, each with its reason, and are counted apart.
//
// One Wine process runs every case from a command file (Wine takes seconds to start). The
// Wine prefix lives in the build tree and is made by the first run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "platform/code_page.h"
#include "platform/letter_case.h"
#include "platform/profile.h"
#include "platform/reg_file.h"
#include "platform/registry_hive.h"
#include "regedit_module/regedit.h"
#include "setup/qlsetup.h"
#include "support/files.h"
#include "support/programs.h"
#include "win32/win32_cases.h"

namespace quillora::win32diff {
namespace {

namespace fs = std::filesystem;

// The verdict the comparison hands to differ() for each mismatch. kNone counts as a failure; each
// other value only raises a tally. A kind added here needs a row in kKeptTable as well, because
// the summary and the printout of kept differences take their names from the rows.
enum class Kept {
  kNone,
  kLinesKept,
  kCodePageFolding,
  kWholeRegFileRefused,
  kQuotedValueCutShort,
  kRegedit4Hex1Kept,
  kVersion5HexIsUtf16,
  kNoZeroFromSetValue,
  kWineRefusesLongKeyNames,
  kHex1WithoutZeroExact,
  kOddDwordExportedAsHex,
};

// The differences we keep, each with its reason. The checks below tell a difference to be one of
// them only by a test of its own (given with each), never by its look alone.
const struct {
  // Rows are found by this value and not by position, so their order is free; it already differs
  // from the enum's.
  Kept kind;
  const char* name;
  // Printed only when QUILLORA_WIN32_SHOW_KEPT is set; the summary gives just the name and the
  // count.
  const char* reason;
} kKeptTable[] = {
    {Kept::kLinesKept, "untouched lines kept on write",
     "Win32 rewrites the whole file on every write; we keep the lines the write does not touch, "
     "for the scripts' authors. Where Win32's rewrite itself changes what the file means (it "
     "writes no \"[]\" header, so that header's keys join the section before it) the outcome "
     "differs. Test: our file with its \"[]\" headers dropped answers as Win32's."},
    {Kept::kCodePageFolding, "code-page letters folded",
     "Names compare with the code page's letters folded, as on Windows; Wine folds ASCII "
     "letters only. Test: the file and the names asked hold a code-page letter in both cases."},
    {Kept::kWholeRegFileRefused, "a malformed .reg line refuses the whole file",
     "Wine drops a malformed line and imports the rest; we refuse the file and name the line, "
     "so that a configuration is never half applied. Test: the file without that line imports "
     "as Win32 imported the file."},
    {Kept::kQuotedValueCutShort, "Wine cuts a quoted value that just fits one letter short",
     "Wine hands back a quoted value (or default) whose text just fits the buffer one letter "
     "short ('q' in a buffer of 2 gives \"\"); we give what fits. Test: Win32's answer is ours "
     "less its last letter, and ours fills the buffer."},
    {Kept::kRegedit4Hex1Kept, "REGEDIT4 hex(1) bytes kept as they stand",
     "Wine takes the hex(1) bytes of a REGEDIT4 file in the code page; we keep them as they "
     "stand, as our own export writes a text value that is not UTF-8 that way and must read it "
     "back. Test: only text values differ, in a file with such bytes."},
    {Kept::kNoZeroFromSetValue, "no terminating zero from SetValue",
     "The Regedit module's SetValue stores a text value without a terminating zero, its length "
     "the text's own, as the module has always written it and its readers expect; the Win32 "
     "call adds the zero. Test: Win32's stored text is ours and one zero more."},
    {Kept::kWineRefusesLongKeyNames, "Wine refuses ANSI key names near 255 characters",
     "Wine refuses key names from about 240 characters on through the ANSI calls "
     "(ERROR_MORE_DATA); Windows documents, and we take, names up to 255 characters. Test: "
     "Win32 made no key, and the case's key path holds a name of 240 to 255 characters."},
    {Kept::kHex1WithoutZeroExact, "exact hex for a text value without its final zero",
     "A hex(1) value without its final zero is stored as the bytes the file gives, as the "
     "registry stores what it is handed; Wine adds the zero. Test: Win32's text values are ours "
     "with a zero added, in a file with such a value."},
    {Kept::kOddDwordExportedAsHex, "a REG_DWORD not of four bytes is exported as hex(4)",
     "The registry editor writes dword: of a value's first four bytes whatever its length, so "
     "a longer one loses the rest and a shorter one gains bytes that were never stored; we "
     "write its exact bytes as hex(4), which imports back the same. Test: only such values "
     "differ, each a dword: line of Win32's against a hex(4) line of ours."},
    {Kept::kVersion5HexIsUtf16, "version 5.00 hex text bytes are UTF-16 whatever the encoding",
     "The header decides: hex(1), hex(2) and hex(7) bytes of a version 5.00 file are UTF-16 "
     "even when the file is not (an export re-saved by an editor keeps the bytes the registry "
     "editor wrote); Wine goes by the file's encoding and widens each byte. Test: only text "
     "values differ, in such a file."},
};

// Puts any bytes into one blank-free field of a command line: "Az" becomes "417a". Empty text
// becomes "~", since an empty field would leave two blanks in a row.
std::string Hex(std::string_view bytes) {
  if (bytes.empty()) return "~";
  std::string out;
  char piece[4];
  // The loop variable is unsigned so that 0xE9 prints as "e9". A signed char would widen to a
  // negative int and print as "fff" in the four-byte buffer.
  for (unsigned char c : bytes) {
    std::snprintf(piece, sizeof piece, "%02x", c);
    out += piece;
  }
  return out;
}

// The inverse of Hex, for the fields of the results file: "417a" gives "Az" and "~" gives the
// empty text. An odd digit at the end is dropped, and std::stoi throws on a pair that does not
// begin with a hex digit.
std::string Unhex(std::string_view field) {
  std::string out;
  if (field == "~") return out;
  for (size_t i = 0; i + 1 < field.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(field.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Splits at each single blank and keeps empty fields, so the field count tells the shape of a
// line. There is at least one field even for an empty line, which is why the parser may read f[0]
// without a check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t blank = line.find(' ', start);
    if (blank == std::string::npos) blank = line.size();
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  return fields;
}

// A host path as Wine's drive Z: names it.
std::string WinePath(const std::string& path) {
  // "/tmp/a.ini" becomes "Z:\tmp\a.ini". The path has to be absolute, or Wine would take it from
  // the current folder of that drive.
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Returns the first match in PATH order, or "" when PATH is unset or no folder has an executable
// of that name. SetUp turns the empty result into a skipped test.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, colon - start)) / program;
    // An empty PATH entry would leave the bare program name as the candidate, to be looked for in
    // the current folder, so such entries are passed over.
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    start = colon + 1;
  }
  return "";
}

// What this system answers for a file, in the form the probe gives Win32's answers: the
// section list, then the key list and values of the unnamed section and of each section name.
std::string OurDump(const std::string& path) {
  std::string dump;
  std::vector<std::string> sections = platform::ProfileSections(path);
  for (const auto& s : sections) dump += "S" + s + "\n";
  // The unnamed section is asked first even when the file has no sections, so a dump is never
  // empty: it holds at least the line "L". A Win32 answer that never arrived is an empty string,
  // so it cannot pass for an equal one.
  std::vector<std::string> listed = {""};
  for (const auto& s : sections) {
    // A name that stands twice in the file stays twice in the S lines above, but its keys are
    // listed once. An empty name passes this test and is then left out by the inner one, as it
    // already heads the list.
    if (std::find(listed.begin(), listed.end(), s) == listed.end() || s.empty()) {
      if (!s.empty()) listed.push_back(s);
    }
  }
  for (const auto& s : listed) {
    dump += "L" + s + "\n";
    for (const auto& k : platform::ProfileKeys(path, s)) {
      // The byte 1 as the default keeps a listed key whose look-up finds nothing apart from a key
      // with an empty value.
      dump += "K" + k + "=" + platform::GetProfileString(path, s, k, "\x01", 65535) + "\n";
    }
  }
  return dump;
}

// Walks a key and all below it into the text lines that the probe's E answers are turned into: "K
// path" for a key, "V path name type hex" for a value. Paths are relative to the key asked for,
// which is itself the empty path. A key that does not exist gives the single line "!", so the
// result always has at least one line.
std::vector<std::string> OurRegistry(platform::RegistryHive& hive, const std::string& key) {
  using platform::RootKey;
  std::vector<std::string> lines;
  if (!hive.KeySpelling(RootKey::kCurrentUser, key)) return {"!"};
  // A std::function, because the lambda calls itself by name to go down into the subkeys.
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& rel,
                                                                         const std::string& full) {
    lines.push_back("K " + Shown(rel));
    for (const auto& v : hive.Values(RootKey::kCurrentUser, full)) {
      lines.push_back("V " + Shown(rel) + " " + Shown(v.name) + " " + std::to_string(v.type) + " " +
                      Hex(v.data));
    }
    for (const auto& sub : hive.SubKeys(RootKey::kCurrentUser, full)) {
      // The test for an empty path keeps a backslash from standing first: the child A of the top
      // key is "A", and its own child B is "A\B".
      walk(rel.empty() ? sub : rel + "\\" + sub, full + "\\" + sub);
    }
  };
  walk("", key);
  // Order in the registry carries no meaning here, so both sides are sorted before they are
  // compared. The set differences taken later also need sorted input.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A key path with the empty names of doubled and trailing "\" left out, as Windows opens it.
std::string HiveKey(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && (i + 1 == key.size() || key[i + 1] == '\\') && i > 0) continue;
    out += key[i];
  }
  return out;
}

// A name of 240 to 255 characters in a key path: Wine's ANSI calls may refuse it.
bool HasLongKeyName(const std::string& key) {
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end - start >= 240 && end - start <= 255) return true;
    start = end + 1;
  }
  return false;
}

// True when a case's file and the names asked of it hold a code-page letter in both cases:
// only then can folding them, or not, change an answer.
bool HasCodePageCasePair(std::string file, const std::string& names = "") {
  // The scan below looks for single code-page bytes, so the text of a file with a UTF-8 mark is
  // converted first; its letters are two bytes or more each until then.
  if (file.starts_with("\xEF\xBB\xBF")) file = platform::Utf8ToCp1252(file.substr(3));
  std::string text = file + "\n" + names;
  std::set<unsigned char> seen(text.begin(), text.end());
  // In this range the small letter stands 0x20 above its capital, as 0xC9 and 0xE9 do. 0xD7 is the
  // multiplication sign and has no case, so it is passed over.
  for (unsigned c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7 && seen.count(c) && seen.count(c + 0x20)) return true;
  }
  // The four pairs that lie outside that range. The two letters of a pair may stand anywhere in
  // the file or the names; the test does not ask that they belong to the same name.
  return (seen.count(0x8A) && seen.count(0x9A)) || (seen.count(0x8C) && seen.count(0x9C)) ||
         (seen.count(0x8E) && seen.count(0x9E)) || (seen.count(0x9F) && seen.count(0xFF));
}

// A .reg file for a message: UTF-16 shown as its text.
std::string ShownRegFile(const std::string& bytes) {
  if (!bytes.starts_with("\xFF\xFE")) return Shown(bytes);
  std::string text;
  // Starts after the two bytes of the mark and reads low byte first. A character whose high byte
  // is not zero shows as "?", which is enough for a message and is used for nothing else.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += bytes[i + 1] ? '?' : bytes[i];
  }
  return "(UTF-16) " + Shown(text);
}

// A profile file as Win32 writes it back: without its "[]" headers. (Its other changes, blank
// lines dropped and "A = 1" written "A=1", change no answer.)
std::string WithoutEmptyHeaders(const std::string& text) {
  // UTF-16 text is taken to UTF-8, filtered by the same function and taken back in its own byte
  // order, with its mark put in front again. The recursion goes one level deep, as UTF-8 text
  // never holds the bytes FE or FF.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    const bool big = text[0] == '\xFE';
    std::string utf8 = WithoutEmptyHeaders(platform::Utf16ToUtf8(text.substr(2), big));
    return text.substr(0, 2) + platform::Utf8ToUtf16(utf8, big);
  }
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  std::string out = bom ? "\xEF\xBB\xBF" : "";
  size_t start = bom ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    // A carriage return and line feed together are one line end. Taken apart they would make an
    // extra empty line and could leave a stray line feed behind a dropped header.
    if (end != std::string::npos && text[end] == '\r' && next < text.size() && text[next] == '\n')
      ++next;
    std::string line = text.substr(start, (end == std::string::npos ? text.size() : end) - start);
    constexpr const char* kBlanks = " \t\v\f\x1a";
    size_t open = line.find_first_not_of(kBlanks);
    // The last "]" closes the header and whatever follows it is ignored: "[ ] x" counts as empty,
    // "[a]" does not, and a line without "]" is no header.
    size_t close = line.rfind(']');
    bool empty_header =
        open != std::string::npos && line[open] == '[' && close != std::string::npos &&
        close > open &&
        line.substr(open + 1, close - open - 1).find_first_not_of(kBlanks) == std::string::npos;
    // Lines that stay are copied with their own line ends, so the headers are the only bytes that
    // change.
    if (!empty_header) out += text.substr(start, next - start);
    start = next;
  }
  return out;
}

// Does to our copy of the file what the W command has the probe do to Win32's copy. kSet with an
// empty value goes on as an empty text, which is a different request from the nullopt that deletes
// the key.
bool ApplyWrite(const ProfileCase& c, const std::string& path) {
  switch (c.op) {
    case ProfileCase::kSet:
      return platform::WriteProfileString(path, c.section, c.key, std::string_view(c.value));
    case ProfileCase::kDeleteKey:
      return platform::WriteProfileString(path, c.section, c.key, std::nullopt);
    case ProfileCase::kDeleteSection:
      return platform::DeleteProfileSection(path, c.section);
    case ProfileCase::kNone:
      break;
  }
  return true;
}

std::string Describe(const ProfileCase& c) {
  // A missing file and an empty one are different starting points for a write, so the report tells
  // them apart.
  std::string text = "file " + (c.exists ? Shown(c.file) : std::string("(missing)"));
  if (c.op == ProfileCase::kSet) {
    text += "\n  write [" + Shown(c.section) + "] " + Shown(c.key) + " = " + Shown(c.value);
  } else if (c.op == ProfileCase::kDeleteKey) {
    text += "\n  delete key [" + Shown(c.section) + "] " + Shown(c.key);
  } else if (c.op == ProfileCase::kDeleteSection) {
    text += "\n  delete section [" + Shown(c.section) + "]";
  }
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "    " + l + "\n";
  return out;
}

// Finds the two programs a run needs and lays out its folders; where the probe or Wine is missing,
// the test is skipped rather than failed. The test body can rely on an existing, emptied work
// folder.
class Win32DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = QUILLORA_WIN32_PROBE;
    if (probe_.empty()) {
      GTEST_SKIP() << "mingw-w64 (x86_64-w64-mingw32-gcc) was not found when the build was "
                      "configured, so the Win32 probe was not built; scripts/install-deps.sh "
                      "installs it";
    }
    wine_ = FindOnPath("wine");
    if (wine_.empty()) {
      GTEST_SKIP() << "Wine is not installed (no \"wine\" on PATH); scripts/install-deps.sh "
                      "installs it";
    }
    work_ = std::string(QUILLORA_BINARY_DIR) + "/win32-diff";
    prefix_ = std::string(QUILLORA_BINARY_DIR) + "/win32-prefix";
    // Files and hives of an earlier run must not answer for this one, so the work folder is
    // emptied. The Wine prefix is a folder beside it and survives, which saves making it again
    // each time.
    support::RemoveFolder(work_);
    fs::create_directories(work_ + "/home");
    // The registry module stores into the hive of this folder.
    setenv("QUILLORA_HOME", (work_ + "/home").c_str(), 1);
  }

  std::string At(const std::string& name) const { return work_ + "/" + name; }

  // Runs the probe on the command file under Wine; false with the reason when it could not.
  bool RunProbe(const std::string& commands, std::string* why) {
    // The probe gets its work through one file and leaves its answers in another, both in the work
    // folder. Their paths are given in Wine's form, since the program sees only Windows paths.
    support::WriteFile(At("commands.txt"), commands);
    // The mscoree and mshtml overrides keep Wine from offering to install Mono and Gecko while it
    // makes a new prefix, which would wait for a click. A run that hangs is ended after 170
    // seconds and killed 5 seconds later. All output goes to wine.log, which becomes the reason
    // when the status is not zero.
    std::string command =
        "cd " + support::ShellQuote(work_) + " && WINEPREFIX=" + support::ShellQuote(prefix_) +
        " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout -k 5 170 " +
        support::ShellQuote(wine_) + " " + support::ShellQuote(probe_) + " " +
        support::ShellQuote(WinePath(At("commands.txt"))) + " " +
        support::ShellQuote(WinePath(At("results.txt"))) + " </dev/null >wine.log 2>&1";
    int status = support::RunShell(command);
    if (status != 0) {
      *why = "wine ended with status " + std::to_string(status) + ": " +
             support::ReadFile(At("wine.log"));
      return false;
    }
    return true;
  }

  // The probe and Wine programs, the folder emptied by each run, and the Wine prefix that is kept
  // between runs. The first two are empty when not found.
  std::string probe_, wine_, work_, prefix_;
};

// Works in three steps: write the input files and one command for each question, run Wine once
// over them all, then work out our own answer to each question and compare. Commands and answers
// are matched by case id, so an id must be spelled the same where it is asked and where it is
// looked up.
TEST_F(Win32DiffTest, GeneratedCasesAgreeWithWin32UnderWine) {
  const auto started = std::chrono::steady_clock::now();
  // A fixed seed, so that a difference reported is had again on the next run; another seed
  // (QUILLORA_WIN32_SEED) makes other cases.
  const char* seed_text = std::getenv("QUILLORA_WIN32_SEED");
  const std::uint32_t seed =
      seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 20261222;
  const std::vector<ProfileCase> reads = ReadCases(seed, 500);
  // Each generator gets a seed of its own, counted up from the first, so a single number in the
  // final output is enough to make all four lists again.
  const std::vector<ProfileCase> writes = WriteCases(seed + 1, 400);
  const std::vector<RegCase> regs = RegCases(seed + 2, 300);
  const std::vector<ApiCase> api = ApiCases(seed + 3, 200);

  // A command is one line of fields with a blank between them. Texts go in as hex because names
  // and values may themselves hold blanks, line ends or zeros.
  std::string commands = "Z " + Hex("Software\\QlDiff") + "\nT\n";
  for (const auto& c : reads) {
    // Look-ups leave a file as it is, so one copy serves both Win32 and our reader.
    std::string name = "p" + std::to_string(c.id) + ".ini";
    support::WriteFile(At(name), c.file);
    std::string file = Hex(WinePath(At(name)));
    for (size_t n = 0; n < c.lookups.size(); ++n) {
      const Lookup& l = c.lookups[n];
      // The number after the dot is the look-up within the case: "r12.3" is look-up 3 of case 12,
      // and plain "r12" is the listing of the whole file.
      commands += "R r" + std::to_string(c.id) + "." + std::to_string(n) + " " + file + " " +
                  Hex(l.section) + " " + Hex(l.key) + " " + Hex(l.default_value) + " " +
                  std::to_string(l.size) + "\n";
    }
    commands += "D r" + std::to_string(c.id) + " " + file + "\n";
  }
  for (const auto& c : writes) {
    const std::string id = std::to_string(c.id);
    // A write changes its file, so each side gets a copy: "w" for Win32 and "o" for ours. For a
    // case without a file neither is made, and both writes start from nothing.
    for (const char* kind : {"w", "o"}) {
      if (c.exists) support::WriteFile(At(kind + id + ".ini"), c.file);
    }
    std::string file = Hex(WinePath(At("w" + id + ".ini")));
    if (c.op == ProfileCase::kDeleteSection) {
      // A bare "-" stands for an argument that is not given, which asks for a deletion. It must
      // stay different from the "~" that Hex gives for an empty text.
      commands += "W w" + id + " " + file + " " + Hex(c.section) + " - -\n";
    } else {
      commands += "W w" + id + " " + file + " " + Hex(c.section) + " " + Hex(c.key) + " " +
                  (c.op == ProfileCase::kSet ? Hex(c.value) : "-") + "\n";
    }
    // The dump has to follow the write in the command file, as it is to show the file after the
    // change.
    commands += "D w" + id + " " + file + "\n";
  }
  // The registry editor takes many files on one command line.
  std::string regedit;
  for (const auto& c : regs) {
    std::string name = "g" + std::to_string(c.id) + ".reg";
    support::WriteFile(At(name), c.file);
    // A new command line is begun once the list has passed 20000 characters, which leaves room
    // below the 32767 that Windows allows. The check comes before the name is added, so a batch
    // may run over by one name.
    if (regedit.size() > 20000) {
      commands += "M " + Hex("regedit.exe /S" + regedit) + "\n";
      regedit.clear();
    }
    regedit += " \"" + WinePath(At(name)) + "\"";
  }
  if (!regedit.empty()) commands += "M " + Hex("regedit.exe /S" + regedit) + "\n";
  // These questions come after every import command, because each reads back what an import left
  // under the case's key.
  for (const auto& c : regs) {
    commands += "E g" + std::to_string(c.id) + " " + Hex(c.key) + "\n";
  }
  // And the registry editor's export of them all.
  commands += "M " +
              Hex("regedit.exe /E " + WinePath(At("wine-export.reg")) +
                  " HKEY_CURRENT_USER\\Software\\QlDiff") +
              "\n";
  // Placed after the export command, so that nothing stored by these calls is in the exported
  // file.
  for (const auto& c : api) {
    std::string data = c.text;
    if (c.type == 4) {
      // A number is stored as four bytes, lowest first: 258 is sent as 02 01 00 00 and -1 as ff ff
      // ff ff.
      data.clear();
      for (int k = 0; k < 4; ++k)
        data += static_cast<char>((static_cast<std::uint32_t>(c.number) >> (8 * k)) & 0xFF);
    }
    commands += std::string(c.missing_key ? "S" : "A") + " a" + std::to_string(c.id) + " " +
                Hex(c.key) + " " + Hex(c.name) + " " + std::to_string(c.type) + " " + Hex(data) +
                (c.missing_key ? "" : " " + Hex(c.asked_name)) + "\n";
  }

  // The cases with a missing key are judged by the returned status alone, so nothing is read back
  // for them. The key is in the code page and is asked for in UTF-8 without its empty names, the
  // same form in which our own hive is asked below.
  for (const auto& c : api) {
    if (!c.missing_key) {
      commands +=
          "E a" + std::to_string(c.id) + " " + Hex(platform::Cp1252ToUtf8(HiveKey(c.key))) + "\n";
    }
  }
  std::string why;
  ASSERT_TRUE(RunProbe(commands, &why)) << why;
  const double wine_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::map<std::string, std::string> answers;  // R, D and W answers by id
  // Each character's code-page byte (its best fit) and upper-case letter where either is not
  // "?" and itself.
  std::map<char32_t, std::pair<char, char32_t>> table;
  bool table_complete = false;
  std::map<std::string, std::vector<std::string>> registry;  // E lines by id
  for (const auto& line : support::Lines(support::ReadFile(At("results.txt")))) {
    auto f = Fields(line);
    // Look-up answers are filed under the bare id, the others with their letter in front, so that
    // "Dw3" and "Ww3" of the same write case do not overwrite each other. A line with another
    // number of fields is left out and shows up later as an answer that differs.
    if (f[0] == "R" && f.size() == 3) answers[f[1]] = Unhex(f[2]);
    if (f[0] == "D" && f.size() == 3) answers["D" + f[1]] = Unhex(f[2]);
    if (f[0] == "W" && f.size() == 3) answers["W" + f[1]] = f[2];
    if (f[0] == "S" && f.size() == 3) answers["S" + f[1]] = f[2];
    if (f[0] == "A" && f.size() == 5) {
      // What the registry module's ReadValue makes of the answer: a text without its final
      // zero, a number as its decimal digits, "" for anything else.
      std::string data = Unhex(f[4]);
      std::string text;
      if (f[2] == "0" && f[3] == "1") {
        text = data;
        if (!text.empty() && text.back() == '\0') text.pop_back();
      } else if (f[2] == "0" && f[3] == "4" && data.size() == 4) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
          bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])) << (8 * k);
        // The four bytes are read as a signed number, so ff ff ff ff gives "-1" and not
        // 4294967295.
        text = std::to_string(static_cast<std::int32_t>(bits));
      }
      answers["A" + f[1]] = text;
    }
    if (f[0] == "T" && f.size() == 4) {
      const auto ch = static_cast<char32_t>(std::stoul(f[1], nullptr, 16));
      table[ch] = {static_cast<char>(std::stoul(f[2], nullptr, 16)),
                   static_cast<char32_t>(std::stoul(f[3], nullptr, 16))};
    }
    // The short T line marks the end of the table. Since a character without a row counts as "?"
    // and its own upper case, a table cut off midway would otherwise be read as a complete one
    // with other contents.
    if (f[0] == "T" && f.size() == 2) table_complete = true;
    if (f[0] == "M" && f[1] != "1") ADD_FAILURE() << "the registry editor did not start: " << line;
    if (f[0] != "E" || f.size() < 3) continue;
    auto& lines = registry[f[1]];
    if (f[2] == "!") {
      lines.push_back("!");
    } else if (f[2] == "K" && f.size() == 4) {
      lines.push_back("K " + Shown(Unhex(f[3])));
    } else if (f[2] == "V" && f.size() == 7) {
      // Data marked "raw" is decoded and encoded again, so that it ends up in the exact form Hex
      // gives our own data, with "~" for no bytes.
      std::string data = f[6].starts_with("raw") ? Hex(Unhex(f[6].substr(3))) : f[6];
      lines.push_back("V " + Shown(Unhex(f[3])) + " " + Shown(Unhex(f[4])) + " " + f[5] + " " +
                      data);
    }
  }

  int checks = 0, differences = 0;
  std::map<Kept, int> kept;
  std::map<std::string, int> reported;  // by kind of case: the first few of each are shown
  // QUILLORA_WIN32_SHOW_KEPT=1 prints the differences kept on purpose too, each with its kind.
  const bool show_kept = std::getenv("QUILLORA_WIN32_SHOW_KEPT") != nullptr;
  // Every mismatch goes through here. One with a kept kind is tallied and causes no failure; any
  // other is counted and reported.
  auto differ = [&](Kept why_kept, const std::string& report) {
    if (why_kept != Kept::kNone) {
      ++kept[why_kept];
      if (show_kept) {
        for (const auto& row : kKeptTable) {
          if (row.kind == why_kept) {
            std::printf("kept (%s: %s)\n%s\n", row.name, row.reason, report.c_str());
          }
        }
      }
      return;
    }
    ++differences;
    // The first word of a report is its group, so a report must begin with the kind of its case.
    // Each group shows its first ten failures in full; later ones still count in the total that is
    // checked at the end.
    if (++reported[report.substr(0, report.find(' '))] <= 10) ADD_FAILURE() << report;
  };

  // The code page's best fit for every character, and its letter case: the two tables names
  // and texts go through.
  ASSERT_TRUE(table_complete) << "the probe gave no character table";
  // Goes over 63487 characters: 1 to FFFF without the 2048 surrogates, which stand for no
  // character alone and have no UTF-8 form.
  for (char32_t ch = 1; ch < 0x10000; ++ch) {
    if (ch >= 0xD800 && ch < 0xE000) continue;
    ++checks;
    auto it = table.find(ch);
    const char wine_byte = it == table.end() ? '?' : it->second.first;
    const char32_t wine_upper = it == table.end() ? ch : it->second.second;
    // Encodes by hand in one, two or three bytes, which is enough below 0x10000: U+00E9 becomes C3
    // A9 and U+20AC becomes E2 82 AC.
    const std::string utf8 = ch < 0x80 ? std::string(1, static_cast<char>(ch))
                             : ch < 0x800
                                 ? std::string{static_cast<char>(0xC0 | (ch >> 6)),
                                               static_cast<char>(0x80 | (ch & 0x3F))}
                                 : std::string{static_cast<char>(0xE0 | (ch >> 12)),
                                               static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                                               static_cast<char>(0x80 | (ch & 0x3F))};
    const std::string ours_byte = platform::Utf8ToCp1252(utf8);
    const char32_t ours_upper = platform::UpperCaseLetter(ch);
    // Our answer has to be exactly one byte; an empty or longer result counts as a difference even
    // when its first byte is right.
    if (ours_byte == std::string(1, wine_byte) && ours_upper == wine_upper) continue;
    char report[160];
    std::snprintf(report, sizeof report,
                  "character U+%04X: Win32 gives the byte %02X and the upper case U+%04X; ours "
                  "%02X and U+%04X",
                  static_cast<unsigned>(ch), static_cast<unsigned char>(wine_byte),
                  static_cast<unsigned>(wine_upper),
                  static_cast<unsigned char>(ours_byte.empty() ? 0 : ours_byte[0]),
                  static_cast<unsigned>(ours_upper));
    // No kept kind is offered here, so one differing character is enough to fail the suite.
    differ(Kept::kNone, report);
  }

  // Look-ups and lists of the files as they are.
  for (const auto& c : reads) {
    const std::string path = At("p" + std::to_string(c.id) + ".ini");
    const bool folding = HasCodePageCasePair(c.file);
    for (size_t n = 0; n < c.lookups.size(); ++n) {
      const Lookup& l = c.lookups[n];
      const std::string id = "r" + std::to_string(c.id) + "." + std::to_string(n);
      ++checks;
      // Looked up with find, so that an answer that never came is told from an empty one and
      // reported as "(no answer)".
      auto wine = answers.find(id);
      std::string ours;
      if (l.setup_key) {
        // The setup list's reader: a buffer of 255, cut at the first zero, blanks stripped.
        ours = setup::ReadSetupKey(path, l.section, l.key);
        if (wine != answers.end()) {
          std::string& text = wine->second;
          // The stored Win32 answer is itself trimmed, so the report shows the text that was
          // compared.
          if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
          while (!text.empty() && text.back() == ' ') text.pop_back();
        }
      } else {
        // Win32's buffer size counts the closing zero while ours counts letters, so a buffer of 4
        // leaves room for 3. Size 0 is handled apart, because taking one from an unsigned zero
        // would give a huge limit.
        ours = platform::GetProfileString(path, l.section, l.key, l.default_value,
                                          l.size ? l.size - 1 : 0);
      }
      if (wine != answers.end() && wine->second == ours) continue;
      Kept why_kept = Kept::kNone;
      // The names asked count here too: a file with only the small letter and a look-up with the
      // capital make a pair together. This test comes first, so a case that passes both tests is
      // counted as folding.
      if (folding || HasCodePageCasePair(c.file, l.section + "\n" + l.key)) {
        why_kept = Kept::kCodePageFolding;
      } else if (wine != answers.end() && !ours.empty() && ours.size() + 1 == l.size &&
                 wine->second == ours.substr(0, ours.size() - 1)) {
        // With "abc" in a buffer of 4, ours fills the buffer and Win32 gives "ab". The answer must
        // match to the letter apart from that last one, or the difference stays a failure.
        why_kept = Kept::kQuotedValueCutShort;
      }
      differ(why_kept,
             "read case " + id + ": " + Describe(c) + "\n  look-up [" + Shown(l.section) + "] " +
                 Shown(l.key) + " default " + Shown(l.default_value) + " buffer " +
                 std::to_string(l.size) + "\n  Win32: " +
                 (wine == answers.end() ? std::string("(no answer)") : Shown(wine->second)) +
                 "\n  ours:  " + Shown(ours));
    }
    ++checks;
    std::string ours = OurDump(path);
    const std::string& wine = answers["Dr" + std::to_string(c.id)];
    if (wine != ours) {
      // A listing asks for no names from outside, so only the letters in the file itself can
      // excuse it.
      differ(folding ? Kept::kCodePageFolding : Kept::kNone,
             "list case r" + std::to_string(c.id) + ": " + Describe(c) + "\n  Win32:\n" +
                 Shown(wine) + "\n  ours:\n" + Shown(ours));
    }
  }

  // Writes, each judged by everything the file answers afterwards.
  for (const auto& c : writes) {
    const std::string id = std::to_string(c.id);
    ++checks;
    const std::string ours_path = At("o" + id + ".ini");
    // Has to run before the dump below, which shows our copy as the write left it.
    bool ok = ApplyWrite(c, ours_path);
    std::string ours = OurDump(ours_path);
    const std::string& wine = answers["Dw" + id];
    // A UTF-16 file stays UTF-16 in its byte order, written in place.
    auto mark = [](const std::string& bytes) {
      return bytes.substr(0, std::min<size_t>(2, bytes.size()));
    };
    const std::string wine_file = support::ReadFile(At("w" + id + ".ini"));
    const std::string our_file = support::ReadFile(ours_path);
    // Checked apart from the answers, as a file could change its encoding and still answer the
    // same. This difference is never kept, and the same case may be reported a second time below.
    if (c.utf16 && mark(wine_file) != mark(our_file)) {
      differ(Kept::kNone, "write case w" + id + " changed the file's encoding: " + Describe(c) +
                              "\n  Win32's file starts " + Shown(mark(wine_file)) + ", ours " +
                              Shown(mark(our_file)));
    }
    // A write that reports failure on our side is a difference even when both files answer alike.
    // Win32's own return value is not compared, only shown in the report.
    if (ok && wine == ours) continue;
    Kept why_kept = Kept::kNone;
    if (HasCodePageCasePair(c.file, c.section + "\n" + c.key)) why_kept = Kept::kCodePageFolding;
    const std::string rewritten = At("q" + id + ".ini");
    // Tries the explanation instead of assuming it: a copy of our file without its "[]" headers is
    // dumped again, and only if it then answers as Win32's file does are those headers the whole
    // difference. This verdict replaces the folding one when both hold.
    support::WriteFile(rewritten, WithoutEmptyHeaders(support::ReadFile(ours_path)));
    if (ok && OurDump(rewritten) == wine) why_kept = Kept::kLinesKept;
    differ(why_kept, "write case w" + id + ": " + Describe(c) + "\n  Win32 " + answers["Ww" + id] +
                         ":\n" + Shown(wine) + "\n  ours " + (ok ? "1" : "0") + ":\n" +
                         Shown(ours) + "\n  our file: " + Shown(support::ReadFile(ours_path)));
  }

  // .reg imports, each into a key of its own.
  platform::HiveError hive_error;
  auto hive = platform::RegistryHive::Open(At("hive.db"), &hive_error);
  // Cleaned files are imported into a hive of their own. In the main hive they would put values
  // under keys whose file was refused, and these would then turn up in the export compared below.
  auto cleaned_hive = platform::RegistryHive::Open(At("cleaned.db"), &hive_error);
  ASSERT_TRUE(hive && cleaned_hive) << hive_error.message;
  std::set<std::string> agreed;  // the keys whose import gave what Win32's gave
  for (const auto& c : regs) {
    const std::string id = "g" + std::to_string(c.id);
    ++checks;
    std::string error;
    bool imported = platform::ImportRegFile(*hive, At(id + ".reg"), &error);
    std::vector<std::string> ours = OurRegistry(*hive, c.key);
    // A case without any E line leaves an empty list here, which never equals ours, as OurRegistry
    // gives at least one line.
    std::vector<std::string> wine = registry[id];
    std::sort(wine.begin(), wine.end());
    if (wine == ours) {
      // Also reached when neither side made the key and both lists are just "!". Only keys noted
      // here are looked at in the export, so an import difference is not reported again there.
      agreed.insert(c.key);
      continue;
    }
    // Where we refused a file for a line Wine drops, the file without that line is compared.
    Kept refused = Kept::kNone;
    std::vector<std::string> compared = ours;
    if (c.malformed && !imported) {
      support::WriteFile(At(id + "-cleaned.reg"), c.without_them);
      std::string cleaned_error;
      platform::ImportRegFile(*cleaned_hive, At(id + "-cleaned.reg"), &cleaned_error);
      // From here on the cleaned import is what must match Win32. Being refused excuses nothing by
      // itself: if the cleaned file also differs in a way none of the tests below accept, the case
      // fails.
      compared = OurRegistry(*cleaned_hive, c.key);
      refused = Kept::kWholeRegFileRefused;
    }
    // True when only text values (of these types) differ, in their bytes.
    auto only_text_values = [&](std::initializer_list<const char*> types) {
      std::vector<std::string> apart;
      // Gives the lines that stand on one side only; it relies on both lists being sorted.
      std::set_symmetric_difference(wine.begin(), wine.end(), compared.begin(), compared.end(),
                                    std::back_inserter(apart));
      for (const auto& line : apart) {
        bool text = false;
        for (const char* type : types) {
          // The pattern is the quote that ends the value's name, then the type. A K line on one
          // side only makes the answer false, so a missing key never passes as a difference in
          // text.
          text |= line.starts_with("V ") &&
                  line.find("\" " + std::string(type) + " ") != std::string::npos;
        }
        if (!text) return false;
      }
      return true;
    };
    // Our text values with the zero Wine adds to a hex(1) value that lacks it.
    auto with_zero = [](std::vector<std::string> lines) {
      for (auto& line : lines) {
        if (line.starts_with("V ") && line.find("\" 1 ") != std::string::npos &&
            !line.ends_with("00")) {
          // "6162" becomes "616200", and the "~" of an empty value is replaced by "00" rather than
          // followed by it.
          line = (line.ends_with(" ~") ? line.substr(0, line.size() - 1) : line) + "00";
        }
      }
      // Adding digits can change where a line sorts, and the result is compared with a sorted
      // list.
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    Kept why_kept = Kept::kNone;
    if (c.hex1_without_zero && with_zero(compared) == wine) {
      why_kept = refused != Kept::kNone ? refused : Kept::kHex1WithoutZeroExact;
    } else if (compared == wine) {
      // Reached only for a refused file: without a refusal the compared lines are our own, which
      // are already known to differ from Win32's.
      why_kept = refused;
    } else if (c.hex1_code_page && only_text_values({"1"})) {
      why_kept = refused != Kept::kNone ? refused : Kept::kRegedit4Hex1Kept;
    } else if (c.hex_text_in_ansi_v5 && only_text_values({"1", "2", "7"})) {
      why_kept = refused != Kept::kNone ? refused : Kept::kVersion5HexIsUtf16;
    }
    differ(why_kept, ".reg case " + id + ": file " + ShownRegFile(c.file) + "\n  ours " +
                         (imported ? "imported" : "refused: " + error) + "\n  Win32:\n" +
                         Lines(wine) + "  ours:\n" + Lines(ours));
  }

  // The export of every key whose import agreed, in version 5.00 as the registry editor writes
  // it: the keys in the same order, and each value written the same (wrapped lines and all);
  // the values of a key may come in any order.
  {
    std::string error;
    auto ours_text = platform::ExportRegFile(*hive, "HKEY_CURRENT_USER\\Software\\QlDiff",
                                             platform::RegFileFormat::kVersion5, &error);
    ASSERT_TRUE(ours_text) << error;
    const std::string wine_text = support::ReadFile(At("wine-export.reg"));
    ASSERT_TRUE(wine_text.starts_with("\xFF\xFE")) << "the registry editor wrote no export";
    // Each key's header and its value entries (an entry with its continuation lines), for the
    // keys of the cases that agreed.
    auto blocks = [&](const std::string& bytes) {
      std::vector<std::pair<std::string, std::vector<std::string>>> out;
      std::string text = platform::Utf16ToUtf8(bytes.substr(2), false);
      bool keep = false;
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 2;
        if (line.starts_with("[")) {
          const std::string prefix = "[HKEY_CURRENT_USER\\";
          std::string key = line.substr(prefix.size(), line.size() - prefix.size() - 1);
          // Finds the case's own key above a subkey: "Software\QlDiff\g5\Sub" gives
          // "Software\QlDiff\g5". The search starts behind the second backslash, so the two fixed
          // parts are not taken for the end of the name.
          std::string top = key.substr(0, key.find('\\', std::string("Software\\QlDiff\\").size()));
          // Stays in force until the next header, so the entries that follow are kept or dropped
          // with their key. The lines before the first header are dropped, as it starts out false.
          keep = line.starts_with(prefix) && agreed.count(top);
          if (keep) out.push_back({line, {}});
        } else if (keep && !line.empty()) {
          if (line.starts_with("  ") && !out.back().second.empty()) {
            // The continuation lines are joined to their entry with the line break kept. Wrapping
            // at another place therefore still shows as a difference, and the sort below cannot
            // scatter the parts of a value.
            out.back().second.back() += "\n" + line;
          } else {
            out.back().second.push_back(line);
          }
        }
      }
      for (auto& block : out) std::sort(block.second.begin(), block.second.end());
      return out;
    };
    auto wine_blocks = blocks(wine_text);
    auto our_blocks = blocks(*ours_text);
    ++checks;
    std::vector<std::string> wine_order, our_order;
    for (const auto& b : wine_blocks) wine_order.push_back(b.first);
    for (const auto& b : our_blocks) our_order.push_back(b.first);
    // The values are compared place by place further down, which makes sense only when both lists
    // hold the same keys in the same order. Otherwise the order alone is reported.
    if (wine_order != our_order) {
      // Shown from a little before the first place they part.
      size_t at = 0;
      while (at < wine_order.size() && at < our_order.size() && wine_order[at] == our_order[at]) {
        ++at;
      }
      auto near = [&](const std::vector<std::string>& order) {
        // Shows up to six headers. When the lists part at place 10, these are 8 to 13; near either
        // end of a list the window is cut to what is there.
        size_t from = at > 2 ? at - 2 : 0;
        return std::vector<std::string>(order.begin() + std::min(from, order.size()),
                                        order.begin() + std::min(at + 4, order.size()));
      };
      differ(Kept::kNone, "export: the keys come in another order\n  Win32:\n" +
                              Lines(near(wine_order)) + "  ours:\n" + Lines(near(our_order)));
    } else {
      for (size_t i = 0; i < wine_blocks.size(); ++i) {
        ++checks;
        if (wine_blocks[i].second == our_blocks[i].second) continue;
        // Kept when every value apart is a dword: of Win32's against a hex(4) of ours, by name.
        std::vector<std::string> apart;
        std::set_symmetric_difference(wine_blocks[i].second.begin(), wine_blocks[i].second.end(),
                                      our_blocks[i].second.begin(), our_blocks[i].second.end(),
                                      std::back_inserter(apart));
        std::map<std::string, std::pair<bool, bool>> by_name;  // Win32's dword:, our hex(4):
        bool odd_dwords = true;
        for (const auto& entry : apart) {
          // Entries are grouped by the name before the "=". A line of neither form ends the
          // search, since one such line is enough to make the difference a failure.
          size_t eq = entry.find("=dword:") != std::string::npos ? entry.find("=dword:")
                                                                 : entry.find("=hex(4):");
          if (eq == std::string::npos) {
            odd_dwords = false;
            break;
          }
          auto& seen = by_name[entry.substr(0, eq)];
          (entry.compare(eq, 7, "=dword:") == 0 ? seen.first : seen.second) = true;
        }
        // Each name must have both forms. "n"=dword:00000001 against "n"=hex(4):01,00 passes,
        // while two dword: lines with different numbers leave the second flag unset and fail.
        for (const auto& [name, seen] : by_name) odd_dwords &= seen.first && seen.second;
        differ(odd_dwords ? Kept::kOddDwordExportedAsHex : Kept::kNone,
               "export of " + wine_blocks[i].first + "\n  Win32:\n" + Lines(wine_blocks[i].second) +
                   "  ours:\n" + Lines(our_blocks[i].second));
      }
    }
  }

  // Values stored and read back through the registry module and through the registry calls.
  for (const auto& c : api) {
    const std::string id = "a" + std::to_string(c.id);
    ++checks;
    Value value = c.type == 4 ? Value(static_cast<long long>(c.number)) : Value(c.text);
    std::string ours, wine;
    // Here the key has never been opened, and the question is which status the call returns. In
    // the other branch the key is made first, and the text read back under asked_name is compared.
    if (c.missing_key) {
      ours = std::to_string(
          Regedit::SetValue(c.key, Regedit::HKEY_CURRENT_USER, c.name, value, c.type));
      wine = answers["S" + id];
    } else {
      Regedit::CreateKey(c.key, Regedit::HKEY_CURRENT_USER);
      Regedit::SetValue(c.key, Regedit::HKEY_CURRENT_USER, c.name, value, c.type);
      ours = Regedit::ReadValue(c.key, Regedit::HKEY_CURRENT_USER, c.asked_name);
      wine = answers["A" + id];
    }
    Kept why_kept = Kept::kNone;
    // Both signs are needed: a long name in the path and a Win32 side that has no key at all. A
    // long key that Win32 did make gets no excuse.
    if (ours != wine && !c.missing_key && HasLongKeyName(c.key) &&
        registry[id] == std::vector<std::string>{"!"}) {
      why_kept = Kept::kWineRefusesLongKeyNames;
    }
    // What the store left in the hive, as Win32 keeps it.
    if (!c.missing_key) {
      ++checks;
      // The registry module stores into this default hive, which lies in the folder SetUp named in
      // QUILLORA_HOME.
      platform::RegistryHive* ours_hive = platform::RegistryHive::Default();
      std::vector<std::string> our_lines =
          OurRegistry(*ours_hive, platform::Cp1252ToUtf8(HiveKey(c.key)));
      std::vector<std::string> wine_lines = registry[id];
      std::sort(wine_lines.begin(), wine_lines.end());
      if (our_lines != wine_lines) {
        Kept stored_kept = Kept::kNone;
        if (HasLongKeyName(c.key) && wine_lines == std::vector<std::string>{"!"}) {
          stored_kept = Kept::kWineRefusesLongKeyNames;
        } else if (c.type == 1) {
          // Unlike the .reg check, the zero is added to every text value here, even one whose
          // bytes already end in 00, because the Win32 call adds its own to whatever text it is
          // given: "6100" must match "610000".
          std::vector<std::string> with_zero = our_lines;
          for (auto& line : with_zero) {
            if (line.starts_with("V ") && line.find("\" 1 ") != std::string::npos) {
              line = (line.ends_with(" ~") ? line.substr(0, line.size() - 1) : line) + "00";
            }
          }
          std::sort(with_zero.begin(), with_zero.end());
          if (with_zero == wine_lines) stored_kept = Kept::kNoZeroFromSetValue;
        }
        differ(stored_kept,
               "registry case " + id + ": stored " + Shown(c.name) + " type " +
                   std::to_string(c.type) + " value " +
                   (c.type == 4 ? std::to_string(c.number) : Shown(c.text.substr(0, 80))) + " in " +
                   Shown(c.key) + "\n  Win32:\n" + Lines(wine_lines) + "  ours:\n" +
                   Lines(our_lines));
      }
    }
    // The second judgement on the same case: the answer to the caller, after the stored data
    // above. One case can therefore give two reports.
    if (ours == wine) continue;
    differ(why_kept, std::string("registry case ") + id + ": " +
                         (c.missing_key ? "store into a key never opened" : "store and read back") +
                         " " + Shown(c.name) + " (read as " + Shown(c.asked_name) + ") type " +
                         std::to_string(c.type) + " value " +
                         (c.type == 4 ? std::to_string(c.number) : Shown(c.text.substr(0, 80))) +
                         "\n  Win32: " + Shown(wine) + "\n  ours:  " + Shown(ours));
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string summary = std::to_string(reads.size() + writes.size() + regs.size() + api.size()) +
                        " cases (" + std::to_string(reads.size()) + " read, " +
                        std::to_string(writes.size()) + " write, " + std::to_string(regs.size()) +
                        " .reg, " + std::to_string(api.size()) + " registry calls), " +
                        std::to_string(checks) + " answers compared, " +
                        std::to_string(differences) + " differences; kept on purpose:";
  for (const auto& row : kKeptTable) {
    // A kind that never came up is shown with 0, as the map makes the missing count on first use.
    // A count that suddenly jumps shows that one of the excuses is taking in more cases than
    // before.
    summary += " " + std::string(row.name) + " " + std::to_string(kept[row.kind]) + ";";
  }
  char timing[96];
  std::snprintf(timing, sizeof timing, " %.1f s (%.1f s of it under Wine)", seconds, wine_seconds);
  std::printf("win32 differential suite (seed %u): %s%s\n", seed, summary.c_str(), timing);
  RecordProperty("summary", summary + timing);
  // Fails on the full count, so differences beyond the ten shown for each group are not lost.
  EXPECT_EQ(differences, 0) << summary;
}

}  // namespace
}  // namespace quillora::win32diff

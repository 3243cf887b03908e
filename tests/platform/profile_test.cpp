// Profile files against the documented Windows behaviour of GetPrivateProfileStringA and
// WritePrivateProfileStringA, one table row per documented case.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/code_page.h"
#include "support/files.h"

namespace quillora::platform {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Each test works in a temporary folder of its own, so tests can reuse file names such as
// "read.ini" without meeting each other's leftovers.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("profile_test.");
    fs::create_directories(dir_ / "home");
    // The last argument replaces the value left by the test before, whose folder TearDown has
    // already removed.
    setenv("QUILLORA_HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps CR, LF and NUL bytes as given, and an existing file is emptied first. The
  // stream is closed before the path is returned, so the caller can read the file at once.
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  // Returns the raw bytes, line ends included. A file that can't be opened gives an empty string,
  // so a caller that must tell missing from empty has to check for the file itself.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
};

// Every (section, key) -> value a parsed file answers with, the unnamed section included ("-" for
// a key listed but hidden by a line without "=" of the same name).
std::map<std::pair<std::string, std::string>, std::string> Entries(const ProfileFile& profile) {
  std::map<std::pair<std::string, std::string>, std::string> all;
  std::vector<std::string> sections = profile.Sections();
  // Sections() leaves out the unnamed section, so it is put in front by hand; otherwise a change
  // to keys above the first header would go unnoticed.
  sections.insert(sections.begin(), "");
  for (const auto& section : sections) {
    for (const auto& key : profile.Keys(section)) {
      // Get answers with the first match, so duplicates of a section or key store the same answer
      // again, and the map shows what a reader sees, not what the file holds.
      all[{section, key}] = profile.Get(section, key).value_or("-");
    }
  }
  return all;
}

// The file is a std::string because some cases contain NUL bytes, which would end a plain literal
// early. An expected "" is a key with an empty value, unlike nullopt.
struct ReadCase {
  const char* id;
  std::string file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;  // nullopt: the key is not found
};

const ReadCase kReadCases[] = {
    {"blanks_around_names", "[ Init ]\r\n My Key =  v \r\n", " Init ", " My Key ", "v"},
    {"tabs_trimmed", "[S]\r\nK=\tv\t\r\n", "S", "K", "v"},
    {"names_without_case", "[init]\r\nMYKEY=v\r\n", "INIT", "mykey", "v"},
    // Code-page letters fold as on Windows; Wine folds ASCII letters only.
    {"code_page_letters_fold",
     "[\xDC"
     "ber]\r\n\xC4rger=1\r\n",
     "\xFC"
     "ber",
     "\xE4rger", "1"},
    {"quotes_double", "[S]\r\nK=\"Value\"\r\n", "S", "K", "Value"},
    {"quotes_single", "[S]\r\nK='Value'\r\n", "S", "K", "Value"},
    {"quotes_keep_inside", "[S]\r\nK=\"  padded  \"\r\n", "S", "K", "  padded  "},
    {"quotes_then_comment", "[S]\r\nK=\"Value\" ; comment\r\n", "S", "K", "\"Value\" ; comment"},
    {"quote_open_only", "[S]\r\nK=\"Value\r\n", "S", "K", "\"Value"},
    {"quote_close_only", "[S]\r\nK=Value\"\r\n", "S", "K", "Value\""},
    {"quotes_mismatched", "[S]\r\nK=\"Value'\r\n", "S", "K", "\"Value'"},
    {"quotes_empty_pair", "[S]\r\nK=\"\"\r\n", "S", "K", ""},
    {"quote_alone", "[S]\r\nK=\"\r\n", "S", "K", "\""},
    {"empty_value_is_not_default", "[S]\r\nK=\r\n", "S", "K", ""},
    {"line_without_equals_no_key", "[S]\r\nK\r\n", "S", "K", std::nullopt},
    {"line_without_equals_hides_key", "[S]\r\nK\r\nK=1\r\n", "S", "K", std::nullopt},
    {"blank_key_is_a_line_starting_with_equals", "[S]\r\nA=1\r\n  = blank key\r\n", "S", "",
     "blank key"},
    {"blank_key_missing", "[S]\r\nA=1\r\n", "S", "", std::nullopt},
    {"semicolon_starts_a_key", "[S]\r\n;Key=x\r\n", "S", ";Key", "x"},
    {"semicolon_not_a_comment", "[S]\r\n;Key=x\r\n", "S", "Key", std::nullopt},
    {"hash_starts_a_key", "[S]\r\n#Key=x\r\n", "S", "#Key", "x"},
    {"semicolon_in_value", "[S]\r\nK=a ; b\r\n", "S", "K", "a ; b"},
    {"equals_in_value", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
    {"duplicate_section_first_wins", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nA=2\r\n", "S", "A", "1"},
    {"duplicate_section_hides_keys", "[S]\r\nA=1\r\n[s]\r\nB=2\r\n", "S", "B", std::nullopt},
    {"duplicate_key_first_wins", "[S]\r\nA=1\r\na=2\r\n", "S", "A", "1"},
    {"broken_header_does_not_end_section", "[S]\r\nA=1\r\n[T\r\nB=2\r\n", "S", "B", "2"},
    {"broken_header_names_nothing", "[S]\r\nA=1\r\n[T\r\nB=2\r\n", "T", "B", std::nullopt},
    {"broken_header_with_equals_is_a_key", "[S]\r\n[T=5\r\n", "S", "[T", "5"},
    {"keys_before_any_header_not_in_first", "A=1\r\n[S]\r\nB=2\r\n", "S", "A", std::nullopt},
    {"keys_before_any_header_unnamed", "A=1\r\n[S]\r\nB=2\r\n", "", "A", "1"},
    {"unnamed_asked_with_blanks", "A=1\r\n[S]\r\n", " \t", "A", "1"},
    {"broken_header_first_keys_unnamed", "[T\r\nB=2\r\n[S]\r\n", "", "B", "2"},
    {"empty_header_hidden_by_unnamed", "A=1\r\n[]\r\nB=2\r\n", "", "B", std::nullopt},
    {"text_after_bracket", "[S] ; the start\r\nA=1\r\n", "S", "A", "1"},
    {"blanks_before_bracket", "  \t[S]\r\nA=1\r\n", "S", "A", "1"},
    {"last_bracket_closes", "[a]b] x\r\nA=1\r\n", "a]b", "A", "1"},
    {"lf_only", "[S]\nA=1\nB=2\n", "S", "B", "2"},
    {"cr_only", "[S]\rA=1\rB=2\r", "S", "B", "2"},
    {"mixed_line_ends", "[S]\r\nA=1\nB=2\rC=3", "S", "C", "3"},
    {"no_final_break", "[S]\r\nA=1", "S", "A", "1"},
    {"utf8_bom", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "1"},
    // A file with a byte order mark is UTF-8, handed back in the code page: a letter it lacks
    // as its best fit, "?" where there is none.
    {"utf8_bom_into_code_page",
     "\xEF\xBB\xBF[\xC3\x9C]\r\n\xE2\x82\xAC=\xC3\xBC\xE2\x82\xAC\xC4\x80\r\n", "\xDC", "\x80",
     "\xFC\x80"
     "A"},
    {"best_fit", "\xEF\xBB\xBF[S]\r\nA=\xCE\xA9mega \xD0\x96 \xF0\x9F\x98\x80\r\n", "S", "A",
     "Omega ? ??"},
    // FF FE and FE FF start UTF-16 files of either byte order.
    {"utf16_le", "\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\xE9\0t\0\xE9\0\r\0\n\0"s, "S", "A", "\xE9t\xE9"},
    {"utf16_be", "\xFE\xFF\0[\0S\0]\0\n\0A\0=\x03\xA9\0x"s, "S", "A", "Ox"},
    // The vertical tab, form feed and Ctrl-Z are blanks too.
    {"control_blanks_around_value", "[S]\r\nA=\f1\x1a\r\n", "S", "A", "1"},
    {"control_blanks_around_name", "[\x1aS\v]\r\n\vA\v=1\r\n", "S", "A", "1"},
    {"control_blanks_asked", "[S]\r\nA=1\r\n", "\fS", "A\x1a", "1"},
    {"code_page_bytes_untouched", "[S]\r\nA=\xFC\x80\xFF\x81\r\n", "S", "A", "\xFC\x80\xFF\x81"},
    {"nul_ends_value", "[S]\r\nA=ab\0cd\r\n"s, "S", "A", "ab"},
    {"nul_ends_key_name", "[S]\r\nA\0junk=1\r\n"s, "S", "A", "1"},
    {"missing_section", "[S]\r\nA=1\r\n", "T", "A", std::nullopt},
    {"missing_key", "[S]\r\nA=1\r\n", "S", "B", std::nullopt},
    {"key_of_next_section_not_seen", "[S]\r\n[T]\r\nA=1\r\n", "S", "A", std::nullopt},
    {"empty_file", "", "S", "A", std::nullopt},
};

TEST_F(ProfileTest, ReadsAsWindowsDoes) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.id);
    // The same path is written again for each case, so an answer remembered from the case before
    // would show up as a failure.
    std::string path = Put("read.ini", c.file);
    EXPECT_EQ(ReadProfileString(path, c.section, c.key), c.expected);
    // The parsed form answers the same as the file routine.
    EXPECT_EQ(ProfileFile::Parse(c.file).Get(c.section, c.key), c.expected);
    // The default may stand in only for a key that is not found. For "empty_value_is_not_default"
    // the expected answer is "", not "dflt".
    EXPECT_EQ(GetProfileString(path, c.section, c.key, "dflt"), c.expected.value_or("dflt"));
  }
}

// Without a limit argument 1023 characters come back, an explicit limit such as 5 is taken as the
// number of characters, and npos lifts the limit.
TEST_F(ProfileTest, ValueAndDefaultAreCutToTheBuffer) {
  const std::string long_value(100'000, 'x');
  // K and Q hold the same 100,000 characters, Q between quotes. Equal answers for both show that
  // neither quote takes up room in the result.
  std::string path = Put("long.ini", "[S]\r\nK=" + long_value + "\r\nQ=\"" + long_value + "\"\r\n");
  EXPECT_EQ(ReadProfileString(path, "S", "K"), std::string(1023, 'x'));
  EXPECT_EQ(ReadProfileString(path, "S", "K", 5), "xxxxx");
  EXPECT_EQ(ReadProfileString(path, "S", "K", std::string::npos), long_value);
  // The quotes come off before the cut, as the whole value is quoted.
  EXPECT_EQ(ReadProfileString(path, "S", "Q", std::string::npos), long_value);
  // The default goes through the same cut as a stored value: 2000 characters go in and 1023 come
  // out.
  EXPECT_EQ(GetProfileString(path, "S", "Missing", std::string(2000, 'd')), std::string(1023, 'd'));
  // Trailing blanks of a default are dropped, as Windows does; leading ones stay.
  EXPECT_EQ(GetProfileString(path, "S", "Missing", "  deflt   "), "  deflt");
  // Quotes come off the default as off a value.
  EXPECT_EQ(GetProfileString(path, "S", "Missing", "'dq'"), "dq");
  // A quote without its partner is kept, just as in a stored value.
  EXPECT_EQ(GetProfileString(path, "S", "Missing", "\"open"), "\"open");
  // A missing file is treated like a missing key and gives the default, not an error.
  EXPECT_EQ(GetProfileString(PathOf("absent.ini"), "S", "K", "d"), "d");
}

TEST_F(ProfileTest, ParsedFileListsSectionsAndKeys) {
  // "[Broken" lacks its bracket, so Lost=1 still belongs to the second Init section. That section
  // is hidden by the first one, and so is its key Late.
  ProfileFile profile = ProfileFile::Parse(
      "Orphan=0\r\n[Init]\r\nMessage=Hi\r\nmessage=again\r\nNoValue\r\n=blank\r\n;Note=1\r\n"
      "#Hash=1\r\nNext=Two\r\n[Two]\r\n[ INIT ]\r\nLate=1\r\n[Broken\r\nLost=1\r\n[]\r\nE=1\r\n"
      "[Three] x\r\nK=v");
  // Every header, duplicates included; neither the unnamed section nor "[]".
  EXPECT_EQ(profile.Sections(), (std::vector<std::string>{"Init", "Two", "INIT", "Three"}));
  // Every key of the first section in file order: duplicates, "=" as "", "#" names; lines
  // without "=" and ";" names are left out.
  EXPECT_EQ(profile.Keys("init"),
            (std::vector<std::string>{"Message", "message", "", "#Hash", "Next"}));
  // "[]" doesn't add to the unnamed section: E=1 below it is not listed here.
  EXPECT_EQ(profile.Keys(""), (std::vector<std::string>{"Orphan"}));
  EXPECT_TRUE(profile.Keys(" init").empty());  // the name asked for a list is not trimmed
  // An empty list can mean an empty section as well as a missing one; HasSection tells them apart.
  EXPECT_TRUE(profile.Keys("Two").empty());
  // Here the name is trimmed, unlike in Keys, so " two " is found.
  EXPECT_TRUE(profile.HasSection(" two "));
  EXPECT_FALSE(profile.HasSection("Broken"));
  EXPECT_EQ(profile.Get("Three", "K"), "v");
  // Late stands under the second Init header, and a look-up doesn't go on past the first section
  // of that name.
  EXPECT_EQ(profile.Get("Init", "Late"), std::nullopt);
  // Names that start with ";" are left out of the key list but can still be read when asked for by
  // name.
  EXPECT_EQ(profile.Get(" Init ", ";Note"), "1");
  EXPECT_EQ(profile.Get("", "Orphan"), "0");

  std::string path = Put("list.ini", "[A]\nX=1\n[B]\nY=2\n[a]\nZ=3\n");
  // The list keeps both "A" and "a", each as spelt in the file, although a look-up reaches just
  // the first.
  EXPECT_EQ(ProfileSections(path), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(ProfileKeys(path, "A"), (std::vector<std::string>{"X"}));
  // Load reports a missing file as no value, while the list routine answers with an empty list, so
  // a caller who needs the difference has to use Load.
  EXPECT_FALSE(ProfileFile::Load(PathOf("absent.ini")).has_value());
  EXPECT_TRUE(ProfileSections(PathOf("absent.ini")).empty());
}

// Both optionals carry a meaning of their own: no file is different from an empty file, and no
// value deletes the key, while "" writes an empty one.
struct WriteCase {
  const char* id;
  std::optional<std::string> file;  // nullopt: the file does not exist
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt deletes the key
  std::string expected;              // the file's bytes afterwards
};

// A new key goes below the last line of its section that isn't blank, so the blank lines before
// the next header stay where they are. New lines take the line end used most in the file:
// "dominant_line_end" has three LF and one CRLF, so N=4 ends in LF. A file without a line end gets
// CRLF.
const WriteCase kWriteCases[] = {
    {"new_key_after_last_key", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "Z", "3",
     "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n"},
    {"new_key_after_text_line", "[A]\r\nX=1\r\nnote\r\n\r\n", "A", "Z", "3",
     "[A]\r\nX=1\r\nnote\r\nZ=3\r\n\r\n"},
    {"new_key_in_empty_section", "[A]\r\n[B]\r\n", "A", "Z", "3", "[A]\r\nZ=3\r\n[B]\r\n"},
    {"new_section_at_end", "[A]\r\nX=1\r\n", "B", "Y", "2", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
    {"new_section_after_blank_line", "[A]\r\nX=1\r\n\r\n", "B", "Y", "2",
     "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
    {"missing_file_created_crlf", std::nullopt, "Init", "Key", "v", "[Init]\r\nKey=v\r\n"},
    {"empty_file", "", "Init", "Key", "v", "[Init]\r\nKey=v\r\n"},
    {"existing_spelling_kept", "[Init]\r\nMyKey=old\r\n", "INIT", "MYKEY", "new",
     "[Init]\r\nMyKey=new\r\n"},
    {"names_trimmed", std::nullopt, " Init ", " My Key ", "v", "[Init]\r\nMy Key=v\r\n"},
    {"leading_blanks_dropped_trailing_kept", std::nullopt, "S", "K", "  v  ", "[S]\r\nK=v  \r\n"},
    {"value_written_as_given", std::nullopt, "S", "K", "\"quoted\" ; x",
     "[S]\r\nK=\"quoted\" ; x\r\n"},
    {"empty_value", "[S]\r\nK=old\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
    {"nul_ends_value", std::nullopt, "S", "K", "ab\0cd"s, "[S]\r\nK=ab\r\n"},
    {"delete_key", "[S]\r\nA=1\r\nB=2\r\nC=3\r\n", "S", "b", std::nullopt, "[S]\r\nA=1\r\nC=3\r\n"},
    {"delete_first_of_duplicates", "[S]\r\nA=1\r\nA=2\r\n", "S", "A", std::nullopt,
     "[S]\r\nA=2\r\n"},
    {"delete_missing_key", "[S]\r\nA=1\r\n", "S", "B", std::nullopt, "[S]\r\nA=1\r\n"},
    {"delete_in_missing_file", std::nullopt, "S", "B", std::nullopt, ""},
    {"first_duplicate_section", "[S]\r\nA=1\r\n[S]\r\nA=2\r\n", "s", "A", "9",
     "[S]\r\nA=9\r\n[S]\r\nA=2\r\n"},
    {"first_duplicate_key", "[S]\r\nA=1\r\nA=2\r\n", "S", "A", "9", "[S]\r\nA=9\r\nA=2\r\n"},
    {"key_outside_sections_untouched", "K=1\r\n[A]\r\n", "A", "K", "2", "K=1\r\n[A]\r\nK=2\r\n"},
    {"broken_header_does_not_end_section", "[A]\r\nX=1\r\n[B\r\nY=2\r\n\r\n", "A", "Z", "3",
     "[A]\r\nX=1\r\n[B\r\nY=2\r\nZ=3\r\n\r\n"},
    {"unnamed_section_top", "[A]\r\nX=1\r\n", "", "K", "1", "K=1\r\n[A]\r\nX=1\r\n"},
    {"unnamed_section_after_its_keys", "\xEF\xBB\xBFJ=0\r\n\r\n[A]\r\n", " ", "K", "1",
     "\xEF\xBB\xBFJ=0\r\nK=1\r\n\r\n[A]\r\n"},
    {"unnamed_section_in_empty_file", std::nullopt, "", "K", "1", "K=1\r\n"},
    {"blank_key", "[A]\r\n = x\r\n", "A", "", "y", "[A]\r\n = y\r\n"},
    {"blank_key_new", "[A]\r\n", "A", " ", "y", "[A]\r\n=y\r\n"},
    {"line_without_equals_becomes_the_key", "[A]\r\n  K  \r\nK=1\r\n", "A", "k", "v",
     "[A]\r\n  K=v\r\nK=1\r\n"},
    {"delete_does_not_trim_the_key", "[S]\r\n x.y\t=1\r\n", "S", " x.y\t", std::nullopt,
     "[S]\r\n x.y\t=1\r\n"},
    {"delete_does_not_trim_the_section", "[S]\r\nA=1\r\n", " S", "A", std::nullopt,
     "[S]\r\nA=1\r\n"},
    {"delete_goes_on_to_a_duplicate_section", "[S]\r\nA=1\r\n[s]\r\nB=2\r\n", "S", "b",
     std::nullopt, "[S]\r\nA=1\r\n[s]\r\n"},
    {"delete_a_line_without_equals", "[S]\r\nA\r\nA=1\r\n", "S", "A", std::nullopt,
     "[S]\r\nA=1\r\n"},
    {"delete_in_unnamed_section", "A=1\r\n[S]\r\nA=2\r\n", "", "a", std::nullopt, "[S]\r\nA=2\r\n"},
    {"lf_file_stays_lf", "[A]\nX=1\n", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
    {"cr_file_stays_cr", "[A]\rX=1\r", "B", "Y", "2", "[A]\rX=1\r\r[B]\rY=2\r"},
    {"dominant_line_end", "[A]\nX=1\nY=2\r\nZ=3\n", "A", "N", "4", "[A]\nX=1\nY=2\r\nZ=3\nN=4\n"},
    {"no_final_break_key", "[A]\nX=1", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
    {"no_final_break_header", "[A]", "A", "Y", "2", "[A]\r\nY=2\r\n"},
    {"no_final_break_section", "[A]\nX=1", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
    {"utf8_bom_kept", "\xEF\xBB\xBF[A]\r\nX=1\r\n", "A", "X", "2", "\xEF\xBB\xBF[A]\r\nX=2\r\n"},
    // Into a UTF-8 file a write goes in UTF-8, and finds a name however it is spelt there.
    {"utf8_bom_written_in_utf8", "\xEF\xBB\xBF[\xC3\x9C]\r\n\xE2\x82\xAC=1\r\n", "\xDC", "\x80",
     "\xFC", "\xEF\xBB\xBF[\xC3\x9C]\r\n\xE2\x82\xAC=\xC3\xBC\r\n"},
    {"utf8_bom_new_section_in_utf8", "\xEF\xBB\xBF[A]\r\n", "\xC4", "\xE4", "\x80",
     "\xEF\xBB\xBF[A]\r\n\r\n[\xC3\x84]\r\n\xC3\xA4=\xE2\x82\xAC\r\n"},
    {"utf8_bom_delete", "\xEF\xBB\xBF[A]\r\n\xC3\xBC=1\r\nB=2\r\n", "A", "\xFC", std::nullopt,
     "\xEF\xBB\xBF[A]\r\nB=2\r\n"},
    {"code_page_bytes_untouched", "[\xC4]\r\nX=\xFC\r\n", "\xE4", "X", "\x80\xFF",
     "[\xC4]\r\nX=\x80\xFF\r\n"},
    // Win32 rewrites the whole file (comments and blank lines dropped, "A = 1" as "A=1", CRLF
    // everywhere); ours keeps every untouched byte and the changed line's layout, so that a
    // script's author finds the file as written. Keys and values read back the same.
    {"differs_from_win32_lines_kept", "; settings\n\n[A]\r\n  X = 1 \r\n\n[B]\nY=2\n", "A", "X",
     "9", "; settings\n\n[A]\r\n  X = 9\r\n\n[B]\nY=2\n"},
};

TEST_F(ProfileTest, WritesAsWindowsDoes) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.id);
    std::string path = PathOf("write.ini");
    // The file of the case before has to go first, because a case without a file expects to start
    // with none.
    fs::remove(path);
    if (c.file) Put("write.ini", *c.file);
    // The view points into the table's own string, which outlives the call. It stays empty for a
    // deletion, which is how the routine is told to delete.
    std::optional<std::string_view> value;
    if (c.value) value = *c.value;
    // Deleting something that isn't there counts as success, so the cases that change nothing
    // expect true as well.
    ASSERT_TRUE(WriteProfileString(path, c.section, c.key, value));
    EXPECT_EQ(Bytes(path), c.expected);
    // Bytes gives "" for a missing file too, so this extra check is needed to show that a deletion
    // didn't create an empty one.
    if (!c.file && !c.value) {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// Compares names without case for ASCII letters, which is enough for the names in the table of
// writes below. The sizes are compared first because std::equal reads as many characters of b as a
// has. The casts are needed because tolower is undefined for negative values, which bytes above
// 127 can be.
bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

TEST_F(ProfileTest, WriteChangesOnlyTheKeyWritten) {
  // Each write into a tricky file leaves every other key reading as before.
  const std::string fixtures[] = {
      "Orphan=1\r\n[A]\r\nX=1\r\n[A\r\nY=2\r\n[B] junk\r\nZ=\"q\"\r\n[a]\r\nX=dup\r\n",
      "\xEF\xBB\xBF[A]\rX=1\r\r[B]\nY=2",
      "[A]\n;X=comment\n#Y=hash\nplain text\n\n\n",
      "[S]\r\nK=ab\0cd\r\nL=2"s,
  };
  // What is read back can differ from what was written: blanks around " w " are dropped and the
  // quotes of "\"z\"" come off. The section and key names also reach existing entries in other
  // case, as "a" finds "[A]".
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* reads_back;
  } writes[] = {{"A", "X", "new", "new"}, {"a", "W", " w ", "w"}, {"B", "Z", "\"z\"", "z"},
                {"C", "N", "n", "n"},     {"S", "K", "", ""},     {"A", ";X", "c", "c"}};
  // Numbers the 24 combinations of four files and six writes, so that a failure message names the
  // one that broke.
  int n = 0;
  for (const std::string& fixture : fixtures) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::to_string(n++) + " " + w.section + "/" + w.key);
      // Each write starts from the untouched fixture again, so one write can't hide or repair what
      // another did.
      std::string path = Put("rw.ini", fixture);
      auto before = Entries(ProfileFile::Parse(fixture));
      ASSERT_TRUE(WriteProfileString(path, w.section, w.key, std::string_view(w.value)));
      // Parsed from the bytes on disk, not from memory, so the check covers what was really
      // stored.
      ProfileFile profile = ProfileFile::Parse(Bytes(path));
      EXPECT_EQ(profile.Get(w.section, w.key), w.reads_back);
      auto after = Entries(profile);
      // Matches an entry by section and key without case, because the file keeps its own spelling:
      // a write to "a" lands under "[A]".
      auto written = [&](const auto& entry) {
        return SameAscii(entry.first.first, w.section) && SameAscii(entry.first.second, w.key);
      };
      // The written key is taken out of both maps, as it may be new, changed or the same. What
      // remains must be equal; a new section such as C holds just the written key and so leaves
      // nothing behind.
      std::erase_if(before, written);
      std::erase_if(after, written);
      EXPECT_EQ(before, after);
    }
  }
}

// A write into a UTF-16 file stays UTF-16, of the file's byte order, and goes where the key
// belongs: every key the file had still reads back, and its untouched lines keep their bytes.
TEST_F(ProfileTest, AWriteIntoAUtf16FileStaysUtf16InPlace) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string text = "[S]\r\nA=\xC3\xA9t\xC3\xA9\r\nB=\xCE\xA9\r\n[T]\r\nC=3\r\n";
    const std::string mark = big ? "\xFE\xFF" : "\xFF\xFE";
    const std::string path = Put("wide.ini", mark + Utf8ToUtf16(text, big));
    ASSERT_TRUE(WriteProfileString(path, "S", "New", "\xFC"));
    ASSERT_TRUE(WriteProfileString(path, "T", "C", "three"));
    ASSERT_TRUE(WriteProfileString(path, "S", "B", std::nullopt));
    const std::string expected = "[S]\r\nA=\xC3\xA9t\xC3\xA9\r\nNew=\xC3\xBC\r\n[T]\r\nC=three\r\n";
    EXPECT_EQ(Bytes(path), mark + Utf8ToUtf16(expected, big));
    EXPECT_EQ(GetProfileString(path, "S", "A", "-"), "\xE9t\xE9");
    EXPECT_EQ(GetProfileString(path, "S", "New", "-"), "\xFC");
    EXPECT_EQ(GetProfileString(path, "T", "C", "-"), "three");
    EXPECT_EQ(ProfileKeys(path, "S"), (std::vector<std::string>{"A", "New"}));
  }
}

// The time stamp serves as the witness: comparing bytes alone couldn't tell a skipped write from
// one that stored the same contents again.
TEST_F(ProfileTest, SameValueDoesNotRewriteTheFile) {
  std::string path = Put("same.ini", "[S]\r\nK = v\r\nQ=\"q\"\r\n");
  // A day in the past is far enough that a rewrite would show even where the file system keeps
  // coarse times.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(path, old_time);
  // Leading blanks of a value are dropped before it is stored, so "  v" equals the stored "v" and
  // there is nothing to write.
  EXPECT_TRUE(WriteProfileString(path, "s", "k", std::string_view("  v")));
  // The comparison has to be with the text as it stands in the file, quotes included, not with the
  // q that a read would return.
  EXPECT_TRUE(WriteProfileString(path, "S", "Q", std::string_view("\"q\"")));
  EXPECT_TRUE(WriteProfileString(path, "S", "Missing", std::nullopt));
  EXPECT_TRUE(DeleteProfileSection(path, "Missing"));
  // One check covers all four calls above, since a rewrite by any of them would have moved the
  // time.
  EXPECT_EQ(fs::last_write_time(path), old_time);
  // A trailing blank makes it another value, as on Windows.
  EXPECT_TRUE(WriteProfileString(path, "S", "K", std::string_view("v ")));
  // The changed line keeps the blanks around "=", and the new value's own trailing blank is
  // stored.
  EXPECT_EQ(Bytes(path), "[S]\r\nK = v \r\nQ=\"q\"\r\n");
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileAlone) {
  const std::string original = "[S]\r\nK=1\r\n";
  std::string path = Put("refuse.ini", original);
  // A refused name is one that would read back as something else. Key "A=B" with value v would
  // give the line "A=B=v", which reads as key A with value "B=v".
  const struct {
    const char* id;
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      // A line break would add lines of the caller's choosing (a new step in a script file).
      {"break_in_value", "S", "K", "x\r\n[Init]\r\nCommand=rm"},
      {"break_in_key", "S", "K\nX", "v"},
      {"break_in_section", "S\r\n[T", "K", "v"},
      {"equals_in_key", "S", "A=B", "v"},
      {"bracket_starts_key", "S", "[K", "v"},
      // At the top of the file it would read as a UTF-8 byte order mark.
      {"top_key_like_a_byte_order_mark", "", "\xEF\xBB\xBFK", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(WriteProfileString(path, c.section, c.key, std::string_view(c.value)));
    // Comparing the whole file shows that a refusal comes before anything is stored. It also lets
    // the next case start from the same contents.
    EXPECT_EQ(Bytes(path), original);
  }
  // A missing folder is not created, as on Windows.
  std::string nested = PathOf("no/such/folder/x.ini");
  EXPECT_FALSE(WriteProfileString(nested, "S", "K", std::string_view("v")));
  // Looks at the topmost missing folder, so a path created only in part would be noticed too.
  EXPECT_FALSE(fs::exists(PathOf("no")));
}

// Works down one file step by step, and each call depends on what the one before left, so the
// order of the calls matters.
TEST_F(ProfileTest, DeletesTheFirstSection) {
  std::string path =
      Put("del.ini", "O=0\r\n[A]\r\nX=1\r\n[broken\r\nW=1\r\n\r\n[B]\r\nY=2\r\n[a]\r\nX=2\r\n");
  // The name is taken as given, not trimmed.
  EXPECT_TRUE(DeleteProfileSection(path, " a "));
  // The call reported success without finding a section named " a ", and the first section is
  // still in place.
  EXPECT_EQ(ReadProfileString(path, "A", "X"), "1");
  // A header without "]" does not end the section.
  EXPECT_TRUE(DeleteProfileSection(path, "a"));
  // The removed part runs from "[A]" up to "[B]", so "[broken", W=1 and the blank line go with it.
  // The keys above the first header and the second section of the same name stay.
  EXPECT_EQ(Bytes(path), "O=0\r\n[B]\r\nY=2\r\n[a]\r\nX=2\r\n");
  // The duplicate that was hidden now answers.
  EXPECT_EQ(ReadProfileString(path, "A", "X"), "2");
  // The second deletion reaches the section that was the duplicate before, as it is now the first
  // of its name.
  EXPECT_TRUE(DeleteProfileSection(path, "A"));
  EXPECT_EQ(Bytes(path), "O=0\r\n[B]\r\nY=2\r\n");
  // Section "" is the keys before the first header.
  EXPECT_TRUE(DeleteProfileSection(path, ""));
  EXPECT_EQ(Bytes(path), "[B]\r\nY=2\r\n");
}

// Checks agreement more than particular answers: for arbitrary bytes the file routine and the
// parsed form must give the same results, and a write must leave the rest readable as it was.
TEST_F(ProfileTest, JunkNeverCrashesAndWritesStillWork) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20240229);
  std::string junk;
  for (int i = 0; i < 200'000; ++i) {
    // Mostly bytes that matter to the scanner, among arbitrary ones.
    static const char kSpecial[] = "[]=\r\n\t \"';#\0";
    // About two bytes in three come from the special set. The size of the array counts the
    // literal's closing NUL as well as the one written out, so NUL is drawn twice as often as each
    // other special byte.
    junk.push_back(random() % 3 ? kSpecial[random() % (sizeof kSpecial)]
                                : static_cast<char>(random() % 256));
  }
  // Adds two very long lines: one of opening brackets that never closes, and one of equals signs,
  // which is a key with a blank name and a value of 99,999 characters.
  junk += std::string(100'000, '[') + "\n" + std::string(100'000, '=') + "\n";
  std::string path = Put("junk.ini", junk);
  ProfileFile profile = ProfileFile::Parse(junk);
  std::vector<std::string> sections = profile.Sections();
  sections.insert(sections.begin(), "");
  for (const auto& section : sections) {
    for (const auto& key : profile.Keys(section)) {
      // The limit is lifted because the parsed form doesn't cut its values; with the usual 1023 a
      // long value would differ for no good reason.
      ASSERT_EQ(ReadProfileString(path, section, key, std::string::npos),
                profile.Get(section, key));
    }
  }
  ASSERT_TRUE(WriteProfileString(path, "Quillora", "Key", std::string_view("value")));
  EXPECT_EQ(ReadProfileString(path, "Quillora", "Key"), "value");
  // Everything the junk held before still reads the same.
  auto before = Entries(profile);
  // The first map comes from the junk as parsed before the write, the second from the file
  // afterwards, so the new key is the one difference to take out before comparing.
  auto after = Entries(ProfileFile::Parse(Bytes(path)));
  after.erase({"Quillora", "Key"});
  EXPECT_EQ(before, after);
}

TEST_F(ProfileTest, WindowsPathsReachTheFile) {
  // Drive C: is the home folder; names are found without regard to case.
  const char* saved = getenv("HOME");
  // The text is copied at once because the pointer from getenv may no longer be valid after the
  // setenv below.
  const std::string saved_home = saved ? saved : "";
  setenv("HOME", (dir_ / "home").c_str(), 1);
  // The folder has to be there beforehand, since a write creates a missing file but not a missing
  // folder.
  fs::create_directories(dir_ / "home" / "Scripts");
  EXPECT_TRUE(WriteProfileString("C:\\SCRIPTS\\Test.ini", "S", "K", std::string_view("v")));
  // Must find the Test.ini made by the line above. If the case were taken literally, a second file
  // would appear and the one checked next would lack L.
  EXPECT_TRUE(WriteProfileString("c:\\scripts\\TEST.INI", "S", "L", std::string_view("w")));
  // Read through the host path with its exact spelling, which shows that the first write used the
  // existing "Scripts" folder and named the file as it was given.
  EXPECT_EQ(Bytes((dir_ / "home" / "Scripts" / "Test.ini").string()), "[S]\r\nK=v\r\nL=w\r\n");
  EXPECT_EQ(ReadProfileString("C:\\Scripts\\test.ini", "s", "l"), "w");
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quillora::platform

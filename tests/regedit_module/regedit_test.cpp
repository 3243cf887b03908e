// The Regedit module: the byte layouts it stores, what it reads back, and its status codes.
#include "regedit_module/regedit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/code_page.h"
#include "platform/registry_hive.h"
#include "platform/settings.h"
#include "support/files.h"

namespace quillora::Regedit {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegValue;
using platform::RootKey;

constexpr std::string_view kKey = "Software\\Quillora\\Test";

void RegStatusCheck(platform::RegStatus status, bool accepted) {
  EXPECT_EQ(status, accepted ? platform::kErrorSuccess : platform::kErrorInvalidParameter);
}

class RegeditModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("regedit_test.");
    setenv("QUILLORA_HOME", dir_.c_str(), 1);
    ASSERT_NE(Hive(), nullptr);
    CreateKey(kKey, HKEY_CURRENT_USER);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static RegistryHive* Hive() { return RegistryHive::Default(); }
  static std::optional<RegValue> Stored(std::string_view name) {
    return Hive()->GetValue(RootKey::kCurrentUser, kKey, name);
  }
  static void Put(std::string_view name, std::uint32_t type, std::string data) {
    ASSERT_EQ(Hive()->SetValue(RootKey::kCurrentUser, kKey, {std::string(name), type, data}), 0);
  }

  fs::path dir_;
};

std::string Dword(std::uint32_t bits) {
  return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
          static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
}

TEST_F(RegeditModuleTest, StoresTheExactBytes) {
  const struct {
    const char* id;
    std::uint32_t type;
    Value value;
    std::optional<std::string> bytes;  // nullopt: nothing stored
  } cases[] = {
      {"text_without_terminating_zero", REG_SZ, Value("C:\\Quillora"), "C:\\Quillora"},
      // Text comes in the code page and is stored in Unicode, as the ANSI call converts it.
      {"text_code_page_letters_in_unicode", REG_SZ, Value("\xFC\x80"), "\xC3\xBC\xE2\x82\xAC"},
      {"text_of_a_number", REG_SZ, Value(12), "12"},
      {"text_of_a_boolean", REG_SZ, Value(true), "True"},
      {"empty_text", REG_SZ, Value(), ""},
      // The file-type flags 00 00 01 00 are written as a four-character text.
      {"binary_one_byte_per_character", REG_BINARY, Value("\0\0\x01\0"s), "\0\0\x01\0"s},
      {"number_from_text", REG_DWORD, Value("12"), Dword(12)},
      {"number_negative", REG_DWORD, Value(-7), Dword(static_cast<std::uint32_t>(-7))},
      {"number_true_is_minus_one", REG_DWORD, Value(true), Dword(0xFFFFFFFF)},
      {"number_rounds_half_to_even_down", REG_DWORD, Value(2.5), Dword(2)},
      {"number_rounds_half_to_even_up", REG_DWORD, Value(3.5), Dword(4)},
      {"number_of_empty", REG_DWORD, Value(), Dword(0)},
      {"number_largest", REG_DWORD, Value(2147483647.0), Dword(0x7FFFFFFF)},
      {"number_smallest", REG_DWORD, Value(-2147483648.0), Dword(0x80000000)},
      {"expandable_text_not_written", REG_EXPAND_SZ, Value("x"), std::nullopt},
      {"multi_text_not_written", 7, Value("x"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(Hive()->DeleteValue(RootKey::kCurrentUser, kKey, "V"));
    EXPECT_EQ(SetValue(kKey, HKEY_CURRENT_USER, "V", c.value, c.type), 0);
    auto stored = Stored("V");
    ASSERT_EQ(stored.has_value(), c.bytes.has_value());
    if (stored) {
      EXPECT_EQ(stored->type, c.type);
      EXPECT_EQ(stored->data, *c.bytes);
    }
  }
}

// The module's callers speak the code page and the hive Unicode: names and texts are converted
// both ways, names match without regard to case in the code page, and a code-page name is never
// taken for the UTF-8 its bytes may look like.
TEST_F(RegeditModuleTest, CodePageTextMeetsTheUnicodeHive) {
  ASSERT_EQ(SetValue(kKey, HKEY_CURRENT_USER, "\xC4rger", Value("f\xFCr"), REG_SZ), 0);
  EXPECT_EQ(Stored("\xC3\x84rger")->data, "f\xC3\xBCr");
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "\xE4RGER"), "f\xFCr");
  // Text stored in Unicode from elsewhere (a .reg import) reads back in the code page, a letter
  // it lacks as its best fit.
  Put("v", REG_SZ, "f\xC3\xBCr \xCE\xA9\0"s);
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "v"), "f\xFCr O");
  // "\xC3\x80" and "\xC3\xA0" are two names in the code page, one letter each in UTF-8.
  ASSERT_EQ(SetValue(kKey, HKEY_CURRENT_USER, "\xC3\x80rger", Value("one"), REG_SZ), 0);
  ASSERT_EQ(SetValue(kKey, HKEY_CURRENT_USER, "\xC3\xA0rger", Value("two"), REG_SZ), 0);
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "\xC3\x80rger"), "one");
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "\xC3\xA0rger"), "two");
  // A text an earlier version stored in the code page reads as it did.
  Put("old", REG_SZ, "f\xFCr");
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "old"), "f\xFCr");
}

// Empty names in a key path are skipped as Windows skips them; a path that starts with "\"
// names no key.
TEST_F(RegeditModuleTest, KeyPathsAreTakenAsWindowsTakesThem) {
  CreateKey("Software\\\\Quillora\\Empty\\\\B\\", HKEY_CURRENT_USER);
  EXPECT_TRUE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Quillora\\Empty\\B"));
  EXPECT_EQ(SetValue("Software\\Quillora\\Empty\\\\B", HKEY_CURRENT_USER, "v", Value("x"), REG_SZ),
            0);
  EXPECT_EQ(ReadValue("Software\\Quillora\\Empty\\B", HKEY_CURRENT_USER, "v"), "x");
  CreateKey("\\Software\\Quillora\\Leading", HKEY_CURRENT_USER);
  EXPECT_FALSE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Quillora\\Leading"));
  EXPECT_EQ(SetValue("\\Software\\Quillora\\Test", HKEY_CURRENT_USER, "v", Value("x"), REG_SZ),
            platform::kErrorInvalidHandle);
}

TEST_F(RegeditModuleTest, NumberOutOfRangeIsRefused) {
  Put("V", REG_DWORD, Dword(5));
  EXPECT_NE(SetValue(kKey, HKEY_CURRENT_USER, "V", Value(3e9), REG_DWORD), 0);
  EXPECT_NE(SetValue(kKey, HKEY_CURRENT_USER, "V", Value("-2147483649"), REG_DWORD), 0);
  EXPECT_EQ(Stored("V")->data, Dword(5));
}

TEST_F(RegeditModuleTest, MissingKeyIsNeitherWrittenNorCreated) {
  EXPECT_EQ(
      SetValue("Software\\Quillora\\Absent\\Deeper", HKEY_CURRENT_USER, "V", Value("x"), REG_SZ),
      platform::kErrorInvalidHandle);
  EXPECT_NE(SetValue("Software\\Quillora\\Absent", HKEY_CURRENT_USER, "V", Value(1), REG_DWORD), 0);
  // Even a type that writes nothing reports the missing key.
  EXPECT_NE(SetValue("Software\\Quillora\\Absent", HKEY_CURRENT_USER, "V", Value(1), 2), 0);
  EXPECT_FALSE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Quillora\\Absent"));
  EXPECT_EQ(ReadValue("Software\\Quillora\\Absent", HKEY_CURRENT_USER, "V"), "");
  EXPECT_FALSE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Quillora\\Absent"));
  // An unknown root is an unopened handle too.
  EXPECT_EQ(SetValue(kKey, 0x80000009, "V", Value("x"), REG_SZ), platform::kErrorInvalidHandle);
  EXPECT_FALSE(OpenKey(kKey, 0x12345).open);
}

TEST_F(RegeditModuleTest, CreateKeyMakesParentsAndKeepsWhatExists) {
  Put("Keep", REG_SZ, "yes");
  CreateKey("Software\\Quillora\\Test\\A\\B", HKEY_CURRENT_USER);
  EXPECT_TRUE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Quillora\\Test\\A"));
  EXPECT_TRUE(OpenKey("software\\quillora\\test\\a\\b", HKEY_CURRENT_USER).open);
  CreateKey(kKey, HKEY_CURRENT_USER);
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "Keep"), "yes");
  CreateKey("Software\\Classes\\.qls", HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(Hive()->KeyExists(RootKey::kLocalMachine, "Software\\Classes\\.qls"));
  EXPECT_FALSE(Hive()->KeyExists(RootKey::kCurrentUser, "Software\\Classes\\.qls"));
}

TEST_F(RegeditModuleTest, ReadsValuesAsText) {
  const struct {
    const char* id;
    std::uint32_t type;
    std::string data;
    std::string expected;
  } cases[] = {
      {"text_as_stored_by_us", REG_SZ, "abc", "abc"},
      {"text_with_terminating_zero", REG_SZ, "abc\0"s, "abc"},
      {"only_the_last_zero_dropped", REG_SZ, "a\0b\0\0"s, "a\0b\0"s},
      {"empty_text", REG_SZ, "", ""},
      {"just_a_zero", REG_SZ, "\0"s, ""},
      {"number", REG_DWORD, Dword(42), "42"},
      {"number_negative", REG_DWORD, Dword(static_cast<std::uint32_t>(-123456)), "-123456"},
      {"number_all_bits", REG_DWORD, Dword(0xFFFFFFFF), "-1"},
      {"number_largest", REG_DWORD, Dword(0x7FFFFFFF), "2147483647"},
      {"number_too_long", REG_DWORD, Dword(1) + Dword(2), ""},
      {"binary", REG_BINARY, "abc", ""},
      {"expandable_text", REG_EXPAND_SZ, "%TEMP%\0"s, ""},
      {"multi_text", 7, "a\0b\0\0"s, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Put("V", c.type, c.data);
    EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "V"), c.expected);
  }
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, "Missing"), "");
  // "" is the key's default value; names match without regard to case.
  Put("", REG_SZ, "default\0"s);
  EXPECT_EQ(ReadValue(kKey, HKEY_CURRENT_USER, ""), "default");
  Put("V", REG_SZ, "abc");
  EXPECT_EQ(ReadValue("SOFTWARE\\quillora\\TEST", HKEY_CURRENT_USER, "v"), "abc");
}

TEST_F(RegeditModuleTest, FetchValueStatusAndOutput) {
  KeyHandle key = OpenKey(kKey, HKEY_CURRENT_USER);
  ASSERT_TRUE(key.open);
  Put("Text", REG_SZ, "hello\0"s);
  Put("Number", REG_DWORD, Dword(7));
  Put("Binary", REG_BINARY, "\x01\x02");

  Value value("kept");
  EXPECT_EQ(FetchValue(key, "Missing", value), -1);
  EXPECT_EQ(value.ToText(), "kept");
  EXPECT_EQ(FetchValue(key, "Binary", value), -1);
  EXPECT_EQ(value.ToText(), "kept");
  EXPECT_EQ(FetchValue(KeyHandle{}, "Text", value), -1);
  EXPECT_EQ(value.ToText(), "kept");

  EXPECT_EQ(FetchValue(key, "Text", value), 0);
  EXPECT_TRUE(value.IsText());
  EXPECT_EQ(value.ToText(), "hello");
  EXPECT_EQ(FetchValue(key, "Number", value), 0);
  EXPECT_TRUE(value.IsNumber());
  EXPECT_EQ(value.ToNumber(), 7);

  // What StoreValue writes, FetchValue gives back.
  EXPECT_EQ(StoreValue(key, "Round", REG_SZ, Value("trip")), 0);
  EXPECT_EQ(FetchValue(key, "Round", value), 0);
  EXPECT_EQ(value.ToText(), "trip");
  EXPECT_EQ(StoreValue(KeyHandle{}, "Round", REG_SZ, Value("x")), platform::kErrorInvalidHandle);
}

// Before, the registry's limits were held only by the .reg parser: a script, the settings store
// or the module could store names and values that no registry takes.
TEST_F(RegeditModuleTest, EveryWritePathHoldsTheRegistrysLimits) {
  auto deep = [](size_t levels) {
    std::string key = "K";
    for (size_t i = 1; i < levels; ++i) key += "\\K";
    return key;
  };
  const std::string e_acute = "\xC3\xA9";       // one character
  const std::string clef = "\xF0\x9D\x84\x9E";  // beyond the BMP: two characters, as Windows counts
  auto repeat = [](const std::string& text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
  };
  const size_t mb = size_t{1} << 20;
  struct Row {
    const char* id;
    std::string key;  // below Software\Limits
    std::string name;
    size_t bytes;  // of the value's data
    bool accepted;
  } rows[] = {
      {"key name of 255 characters", std::string(254, 'k') + e_acute, "v", 1, true},
      {"key name of 256 characters", std::string(256, 'k'), "v", 1, false},
      {"key name of 255 counted in UTF-16", repeat(clef, 127) + "k", "v", 1, true},
      {"key name of 256 counted in UTF-16", repeat(clef, 128), "v", 1, false},
      {"key 512 levels below its root", deep(510), "v", 1, true},
      {"key 513 levels below its root", deep(511), "v", 1, false},
      {"value name of 16,383 characters", "K", std::string(16382, 'v') + e_acute, 1, true},
      {"value name of 16,384 characters", "K", std::string(16384, 'v'), 1, false},
      {"value name of 16,384 counted in UTF-16", "K", std::string(16382, 'v') + clef, 1, false},
      {"value of 1 MB", "K", "v", mb, true},
      {"value of 1 MB and a byte", "K", "v", mb + 1, false},
  };
  const RootKey cu = RootKey::kCurrentUser;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string key = "Software\\Limits\\" + row.key;
    const std::string data(row.bytes, 'd');
    auto nothing_written = [&] {
      EXPECT_FALSE(Hive()->KeyExists(cu, "Software\\Limits\\K")) << "key created";
      EXPECT_TRUE(Hive()->SubKeys(cu, "Software\\Limits").empty());
    };
    ASSERT_TRUE(Hive()->CreateKey(cu, "Software\\Limits"));

    // The hive itself, creating the key.
    RegStatusCheck(Hive()->SetValueCreating(cu, key, {row.name, REG_BINARY, data}), row.accepted);
    if (!row.accepted) {
      nothing_written();
      EXPECT_FALSE(Hive()->LastError().empty());
    }
    Hive()->DeleteKey(cu, "Software\\Limits\\K");

    // The module a script's registry functions go through: the key, then the value, named in
    // the code page (a letter beyond the plane has no code-page form: those rows leave it out).
    const std::string ansi_key = platform::Utf8ToCp1252(key);
    const std::string ansi_name = platform::Utf8ToCp1252(row.name);
    const bool in_code_page =
        platform::Cp1252ToUtf8(ansi_key) == key && platform::Cp1252ToUtf8(ansi_name) == row.name;
    if (in_code_page) CreateKey(ansi_key, HKEY_CURRENT_USER);
    const bool key_ok = row.accepted || row.key == "K";
    if (in_code_page) {
      EXPECT_EQ(OpenKey(ansi_key, HKEY_CURRENT_USER).open, key_ok);
    }
    std::int32_t status =
        in_code_page ? SetValue(ansi_key, HKEY_CURRENT_USER, ansi_name, Value(data), REG_BINARY)
                     : (row.accepted ? 0
                        : key_ok     ? platform::kErrorInvalidParameter
                                     : platform::kErrorInvalidHandle);
    EXPECT_EQ(status, row.accepted ? 0
                                   : (key_ok ? platform::kErrorInvalidParameter
                                             : platform::kErrorInvalidHandle));
    if (!row.accepted) {
      EXPECT_FALSE(Hive()->GetValue(cu, key, row.name));
      if (!key_ok) nothing_written();
    }
    Hive()->DeleteKey(cu, "Software\\Limits\\K");

    // The settings store: a section is one key below the program's, its text takes a zero more.
    if (row.key.find('\\') == std::string::npos) {
      const std::string text(row.bytes > 0 ? row.bytes - 1 : 0, 't');
      EXPECT_EQ(platform::SaveSetting(platform::kApplication, row.key, row.name, text),
                row.accepted);
      EXPECT_EQ(platform::TestAndSetSetting(platform::kApplication, row.key, row.name, text) ==
                    platform::TestAndSetOutcome::kFailed,
                !row.accepted);
      if (!row.accepted) {
        EXPECT_FALSE(Hive()->KeyExists(cu, platform::SettingsKey(platform::kApplication, row.key)));
      }
      platform::DeleteSetting(platform::kApplication, row.key);
    }
    Hive()->DeleteKey(cu, "Software\\Limits");
  }
}

class RegeditModuleProfileTest : public RegeditModuleTest {
 protected:
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
};

TEST_F(RegeditModuleProfileTest, WritesAndReadsProfileText) {
  std::string path = File("Quillora.ini");
  WriteProfileText(path, "General", "Name", "Quillora");
  WriteProfileText(path, "General", "Long", std::string(2000, 'x'));
  EXPECT_EQ(Bytes(path), "[General]\r\nName=Quillora\r\nLong=" + std::string(2000, 'x') + "\r\n");
  EXPECT_EQ(ReadProfileText(path, "general", "name", "d"), "Quillora");
  // Only what fits the 1023-character buffer comes back.
  EXPECT_EQ(ReadProfileText(path, "General", "Long", ""), std::string(1023, 'x'));
  EXPECT_EQ(ReadProfileText(path, "General", "Missing", "fallback"), "fallback");
  EXPECT_EQ(ReadProfileText(File("absent.ini"), "General", "Name", "fallback"), "fallback");

  // A file that cannot be written is left as it was, and nothing is reported.
  WriteProfileText(File("no/folder/x.ini"), "General", "Name", "v");
  EXPECT_FALSE(fs::exists(File("no")));
}

}  // namespace
}  // namespace quillora::Regedit

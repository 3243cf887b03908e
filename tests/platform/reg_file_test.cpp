// .reg import rules as the Windows registry editor applies them, the lines it refuses, and
// export followed by import giving the same hive.
#include "platform/reg_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

// Two lower-case digits for each byte with nothing between them: the bytes 01 AB give "01ab" and
// empty data gives "". The buffer has room for two digits and the terminating zero.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  // The loop variable is unsigned so that 0xFC prints as "fc". As a signed char it would widen to
  // a negative int, and "%02x" would then produce eight digits beginning with f.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Every key (stored spelling) and value (name=type:bytes) of the hive, in stored order.
void DumpKey(RegistryHive& hive, RootKey root, const std::string& path, std::string& out) {
  auto values = hive.Values(root, path);
  auto subs = hive.SubKeys(root, path);
  // An empty path means the root itself. A root gets a heading only when it holds values, so an
  // untouched hive dumps as "", while a subkey without values still shows up as a bare heading.
  // That makes empty keys part of every comparison.
  if (!path.empty() || !values.empty()) {
    // A path that is not empty was put together from SubKeys results on the way down, so the key
    // exists and KeySpelling has a result to dereference.
    out += "[" + RootKeyName(root) + (path.empty() ? "" : "\\" + *hive.KeySpelling(root, path)) +
           "]\n";
  }
  for (const auto& v : values) {
    out += v.name + "=" + std::to_string(v.type) + ":" + Hex(v.data) + "\n";
  }
  // Names are joined with a backslash except directly under a root, where a leading backslash
  // would put an empty name at the front of the path.
  for (const auto& s : subs) DumpKey(hive, root, path.empty() ? s : path + "\\" + s, out);
}

// The roots are visited in this fixed order, whichever was written first, so two dumps can be
// compared as plain strings. Expected texts have to follow it: keys of HKEY_CURRENT_USER stand
// before those of HKEY_LOCAL_MACHINE.
std::string Dump(RegistryHive& hive) {
  std::string out;
  for (RootKey r :
       {RootKey::kClassesRoot, RootKey::kCurrentUser, RootKey::kLocalMachine, RootKey::kUsers}) {
    DumpKey(hive, r, "", out);
  }
  return out;
}

// Builds UTF-16LE: the byte order mark FF FE, then each input byte followed by a zero byte. Code
// points below 0x100 equal their Latin-1 byte, so "\xFC" becomes FC 00, which is U+00FC. A
// two-byte UTF-8 sequence passed here would come out as two separate characters, which is why
// callers write "\xFC" and not "\xC3\xBC".
std::string Utf16(std::string_view ascii_or_utf8) {
  std::string out = "\xFF\xFE";
  for (unsigned char c : ascii_or_utf8) {  // only ASCII and Latin-1 are used below
    out += static_cast<char>(c);
    out += '\0';
  }
  return out;
}

// Gives each test a temporary folder of its own with an open hive in it. Further hives opened by
// name, and the file that Import writes, go into the same folder, so one remove_all clears
// everything.
class RegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("reg_file_test.");
    hive_ = Open("registry.db");
  }
  void TearDown() override {
    // The hive is released before its folder is deleted, so its database file is no longer in use
    // when it disappears.
    hive_.reset();
    fs::remove_all(dir_);
  }
  std::unique_ptr<RegistryHive> Open(const std::string& name) {
    HiveError error;
    auto hive = RegistryHive::Open(dir_ + "/" + name, &error);
    // The fatal ASSERT macros need a function returning void, so a failed open is recorded here
    // with its message and the null pointer goes back to the caller.
    EXPECT_TRUE(hive) << error.message;
    return hive;
  }
  // Puts the bytes into t.reg unchanged and imports that file. The unnamed stream is destroyed at
  // the end of its statement, which flushes and closes the file before ImportRegFile reads it.
  // Each call replaces the previous contents, and the tests look for this file name followed by a
  // line number in the error.
  bool Import(RegistryHive& hive, std::string_view bytes, std::string* error) {
    std::string path = dir_ + "/t.reg";
    std::ofstream(path, std::ios::binary) << bytes;
    return ImportRegFile(hive, path, error);
  }
  std::string dir_;
  std::unique_ptr<RegistryHive> hive_;
};

// The expected dumps show stored bytes, not file text. For example, dword:0000000f is stored low
// byte first as 0f000000, and the N of hex(N) is hexadecimal, so hex(4711) is type 4*4096 + 7*256
// + 17 = 18193. In the code page rows the byte 80 is the euro sign and becomes e282ac, while c3,bc
// in a hex(2) value is already UTF-8 and stays as it is.
TEST_F(RegFileTest, ImportFollowsTheRegistryEditorsRules) {
  struct Row {
    const char* id;
    // A std::string and not a char pointer, because the UTF-16 rows contain a zero byte after
    // every ASCII letter and would end at the first one.
    std::string file;
    std::string hive;  // Dump() afterwards
  } rows[] = {
      {"string escapes; text values keep their terminating zero",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\T]\n\"a\"=\"x\\\"y\\\\z\"\n\"n\"=\"1\\n2\"\n",
       "[HKEY_CURRENT_USER\\T]\na=1:7822795c7a00\nn=1:310a3200\n"},
      {"any other escape stands for its letter alone; \\r is a carriage return",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"t\"=\"a\\tb\\q\\%\"\n\"r\"=\"1\\r2\"\n",
       "[HKEY_CURRENT_USER\\T]\nt=1:617462712500\nr=1:310d3200\n"},
      {"dword, with a blank after the colon and fewer digits",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"d\"=dword:0000000f\n\"e\"=dword: 1\n"
       "\"f\"=DWORD:FFFFFFFF\n",
       "[HKEY_CURRENT_USER\\T]\nd=4:0f000000\ne=4:01000000\nf=4:ffffffff\n"},
      {"hex bytes: blanks after commas, a trailing comma, either case",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"b\"=hex:01, 02,Ab,cD,\n\"e\"=hex:\n",
       "[HKEY_CURRENT_USER\\T]\nb=3:0102abcd\ne=3:\n"},
      {"hex(N) with any type number",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"x\"=hex(2):25,54,25,00\n\"m\"=hex(7):61,00,00\n"
       "\"z\"=hex(0):\n\"q\"=hex(b):01,00,00,00,00,00,00,00\n\"w\"=hex(4711):ff\n",
       "[HKEY_CURRENT_USER\\T]\nx=2:25542500\nm=7:610000\nz=0:\nq=11:0100000000000000\n"
       "w=18193:ff\n"},
      {"@ is the default value; \"@\" and \"a=b\" are ordinary names",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n@=\"def\"\n\"@\"=\"at\"\n\"a=b\"=\"eq\"\n",
       "[HKEY_CURRENT_USER\\T]\n=1:64656600\n@=1:617400\na=b=1:657100\n"},
      {"\"v\"=- deletes a value; deleting an absent one is silent",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"v\"=\"1\"\n\"w\"=\"2\"\n\"v\"=-\n\"none\"=-\n",
       "[HKEY_CURRENT_USER\\T]\nw=1:3200\n"},
      {"[-KEY] deletes the key with its subkeys; an absent key is silent",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T\\A\\B]\n\"v\"=\"1\"\n[HKEY_CURRENT_USER\\T\\C]\n"
       "[-HKEY_CURRENT_USER\\T\\A]\n[-HKEY_CURRENT_USER\\Nowhere\\At\\All]\n",
       "[HKEY_CURRENT_USER\\T]\n[HKEY_CURRENT_USER\\T\\C]\n"},
      {"hex continues over lines ending in \\, comments between them skipped",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"b\"=hex:01,02,\\\n  03,04,\\\n; note\n  05\n",
       "[HKEY_CURRENT_USER\\T]\nb=3:0102030405\n"},
      {"blank lines, ; and # comments, and text after a value are ignored",
       "REGEDIT4\r\n\r\n; a comment\r\n# another\r\n   \r\n[HKEY_CURRENT_USER\\T] trailing\r\n"
       "\"s\"=\"x\" ; after\r\n\"d\"=dword:2 # after\r\n\"b\"=hex:01 ; after\r\n"
       "\"c\"=hex:01,02, ; after a final comma\r\n\"e\"=hex: ; no bytes\r\n",
       "[HKEY_CURRENT_USER\\T]\ns=1:7800\nd=4:02000000\nb=3:01\nc=3:0102\ne=3:\n"},
      {"names repeated in other letter case keep the first spelling, data from the later line",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Mixed\\Case]\n\"Name\"=\"1\"\n[hkey_current_"
       "user\\MIXED\\case]"
       "\n\"NAME\"=\"2\"\n",
       "[HKEY_CURRENT_USER\\Mixed]\n[HKEY_CURRENT_USER\\Mixed\\Case]\nName=1:3200\n"},
      {"[..\\Sub\\] is Sub; short root names; values on a root key",
       "REGEDIT4\n[HKCU\\T\\Sub\\]\n\"v\"=\"1\"\n[HKEY_LOCAL_MACHINE]\n\"r\"=dword:3\n",
       "[HKEY_CURRENT_USER\\T]\n[HKEY_CURRENT_USER\\T\\Sub]\nv=1:3100\n"
       "[HKEY_LOCAL_MACHINE]\nr=4:03000000\n"},
      {"values after a deleted key are skipped",
       "REGEDIT4\n[-HKEY_CURRENT_USER\\Gone]\n\"v\"=\"1\"\n[HKEY_CURRENT_USER\\T]\n",
       "[HKEY_CURRENT_USER\\T]\n"},
      {"a REGEDIT4 file in the Windows code page",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"\xDC\"=\"f\xFCr \x80\"\n",
       "[HKEY_CURRENT_USER\\T]\n\xC3\x9C=1:66c3bc7220e282ac00\n"},
      {"REGEDIT4 hex(2) and hex(7) bytes in the code page; hex(1), hex(3) as they stand",
       "REGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"x\"=hex(2):fc,00\n\"m\"=hex(7):80,00,00\n"
       "\"u\"=hex(2):c3,bc,00\n\"s\"=hex(1):fc,00\n\"b\"=hex:fc\n",
       "[HKEY_CURRENT_USER\\T]\nx=2:c3bc00\nm=7:e282ac0000\nu=2:c3bc00\ns=1:fc00\nb=3:fc\n"},
      {"UTF-8 with a byte order mark",
       "\xEF\xBB\xBFREGEDIT4\n[HKEY_CURRENT_USER\\T]\n\"\xC3\x9C\"=\"x\"\n",
       "[HKEY_CURRENT_USER\\T]\n\xC3\x9C=1:7800\n"},
      {"version 5.00 in UTF-16LE: text and hex(2) bytes are UTF-16",
       Utf16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n"
             "\"s\"=\"\xFC\"\r\n\"x\"=hex(2):25,00,54,00,25,00,00,00\r\n\"b\"=hex:25,00\r\n"),
       "[HKEY_CURRENT_USER\\T]\ns=1:c3bc00\nx=2:25542500\nb=3:2500\n"},
      {"REGEDIT4 written as UTF-16LE",
       Utf16("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n\"s\"=\"\xFC\"\r\n"),
       "[HKEY_CURRENT_USER\\T]\ns=1:c3bc00\n"},
      {"version 5.00 written as plain text",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\T]\n\"s\"=\"v\"\n",
       "[HKEY_CURRENT_USER\\T]\ns=1:7600\n"},
  };
  for (const auto& row : rows) {
    // The row's index names the database (import-0.db, import-1.db and so on), so each row starts
    // from an empty hive and its dump holds nothing from the rows before it.
    auto hive = Open(std::string("import-") + std::to_string(&row - rows) + ".db");
    std::string error;
    EXPECT_TRUE(Import(*hive, row.file, &error)) << row.id << ": " << error;
    // Parent keys count too: a row that imports only T\Sub must list T as a heading of its own.
    EXPECT_EQ(Dump(*hive), row.hive) << row.id;
  }
}

TEST_F(RegFileTest, AMalformedLineRefusesTheWholeFileAndNamesTheLine) {
  struct Row {
    const char* id;
    const char* bad_line;  // put after a good key and value, as line 4
    int line;              // the line the error must name
  } rows[] = {
      {"unknown root", "[HKEY_NOWHERE\\X]", 4},
      {"dword not hex", "\"d\"=dword:zz", 4},
      {"dword of nine digits", "\"d\"=dword:123456789", 4},
      {"dword followed by junk", "\"d\"=dword:12zz", 4},
      {"a blank before a comma", "\"b\"=hex:01 ,02", 4},
      {"a byte of three digits", "\"b\"=hex:012,02", 4},
      {"hex(N) without a number", "\"b\"=hex():01", 4},
      {"unterminated string", "\"s\"=\"abc", 4},
      {"unterminated name", "\"s=\"abc", 4},
      {"no = after the name", "\"s\" \"abc\"", 4},
      {"unknown data form", "\"s\"=word:1", 4},
      {"a line that is neither", "Just some words", 4},
      {"key without ]", "[HKEY_CURRENT_USER\\X", 4},
      {"empty key name", "[HKEY_CURRENT_USER\\A\\\\B]", 4},
      {"deleting a root", "[-HKEY_CURRENT_USER]", 4},
      {"hex continuation cut by the end of the file", "\"b\"=hex:01,02,\\\n  03,\\", 5},
  };
  // "old" is stored without a terminating zero and dumps as 6f6c64. Had the file's "new" got
  // through, the dump would read 6e657700.
  ASSERT_EQ(hive_->SetValueCreating(RootKey::kCurrentUser, "Kept", {"v", kRegSz, "old"}),
            kErrorSuccess);
  const std::string before = Dump(*hive_);
  for (const auto& row : rows) {
    std::string file = std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Kept]\n\"v\"=\"new\"\n") +
                       row.bad_line + "\n\"after\"=\"1\"\n";
    // This row needs the file to end inside the continuation. With the "after" line left in place,
    // that line would be taken as the next piece of hex data and the row would test something
    // else.
    if (std::string_view(row.bad_line).back() == '\\')
      file = file.substr(0, file.find("\n\"after"));
    std::string error;
    EXPECT_FALSE(Import(*hive_, file, &error)) << row.id;
    EXPECT_NE(error.find(dir_ + "/t.reg:" + std::to_string(row.line) + ": "), std::string::npos)
        << row.id << ": " << error;
    EXPECT_EQ(Dump(*hive_), before) << row.id;
  }
  // A value before any key, and a file without a header, are refused too.
  std::string error;
  EXPECT_FALSE(Import(*hive_, "REGEDIT4\n\"v\"=\"1\"\n", &error));
  EXPECT_NE(error.find("t.reg:2: "), std::string::npos) << error;
  // Without a header the first line is already wrong, even though the rest would be good key and
  // value lines.
  EXPECT_FALSE(Import(*hive_, "[HKEY_CURRENT_USER\\Kept]\n\"v\"=\"x\"\n", &error));
  EXPECT_NE(error.find("t.reg:1: "), std::string::npos) << error;
  // A file that cannot be opened has no line to report, so only its name is looked for.
  EXPECT_FALSE(ImportRegFile(*hive_, dir_ + "/missing.reg", &error));
  EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
  EXPECT_EQ(Dump(*hive_), before);
}

// Before, a 29 KB file of one 5,000-level key grew the hive to 145 MB: every key keeps its path.
TEST_F(RegFileTest, TheRegistrysOwnLimitsRefuseTheWholeFile) {
  auto deep = [](size_t levels) {
    std::string key = "K";
    for (size_t i = 1; i < levels; ++i) key += "\\K";
    return key;
  };
  // "\xC3\xA9" is one character (é): names are measured in characters, not bytes.
  const std::string e_acute = "\xC3\xA9";
  struct Row {
    const char* id;
    std::string lines;
    bool accepted;
  } rows[] = {
      {"a key name of 255 characters",
       "[HKEY_CURRENT_USER\\" + std::string(254, 'k') + e_acute + "]", true},
      {"a key name of 256 characters", "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]", false},
      {"a deleted key of 256 characters", "[-HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]",
       false},
      {"512 levels", "[HKEY_CURRENT_USER\\" + deep(512) + "]", true},
      {"513 levels", "[HKEY_CURRENT_USER\\" + deep(513) + "]", false},
      {"a value name of 16,383 characters",
       "[HKEY_CURRENT_USER\\V]\n\"" + std::string(16382, 'v') + e_acute + "\"=\"x\"", true},
      {"a value name of 16,384 characters",
       "[HKEY_CURRENT_USER\\V]\n\"" + std::string(16384, 'v') + "\"=\"x\"", false},
      // A text value is stored with its terminating zero: 1 MB of bytes in all.
      {"a value of 1 MB",
       "[HKEY_CURRENT_USER\\V]\n\"big\"=\"" + std::string((1 << 20) - 1, 'x') + "\"", true},
      {"a value of 1 MB and a byte",
       "[HKEY_CURRENT_USER\\V]\n\"big\"=\"" + std::string(1 << 20, 'x') + "\"", false},
  };
  for (const auto& row : rows) {
    const std::string before = Dump(*hive_);
    std::string error;
    bool ok = Import(*hive_, "REGEDIT4\n[HKEY_CURRENT_USER\\New]\n" + row.lines + "\n", &error);
    EXPECT_EQ(ok, row.accepted) << row.id << ": " << error;
    if (!row.accepted) {
      // The line of the key or of the value (after its key's line).
      std::string line = row.lines.find('\n') == std::string::npos ? ":3: " : ":4: ";
      EXPECT_NE(error.find("t.reg" + line), std::string::npos) << row.id << ": " << error;
      EXPECT_EQ(Dump(*hive_), before) << row.id;
    }
  }
}

TEST_F(RegFileTest, ExportThenImportGivesTheSameHive) {
  using B = std::string;
  const RootKey cu = RootKey::kCurrentUser;
  std::string long_bin;
  for (int i = 0; i < 300; ++i) long_bin += static_cast<char>(i * 7);
  std::string long_name(120, 'N');
  struct {
    RootKey root;
    const char* key;
    RegValue value;
  } values[] = {
      {cu, "Software\\Quillora\\General", {"RootPath", kRegSz, B("C:\\Quillora\0", 12)}},
      {cu, "Software\\Quillora\\General", {"", kRegSz, B("default\0", 8)}},
      {cu, "Software\\Quillora\\General", {"Quote\"And\\Slash", kRegSz, B("a\"b\\c\0", 6)}},
      {cu, "Software\\Quillora\\General", {"No zero", kRegSz, "bare"}},
      {cu, "Software\\Quillora\\General", {"Two zeros", kRegSz, B("x\0\0", 3)}},
      {cu, "Software\\Quillora\\General", {"Inner zero", kRegSz, B("a\0b\0", 4)}},
      {cu, "Software\\Quillora\\General", {"Line\nbreak", kRegSz, B("1\n2\0", 4)}},
      {cu, "Software\\Quillora\\General", {"Empty", kRegSz, ""}},
      {cu,
       "Software\\Quillora\\General",
       {"Umlaut \xC3\xBC", kRegSz, B("gr\xC3\xBC\xC3\x9F\0", 7)}},
      {cu, "Software\\Quillora\\General", {"Bad UTF-8", kRegSz, B("\xFC\0", 2)}},
      {cu, "Software\\Quillora\\Outlook", {"Ping", kRegDword, B("\x0f\0\0\0", 4)}},
      {cu, "Software\\Quillora\\Outlook", {"Short dword", kRegDword, B("\x01\x02", 2)}},
      {cu, "Software\\Quillora\\Outlook", {"EditFlags", kRegBinary, B("\0\0\x01\0", 4)}},
      {cu, "Software\\Quillora\\Outlook", {"Long", kRegBinary, long_bin}},
      {cu, "Software\\Quillora\\Outlook", {long_name, kRegBinary, long_bin.substr(0, 40)}},
      {cu, "Software\\Quillora\\Outlook", {"Path", kRegExpandSz, B("%HOME%\\x\0", 9)}},
      {cu, "Software\\Quillora\\Outlook", {"Multi", kRegMultiSz, B("a\0bc\0\0", 6)}},
      {cu, "Software\\Quillora\\Outlook", {"Q", kRegQword, B("\1\2\3\4\5\6\7\x08", 8)}},
      {cu, "Software\\Quillora\\Outlook", {"None", kRegNone, ""}},
      {RootKey::kClassesRoot, ".qls", {"", kRegSz, B("Quillora.Script\0", 16)}},
      {RootKey::kLocalMachine, "", {"OnRoot", kRegSz, B("r\0", 2)}},
      {RootKey::kUsers, ".DEFAULT\\Empty Key\\Deeper", {"v", 0x4711, B("\xff", 1)}},
  };
  for (const auto& v : values) {
    ASSERT_EQ(hive_->SetValueCreating(v.root, v.key, v.value), kErrorSuccess) << v.value.name;
  }
  ASSERT_TRUE(hive_->CreateKey(cu, "Software\\Quillora\\An Empty Key"));
  ASSERT_TRUE(hive_->CreateKey(cu, "Software\\Quillora\\Aaa Created Last"));
  // A text value is written as text, as the registry editor writes it, and so reads back with
  // its terminating zero where it had none.
  ASSERT_TRUE(hive_->Transaction([&] {
    std::string error;
    auto text = ExportRegFile(*hive_, "", RegFileFormat::kRegedit4, &error);
    return text && text->find("\"No zero\"=\"bare\"") != std::string::npos &&
           text->find("\"Empty\"=\"\"") != std::string::npos &&
           text->find("\"Line\\nbreak\"=\"1\\n2\"") != std::string::npos;
  }));
  hive_->SetValue(cu, "Software\\Quillora\\General", {"No zero", kRegSz, B("bare\0", 5)});
  hive_->SetValue(cu, "Software\\Quillora\\General", {"Empty", kRegSz, B("\0", 1)});
  const std::string original = Dump(*hive_);

  for (RegFileFormat format : {RegFileFormat::kRegedit4, RegFileFormat::kVersion5}) {
    const char* id = format == RegFileFormat::kRegedit4 ? "REGEDIT4" : "version 5.00";
    std::string error;
    auto text = ExportRegFile(*hive_, "", format, &error);
    ASSERT_TRUE(text) << id << ": " << error;
    auto copy = Open(std::string("copy-") + id + ".db");
    ASSERT_TRUE(Import(*copy, *text, &error)) << id << ": " << error;
    std::string copied = Dump(*copy);
    if (format == RegFileFormat::kVersion5) {
      // Known difference: a version 5.00 file holds text as UTF-16, so only valid UTF-8 comes back
      // the same; the one value that is not is left out of the comparison.
      auto strip = [](std::string d) {
        auto at = d.find("Bad UTF-8=");
        return d.erase(at, d.find('\n', at) - at + 1);
      };
      EXPECT_EQ(strip(copied), strip(original)) << id;
    } else {
      EXPECT_EQ(copied, original) << id;
      EXPECT_EQ(ExportRegFile(*copy, "", format, &error), text) << id;
      // Hex lines wrap at the registry editor's 80 columns; only a name longer than that
      // stands on a longer line, with the first byte.
      size_t start = 0, wrapped = 0;
      for (size_t end; (end = text->find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text->substr(start, end - start);
        if (line.size() > 80 && !line.ends_with("=hex:00,\\")) {
          ADD_FAILURE() << "long line: " << line;
        }
        if (line.size() > 70 && line.back() == '\\') ++wrapped;
      }
      EXPECT_GT(wrapped, 3u);
    }
  }
}

TEST_F(RegFileTest, ExportOfOneKeyWritesItsSubtreeWithStoredSpellings) {
  hive_->SetValueCreating(RootKey::kCurrentUser, "Software\\Quillora\\General",
                          {"Busy", kRegSz, std::string("Yes\0", 4)});
  // A sibling outside the exported key; it must not appear in the text below.
  hive_->SetValueCreating(RootKey::kCurrentUser, "Software\\Other", {"x", kRegDword, "abcd"});
  std::string error;
  // The key is asked for in other letter case, while the expected text has the spelling under
  // which it was created.
  auto text = ExportRegFile(*hive_, "hkey_current_user\\SOFTWARE\\quillora",
                            RegFileFormat::kRegedit4, &error);
  ASSERT_TRUE(text) << error;
  // The exported key has no values of its own but still gets its heading, ahead of its subkey. The
  // stored terminating zero of "Yes" does not show in the quoted form.
  EXPECT_EQ(*text,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quillora]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Quillora\\General]\r\n\"Busy\"=\"Yes\"\r\n\r\n");
  EXPECT_FALSE(
      ExportRegFile(*hive_, "HKEY_CURRENT_USER\\Nowhere", RegFileFormat::kRegedit4, &error));
  EXPECT_NE(error.find("Nowhere"), std::string::npos);
  EXPECT_FALSE(ExportRegFile(*hive_, "HKEY_ELSEWHERE\\X", RegFileFormat::kRegedit4, &error));
  EXPECT_NE(error.find("HKEY_ELSEWHERE"), std::string::npos);
}

}  // namespace
}  // namespace quillora::platform

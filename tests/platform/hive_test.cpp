// The registry hive against documented Windows registry behaviour, its database faults and its
// use by several processes at once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/change_notice.h"
#include "platform/registry_hive.h"
#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;
constexpr RootKey kCU = RootKey::kCurrentUser;

std::string Bytes(std::initializer_list<unsigned char> b) {
  return std::string(b.begin(), b.end());
}

class HiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("hive_test.");
    setenv("QUILLORA_HOME", dir_.c_str(), 1);
    HiveError error;
    hive_ = RegistryHive::Open(dir_ + "/registry.db", &error);
    ASSERT_TRUE(hive_) << error.message;
  }
  void TearDown() override {
    hive_.reset();
    fs::remove_all(dir_);
  }
  std::string dir_;
  std::unique_ptr<RegistryHive> hive_;
};

TEST_F(HiveTest, KeysCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(hive_->CreateKey(kCU, "Software\\Quillora\\General"));
  EXPECT_TRUE(hive_->CreateKey(kCU, "SOFTWARE\\quillora\\GENERAL\\Sub"));
  EXPECT_TRUE(hive_->KeyExists(kCU, "software\\QUILLORA"));
  EXPECT_EQ(hive_->KeySpelling(kCU, "software\\quillora\\general\\SUB"),
            "Software\\Quillora\\General\\Sub");
  EXPECT_EQ(hive_->SubKeys(kCU, "Software"), std::vector<std::string>{"Quillora"});
  // Latin-1 letters fold too; a trailing "\" names the same key.
  ASSERT_TRUE(hive_->CreateKey(kCU, "Software\\Über\\"));
  EXPECT_EQ(hive_->KeySpelling(kCU, "SOFTWARE\\über"), "Software\\Über");
  // The same name under another root is another key.
  EXPECT_FALSE(hive_->KeyExists(RootKey::kLocalMachine, "Software\\Quillora"));
  // An empty part in the middle names no key.
  EXPECT_FALSE(hive_->CreateKey(kCU, "Software\\\\X"));
}

// Names fold as Windows folds them, over the whole Basic Multilingual Plane, and only in pairs
// that fold both ways.
TEST_F(HiveTest, NamesFoldOverAllOfUnicodeAsWindowsFoldsThem) {
  const struct {
    const char* id;
    const char* stored;
    const char* asked;
    bool same;
  } rows[] = {
      {"latin_extended", "\xC5\xA0name", "\xC5\xA1NAME", true},  // Š š
      {"armenian", "\xD4\xB1rm", "\xD5\xA1RM", true},            // Ա ա
      {"full_width", "\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82", true},
      {"cyrillic", "\xD0\x96", "\xD0\xB6", true},                   // Ж ж
      {"micro_is_not_mu", "\xC2\xB5", "\xCE\x9C", false},           // µ Μ
      {"final_sigma_is_not_sigma", "\xCF\x82", "\xCE\xA3", false},  // ς Σ
      {"dotless_i_is_not_i", "\xC4\xB1", "I", false},
      {"title_case_digraph_stays", "\xC7\x85", "\xC7\x84", false},  // ǅ Ǆ
      {"beyond_the_plane_not_folded", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},
      {"code_page_bytes_fold_as_their_letters", "\x8Aname", "\xC5\xA1NAME", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string key = std::string("Software\\Fold\\") + row.id;
    ASSERT_EQ(hive_->SetValueCreating(kCU, key, {row.stored, kRegSz, "v"}), kErrorSuccess);
    EXPECT_EQ(hive_->GetValue(kCU, key, row.asked).has_value(), row.same);
    ASSERT_TRUE(hive_->CreateKey(kCU, key + "\\" + row.stored));
    EXPECT_EQ(hive_->KeyExists(kCU, key + "\\" + row.asked), row.same);
  }
}

// A hive written by the first stored form (names folded to lower case for ASCII and Latin-1
// only, code-page names kept as their bytes) is brought to this one when it is opened, and
// reads the same; names that now fold alike become one, the first made kept.
TEST_F(HiveTest, AHiveOfTheEarlierStoredFormReadsTheSame) {
  hive_.reset();
  const std::string path = dir_ + "/old.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The rows as the earlier version wrote them.
  const char* old_hive = R"sql(
    PRAGMA journal_mode=WAL;
    CREATE TABLE keys(id INTEGER PRIMARY KEY, root INTEGER NOT NULL, parent INTEGER,
      name TEXT NOT NULL, name_folded TEXT NOT NULL, path_folded TEXT NOT NULL,
      UNIQUE(root, path_folded));
    CREATE INDEX keys_parent ON keys(parent, id);
    CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,
      name_folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,
      UNIQUE(key, name_folded));
    INSERT INTO keys VALUES (1, 2147483648, NULL, '', '', ''), (2, 2147483649, NULL, '', '', ''),
      (3, 2147483650, NULL, '', '', ''), (4, 2147483651, NULL, '', '', '');
    INSERT INTO keys VALUES (5, 2147483649, 2, 'Software', 'software', 'software');
    INSERT INTO keys VALUES (6, 2147483649, 5, 'Über', 'über', 'software\über');
    INSERT INTO keys VALUES (7, 2147483649, 5, 'Šub', 'Šub', 'software\Šub');
    INSERT INTO keys VALUES (8, 2147483649, 5, 'šUB', 'šub', 'software\šub');
    INSERT INTO keys VALUES (9, 2147483649, 8, 'Inner', 'inner', 'software\šub\inner');
    INSERT INTO vals VALUES (1, 6, 'Name', 'name', 1, X'6600');
    INSERT INTO vals VALUES (2, 6, 'Šname', 'Šname', 1, X'31');
    INSERT INTO vals VALUES (3, 6, 'šNAME', 'šname', 1, X'32');
    INSERT INTO vals VALUES (4, 8, 'Deep', 'deep', 4, X'07000000');
    PRAGMA application_id=1364346183;
    PRAGMA user_version=1;
  )sql";
  ASSERT_EQ(sqlite3_exec(db, old_hive, nullptr, nullptr, nullptr), SQLITE_OK);
  // A value name stored in the code page, as the earlier Regedit module wrote it.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO vals VALUES (5, 6, ?1, ?1, 1, X'66FC72')", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(stmt, 1, "\xFC", 1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  for (int open = 0; open < 2; ++open) {  // opened again, it is left as it is
    SCOPED_TRACE(open);
    HiveError error;
    auto hive = RegistryHive::Open(path, &error);
    ASSERT_TRUE(hive) << error.message;
    EXPECT_EQ(hive->GetValue(kCU, "SOFTWARE\\über", "NAME")->data, std::string("f\0", 2));
    EXPECT_EQ(hive->KeySpelling(kCU, "software\\ÜBER"), "Software\\Über");
    // Two names that now fold alike: the first made stays, the later one's values and subkeys
    // join it.
    EXPECT_EQ(hive->GetValue(kCU, "Software\\Über", "ŠNAME")->data, "1");
    EXPECT_EQ(hive->Values(kCU, "Software\\Über").size(), 3u);
    EXPECT_EQ(hive->SubKeys(kCU, "Software"), (std::vector<std::string>{"Über", "Šub"}));
    EXPECT_EQ(hive->KeySpelling(kCU, "software\\ŠUB\\inner"), "Software\\Šub\\Inner");
    EXPECT_EQ(hive->GetValue(kCU, "Software\\šub", "deep")->data, Bytes({7, 0, 0, 0}));
    // The code-page name is found as it was asked before, and by its letter.
    EXPECT_EQ(hive->GetValue(kCU, "Software\\Über", "\xFC")->data, "f\xFCr");
    EXPECT_EQ(hive->GetValue(kCU, "Software\\Über", "Ü")->name, "ü");
    // New writes keep to the new form.
    ASSERT_EQ(hive->SetValue(kCU, "Software\\Über", {"name", kRegSz, std::string("f\0", 2)}),
              kErrorSuccess);
    EXPECT_EQ(hive->Values(kCU, "Software\\Über").front().name, "Name");
  }
}

TEST_F(HiveTest, ValuesKeepTypeBytesSpellingAndOrder) {
  struct Row {
    const char* id;
    RegValue value;
  } rows[] = {
      {"text with zero", {"Name", kRegSz, std::string("Ann\0", 4)}},
      {"text without zero", {"Bare", kRegSz, "Ann"}},
      {"dword", {"Count", kRegDword, Bytes({0x78, 0x56, 0x34, 0x12})}},
      {"binary with zeros", {"Flags", kRegBinary, Bytes({0, 0, 1, 0})}},
      {"empty binary", {"Empty", kRegBinary, ""}},
      {"odd type", {"Odd", 0x4711, Bytes({0xff, 0x00})}},
      {"default value", {"", kRegExpandSz, std::string("%HOME%\0", 7)}},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(hive_->SetValueCreating(kCU, "Software\\T", row.value), kErrorSuccess) << row.id;
  }
  for (const auto& row : rows) {
    auto got = hive_->GetValue(kCU, "software\\t", row.value.name);
    ASSERT_TRUE(got) << row.id;
    EXPECT_EQ(got->type, row.value.type) << row.id;
    EXPECT_EQ(got->data, row.value.data) << row.id;
  }
  // Rewriting in other letter case keeps the first spelling and the first position.
  ASSERT_EQ(hive_->SetValue(kCU, "Software\\T", {"NAME", kRegDword, Bytes({1, 0, 0, 0})}),
            kErrorSuccess);
  auto values = hive_->Values(kCU, "Software\\T");
  ASSERT_EQ(values.size(), std::size(rows));
  EXPECT_EQ(values[0].name, "Name");
  EXPECT_EQ(values[0].type, kRegDword);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i].name, rows[i].value.name);
}

// The folded name of a value used to be bound as a temporary that was gone by the time the
// statement ran: the row held freed memory (a heap use after free under ASan).
TEST_F(HiveTest, LongValueNamesAreStoredWithTheirFoldedForm) {
  const std::string name = "A Value Name Well Past The Short String Buffer";
  ASSERT_EQ(hive_->SetValueCreating(kCU, "Software\\Long", {name, kRegSz, "x"}), kErrorSuccess);
  hive_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/registry.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name_folded FROM vals", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
            std::string("A VALUE NAME WELL PAST THE SHORT STRING BUFFER"));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(HiveTest, MissingThingsAreReportedAsWindowsDoes) {
  // Storing into a missing key creates nothing and fails with "file not found".
  EXPECT_EQ(hive_->SetValue(kCU, "Software\\Absent", {"x", kRegSz, "y"}), kErrorFileNotFound);
  EXPECT_FALSE(hive_->KeyExists(kCU, "Software\\Absent"));
  EXPECT_FALSE(hive_->GetValue(kCU, "Software\\Absent", "x"));
  // Deleting what is absent is silent and succeeds.
  EXPECT_TRUE(hive_->DeleteValue(kCU, "Software\\Absent", "x"));
  EXPECT_TRUE(hive_->DeleteKey(kCU, "Software\\Absent"));
  EXPECT_TRUE(hive_->SubKeys(kCU, "Software\\Absent").empty());
  // A root key cannot be deleted.
  EXPECT_FALSE(hive_->DeleteKey(kCU, ""));
}

TEST_F(HiveTest, DeleteKeyTakesItsSubtreeAndNothingBeside) {
  for (const char* k : {"A\\B\\C", "A\\B2", "A\\B\\D", "AB", "A]"}) {
    ASSERT_EQ(hive_->SetValueCreating(kCU, k, {"v", kRegSz, k}), kErrorSuccess);
  }
  ASSERT_TRUE(hive_->DeleteKey(kCU, "a\\b"));
  EXPECT_FALSE(hive_->KeyExists(kCU, "A\\B"));
  EXPECT_FALSE(hive_->KeyExists(kCU, "A\\B\\C"));
  EXPECT_FALSE(hive_->GetValue(kCU, "A\\B\\D", "v"));
  // Siblings whose names start the same way stay.
  for (const char* k : {"A\\B2", "AB", "A]"}) EXPECT_TRUE(hive_->GetValue(kCU, k, "v")) << k;
  // A new key of the same name starts empty, listed in its place among its siblings.
  ASSERT_TRUE(hive_->CreateKey(kCU, "A\\b"));
  EXPECT_EQ(hive_->SubKeys(kCU, "A"), (std::vector<std::string>{"b", "B2"}));
  EXPECT_TRUE(hive_->Values(kCU, "A\\b").empty());
}

TEST_F(HiveTest, TransactionCommitsOrRollsBackEverythingInside) {
  EXPECT_FALSE(hive_->Transaction([&] {
    hive_->SetValueCreating(kCU, "Software\\Tx", {"a", kRegSz, "1"});
    // A nested transaction inside the body joins the outer one.
    EXPECT_TRUE(hive_->Transaction([&] {
      return hive_->SetValueCreating(kCU, "Software\\Tx", {"b", kRegSz, "2"}) == 0;
    }));
    return false;
  }));
  EXPECT_FALSE(hive_->KeyExists(kCU, "Software\\Tx"));
  EXPECT_TRUE(hive_->Transaction([&] {
    hive_->SetValueCreating(kCU, "Software\\Tx", {"a", kRegSz, "1"});
    // A failing nested body undoes only itself.
    EXPECT_FALSE(hive_->Transaction([&] {
      hive_->SetValueCreating(kCU, "Software\\Tx", {"b", kRegSz, "2"});
      return false;
    }));
    return true;
  }));
  EXPECT_TRUE(hive_->GetValue(kCU, "Software\\Tx", "a"));
  EXPECT_FALSE(hive_->GetValue(kCU, "Software\\Tx", "b"));
}

TEST_F(HiveTest, TestAndSetTakesOnlyAMissingOrEmptyValue) {
  EXPECT_EQ(hive_->TestAndSet(kCU, "Software\\Lock", "Busy", "Yes"), TestAndSetOutcome::kSet);
  EXPECT_EQ(hive_->TestAndSet(kCU, "Software\\Lock", "BUSY", "Other"), TestAndSetOutcome::kHeld);
  EXPECT_EQ(hive_->GetValue(kCU, "Software\\Lock", "Busy")->data, std::string("Yes\0", 4));
  for (const std::string& empty : {std::string(), std::string(1, '\0')}) {
    hive_->SetValue(kCU, "Software\\Lock", {"Busy", kRegSz, empty});
    EXPECT_EQ(hive_->TestAndSet(kCU, "Software\\Lock", "Busy", "Again"), TestAndSetOutcome::kSet);
  }
}

TEST_F(HiveTest, AHiveIsSeenByASecondConnection) {
  HiveError error;
  auto other = RegistryHive::Open(hive_->path(), &error);
  ASSERT_TRUE(other) << error.message;
  ASSERT_EQ(hive_->SetValueCreating(kCU, "K", {"v", kRegSz, "1"}), kErrorSuccess);
  EXPECT_EQ(other->GetValue(kCU, "k", "V")->data, "1");
  other->DeleteKey(kCU, "K");
  EXPECT_FALSE(hive_->GetValue(kCU, "K", "v"));
}

// A connection keeps what it read while the hive shows no change; a commit by any other
// connection must reach its next read, whether the hive had just been written or had been
// quiet long enough for the kept reads to be trusted; with change notices on (the kernel tells
// of the commit) as without them (the files' stamps do).
class HiveReadsTest : public HiveTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    UseChangeNotices(GetParam());
    HiveTest::SetUp();
  }
  void TearDown() override {
    HiveTest::TearDown();
    UseChangeNotices(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Notices, HiveReadsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(HiveReadsTest, ReadsSeeAnotherConnectionsCommitFreshOrSettled) {
  HiveError error;
  auto other = RegistryHive::Open(hive_->path(), &error);
  ASSERT_TRUE(other) << error.message;
  auto text = [&](std::string_view name) {
    auto v = hive_->GetValue(kCU, "Software\\K", name);
    return v ? v->data : std::string("(none)");
  };
  auto list = [&] { return hive_->Values(kCU, "Software\\K").size(); };
  ASSERT_EQ(other->SetValueCreating(kCU, "Software\\K", {"v", kRegSz, "1"}), kErrorSuccess);
  // Fresh: each write read back at once, many times over.
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(text("v"), std::to_string(i - 1));
    ASSERT_EQ(other->SetValue(kCU, "Software\\K", {"v", kRegSz, std::to_string(i)}), kErrorSuccess);
    EXPECT_EQ(text("v"), std::to_string(i));
  }
  // Settled: reads repeated over a quiet while are kept, then a change still comes through, for
  // a value, a missing value and a value list alike.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    usleep(120 * 1000);
    EXPECT_EQ(text("v"), "5");
    EXPECT_EQ(text("w" + std::to_string(round)), "(none)");
    EXPECT_EQ(list(), size_t(round + 1));
    usleep(120 * 1000);
    EXPECT_EQ(text("v"), "5");
    EXPECT_EQ(text("w" + std::to_string(round)), "(none)");
    EXPECT_EQ(list(), size_t(round + 1));
    ASSERT_EQ(other->SetValue(kCU, "Software\\K", {"w" + std::to_string(round), kRegSz, "x"}),
              kErrorSuccess);
    // Read once the write is old enough that only the files' stamps can tell of it.
    usleep(120 * 1000);
    EXPECT_EQ(text("w" + std::to_string(round)), "x");
    EXPECT_EQ(list(), size_t(round + 2));
  }
  // A checkpoint by the other connection moves the files too, and changes nothing read.
  usleep(120 * 1000);
  EXPECT_EQ(text("v"), "5");
  ASSERT_TRUE(other->Checkpoint());
  usleep(120 * 1000);
  EXPECT_EQ(text("v"), "5");
  ASSERT_EQ(other->SetValue(kCU, "Software\\K", {"v", kRegSz, "6"}), kErrorSuccess);
  usleep(120 * 1000);
  EXPECT_EQ(text("v"), "6");
}

// With change notices on, a commit whose notice was lost (the kernel's queue overflowed before
// it) is still seen: a lost notice counts as a change.
TEST_F(HiveTest, ACommitIsSeenWhenTheKernelLostItsNotice) {
  struct NoticesOn {
    NoticesOn() { UseChangeNotices(true); }
    ~NoticesOn() { UseChangeNotices(false); }
  } notices_on;
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limit_file >> limit;
  if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "queue limit " << limit;
  HiveError error;
  auto other = RegistryHive::Open(hive_->path(), &error);
  ASSERT_TRUE(other) << error.message;
  ASSERT_EQ(other->SetValueCreating(kCU, "Software\\K", {"v", kRegSz, "1"}), kErrorSuccess);
  usleep(120 * 1000);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(hive_->GetValue(kCU, "Software\\K", "v")->data, "1");
  // Other files of the hive's folder, written in turn, fill the queue.
  {
    std::ofstream a(dir_ + "/a"), b(dir_ + "/b");
    for (long i = 0; i < limit + 100; ++i) (i % 2 ? a : b) << 'x' << std::flush;
  }
  ASSERT_EQ(other->SetValue(kCU, "Software\\K", {"v", kRegSz, "2"}), kErrorSuccess);
  usleep(120 * 1000);
  EXPECT_EQ(hive_->GetValue(kCU, "Software\\K", "v")->data, "2");
}

// Before, the log grew to SQLite's thousand pages between checkpoints, and every program start
// that found no other connection read all of it back.
TEST_F(HiveTest, ManyWritesLeaveAShortLogForTheNextStartToReadBack) {
  ASSERT_TRUE(hive_->CreateKey(kCU, "Software\\K"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(hive_->SetValue(
                  kCU, "Software\\K",
                  {"v" + std::to_string(i % 7), kRegSz, std::string(100, 'x') + std::to_string(i)}),
              kErrorSuccess);
  }
  const auto log = fs::file_size(dir_ + "/registry.db-wal");
  EXPECT_LT(log, 64u * (4096 + 24) + 32) << "bytes in the write-ahead log";
}

constexpr auto Slurp = &support::ReadFile;

TEST_F(HiveTest, AFileThatIsNotAHiveIsRefusedAndLeftAsItWas) {
  struct Row {
    const char* id;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"junk bytes",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << std::string(5000, '\x5a') << "not sqlite";
       }},
      {"another program's SQLite database",
       [](const std::string& p) {
         std::string cmd = "sqlite3 '" + p + "' 'CREATE TABLE mail(id INTEGER)'";
         ASSERT_EQ(std::system(cmd.c_str()), 0);
       }},
  };
  for (const auto& row : rows) {
    std::string path = dir_ + "/bad-" + std::to_string(&row - rows) + ".db";
    row.make(path);
    std::string before = Slurp(path);
    HiveError error;
    EXPECT_FALSE(RegistryHive::Open(path, &error)) << row.id;
    EXPECT_NE(error.message.find(path), std::string::npos) << row.id << ": " << error.message;
    EXPECT_EQ(Slurp(path), before) << row.id;
    EXPECT_FALSE(fs::exists(path + "-wal")) << row.id;
  }
  HiveError error;
  EXPECT_FALSE(RegistryHive::Open(dir_ + "/no/such/folder/registry.db", &error));
  EXPECT_NE(error.message.find("no/such/folder/registry.db"), std::string::npos);
}

TEST_F(HiveTest, DefaultFollowsQuilloraHome) {
  RegistryHive* first = RegistryHive::Default();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), dir_ + "/registry.db");
  EXPECT_EQ(RegistryHive::Default(), first);
  std::string other = dir_ + "/other home";
  setenv("QUILLORA_HOME", other.c_str(), 1);
  RegistryHive* second = RegistryHive::Default();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path(), other + "/registry.db");
  setenv("QUILLORA_HOME", dir_.c_str(), 1);
}

TEST_F(HiveTest, AWriterWaitsForAHeldLockAndReadersDoNot) {
  ASSERT_EQ(hive_->SetValueCreating(kCU, "K", {"v", kRegSz, "old"}), kErrorSuccess);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Another program holds the write lock for a while, as a long import would.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(hive_->path().c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE vals SET data='held'", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
    ok = write(ready[1], "r", 1) == 1 && ok;
    usleep(700 * 1000);
    ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    _exit(ok ? 0 : 1);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // Reading goes on beside the writer and sees the last committed data.
  EXPECT_EQ(hive_->GetValue(kCU, "K", "v")->data, "old");
  // Writing waits for the lock rather than failing.
  EXPECT_EQ(hive_->SetValue(kCU, "K", {"w", kRegSz, "mine"}), kErrorSuccess);
  EXPECT_EQ(hive_->GetValue(kCU, "K", "v")->data, "held");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HiveTest, ManyProcessesWriteAtOnceWithoutLosingAWrite) {
  constexpr int kChildren = 6, kWrites = 50;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      HiveError error;
      auto hive = RegistryHive::Open(dir_ + "/registry.db", &error);
      int bad = hive ? 0 : 1;
      for (int i = 0; hive && i < kWrites; ++i) {
        std::string key = "Software\\P" + std::to_string(i % 3);
        std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
        if (hive->SetValueCreating(kCU, key, {name, kRegSz, name}) != kErrorSuccess) ++bad;
        if (i % 10 == 0) hive->DeleteKey(kCU, "Software\\Scratch" + std::to_string(c));
      }
      _exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  size_t total = 0;
  for (int k = 0; k < 3; ++k) total += hive_->Values(kCU, "Software\\P" + std::to_string(k)).size();
  EXPECT_EQ(total, size_t{kChildren * kWrites});
}

// Before, a process that opened a new database while another was laying down its schema could
// take it for someone else's database and refuse it.
TEST_F(HiveTest, ProcessesOpeningANewDatabaseAtOnceAllSucceed) {
  constexpr int kRounds = 8, kChildren = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir_ + "/fresh" + std::to_string(round) + ".db";
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
      pid_t pid = fork();
      if (pid == 0) {
        HiveError error;
        auto hive = RegistryHive::Open(path, &error);
        bool ok = hive && hive->SetValueCreating(
                              kCU, "K", {"c" + std::to_string(c), kRegSz, "x"}) == kErrorSuccess;
        _exit(ok ? 0 : 1);
      }
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace quillora::platform

// Mail accounts: kept in the settings, their passwords in the private credentials file, their
// mail in the store the first or a further account fills.
#include "pim/accounts.h"

#include <sys/stat.h>

#include <sstream>

#include "pim/credentials.h"
#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/sync_state.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "qlmail/qlmail.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

class AccountsTest : public PimTest {
 protected:
  int Run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  std::string Credentials() { return platform::ReadFile(CredentialsFile()).value_or(""); }
  std::string out_, err_;
};

TEST(AccountNames, WhatCanNameAnAccount) {
  struct Row {
    const char* id;
    const char* name;
    bool ok;
  } rows[] = {
      {"plain", "Work", true},
      {"blanks inside", "My Mail", true},
      {"unicode", "Bürö", true},
      {"empty", "", false},
      {"backslash", "a\\b", false},
      {"slash", "../x", false},
      {"semicolon", "a;b", false},
      {"dot first", ".hidden", false},
      {"line break", "a\nb", false},
      {"blank first", " x", false},
      {"too long", "0123456789012345678901234567890123456789012345678901234567890123456789", false},
  };
  for (const auto& row : rows) EXPECT_EQ(AccountNameProblem(row.name).empty(), row.ok) << row.id;
}

TEST(AccountAddresses, EachKindTakesItsOwnSchemes) {
  struct Row {
    const char* kind;
    const char* address;
    bool ok;
  } rows[] = {
      {"imap", "imaps://mail.example.org", true},
      {"imap", "imap://127.0.0.1:1143", true},
      {"imap", "IMAPS://Mail.Example.org:993", true},
      {"imap", "https://mail.example.org", false},
      {"imap", "mail.example.org", false},
      {"imap", "imaps://ann:secret@mail.example.org", false},
      {"imap", "imaps://", false},
      {"imap", "imaps://host name", false},
      {"smtp", "smtps://mail.example.org:465", true},
      {"smtp", "imaps://mail.example.org", false},
      {"caldav", "https://dav.example.org/ann/", true},
      {"carddav", "ftp://dav.example.org/", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(AccountAddressProblem(row.kind, row.address).empty(), row.ok)
        << row.kind << " " << row.address << ": " << AccountAddressProblem(row.kind, row.address);
}

TEST_F(AccountsTest, AddKeepsTheAccountInTheSettingsAndThePasswordInThePrivateFileOnly) {
  ASSERT_EQ(Run({"account", "add", "Work", "--imap", "imaps://mail.example.org", "--smtp",
                 "smtps://mail.example.org:465", "--user", "ann"},
                "correct horse\n"),
            0)
      << err_;
  EXPECT_NE(out_.find("default store"), std::string::npos) << out_;
  ASSERT_EQ(Run({"account", "add", "Home", "--maildir", home_, "--user", "ann"}), 0) << err_;

  // A .reg file can list them: one section per account, named in "Accounts" in their order.
  EXPECT_EQ(platform::GetSetting("Quillora", "Accounts\\Work", "IMAP"), "imaps://mail.example.org");
  EXPECT_EQ(platform::GetSetting("Quillora", "Accounts\\Work", "User"), "ann");
  auto accounts = LoadAccounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "Work");
  EXPECT_EQ(accounts[1].maildir, home_);

  // The password is in the credentials file (0600), once per server, and nowhere else.
  struct stat st {};
  ASSERT_EQ(stat(CredentialsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Credentials(),
            "imaps://mail.example.org ann correct horse\n"
            "smtps://mail.example.org:465 ann correct horse\n");
  EXPECT_EQ(AccountPassword(accounts[0], accounts[0].imap), "correct horse");
  for (const auto& [key, value] : platform::GetAllSettings("Quillora", "Accounts\\Work"))
    EXPECT_EQ(value.find("horse"), std::string::npos) << key;

  ASSERT_EQ(Run({"account", "list"}), 0);
  EXPECT_EQ(out_,
            "Work\tann\timap=imaps://mail.example.org smtp=smtps://mail.example.org:465\n"
            "Home\tann\tmaildir=" +
                home_ + "\n");
  EXPECT_EQ(out_.find("horse"), std::string::npos);
}

TEST_F(AccountsTest, BadInputIsRefusedBeforeAnythingIsKept) {
  struct Row {
    const char* id;
    std::vector<std::string> args;
    std::string input;
  } rows[] = {
      {"no password", {"account", "add", "A", "--imap", "imaps://h", "--user", "ann"}, ""},
      {"no user", {"account", "add", "A", "--imap", "imaps://h"}, "pw\n"},
      {"no server", {"account", "add", "A", "--user", "ann"}, "pw\n"},
      {"wrong scheme", {"account", "add", "A", "--imap", "http://h", "--user", "ann"}, "pw\n"},
      {"user in address",
       {"account", "add", "A", "--imap", "imaps://x:y@h", "--user", "a"},
       "pw\n"},
      {"bad name", {"account", "add", "a/b", "--imap", "imaps://h", "--user", "ann"}, "pw\n"},
      {"bad pin",
       {"account", "add", "A", "--imap", "imaps://h", "--user", "a", "--pin", "ab"},
       "pw\n"},
      {"missing maildir", {"account", "add", "A", "--maildir", "/no/such/folder"}, ""},
  };
  for (const auto& row : rows) {
    EXPECT_NE(Run(row.args, row.input), 0) << row.id;
    EXPECT_NE(err_, "") << row.id;
    EXPECT_TRUE(LoadAccounts().empty()) << row.id;
    EXPECT_EQ(Credentials(), "") << row.id;
  }
  ASSERT_EQ(Run({"account", "add", "A", "--imap", "imaps://h", "--user", "ann"}, "one\n"), 0);
  EXPECT_EQ(Run({"account", "add", "a", "--imap", "imaps://other", "--user", "bob"}, "two\n"), 1);
  EXPECT_NE(err_.find("exists already"), std::string::npos) << err_;
  EXPECT_EQ(Credentials(), "imaps://h ann one\n");
}

TEST_F(AccountsTest, TheFirstAccountFillsTheDefaultStoreAndFurtherOnesStoresOfTheirOwn) {
  ASSERT_EQ(Run({"account", "add", "Work", "--imap", "imaps://a", "--user", "ann"}, "pw\n"), 0);
  ASSERT_EQ(Run({"account", "add", "Home", "--imap", "imaps://b", "--user", "ann"}, "pw\n"), 0);
  auto store = StoreOf(*app_);
  auto accounts = LoadAccounts();
  std::int64_t work = AccountStoreId(*store, accounts[0]);
  std::int64_t home = AccountStoreId(*store, accounts[1]);
  EXPECT_EQ(work, store->DefaultStoreId());
  EXPECT_NE(home, work);
  EXPECT_EQ(StoreRoot(*store, home).name, "Home");

  // Mail mirrored into the second store; the first account goes, the second keeps its store.
  SyncFolder inbox =
      MirrorFolder(*store, accounts[1], home, "INBOX", "/", {"INBOX"}, olFolderInbox);
  ItemPtr kept = DeliverMessage(*app_, Message("Kept"), MakeFolderObject(store, inbox.folder_id));
  ASSERT_EQ(Run({"account", "remove", "Work"}), 0) << err_;
  EXPECT_EQ(Credentials(), "imaps://b ann pw\n");
  EXPECT_EQ(AccountStoreId(*store, LoadAccounts()[0]), home);

  // Removed without --delete-local its mail stays; with it, its store goes.
  ASSERT_EQ(Run({"account", "remove", "Home"}), 0) << err_;
  EXPECT_NE(ns_->GetItemFromID(kept->EntryID()), nullptr);
  ASSERT_EQ(Run({"account", "add", "Home", "--imap", "imaps://b", "--user", "ann"}, "pw\n"), 0);
  EXPECT_EQ(AccountStoreId(*store, LoadAccounts()[0]), store->DefaultStoreId());
  ASSERT_EQ(Run({"account", "add", "Old", "--imap", "imaps://c", "--user", "ann"}, "pw\n"), 0);
  std::int64_t old = AccountStoreId(*store, LoadAccounts()[1]);
  ASSERT_EQ(Run({"account", "remove", "Old", "--delete-local"}), 0) << err_;
  for (const auto& root : store->Roots()) EXPECT_NE(root.store_id, old);
  EXPECT_TRUE(Credentials().find("imaps://c") == std::string::npos);
}

TEST_F(AccountsTest, ServerFolderNamesStayNamesAndFindTheStandardFolders) {
  ASSERT_EQ(Run({"account", "add", "Work", "--imap", "imaps://a", "--user", "ann"}, "pw\n"), 0);
  auto store = StoreOf(*app_);
  Account work = LoadAccounts()[0];
  std::int64_t id = AccountStoreId(*store, work);
  auto inbox = MirrorFolder(*store, work, id, "INBOX", "/", {"INBOX"}, olFolderInbox);
  EXPECT_EQ(inbox.folder_id, store->DefaultFolder(olFolderInbox)->id);
  auto trash = MirrorFolder(*store, work, id, "Trash", "/", {"Trash"}, olFolderDeletedItems);
  EXPECT_EQ(trash.folder_id, store->DefaultFolder(olFolderDeletedItems)->id);
  auto junk = MirrorFolder(*store, work, id, "Junk", "/", {"Junk"}, kFolderJunk);
  EXPECT_EQ(store->FolderById(junk.folder_id)->name, "Junk E-mail");
  auto sub = MirrorFolder(*store, work, id, "INBOX/Projects", "/", {"INBOX", "Projects"}, 0);
  EXPECT_EQ(store->FolderById(sub.folder_id)->parent_id, inbox.folder_id);
  auto hostile =
      MirrorFolder(*store, work, id, "Inbox/../../etc", "/", {"Inbox", "..", "..", "etc"}, 0);
  auto etc = store->FolderById(hostile.folder_id);
  EXPECT_EQ(etc->name, "etc");
  EXPECT_EQ(store->FolderById(store->FolderById(etc->parent_id)->id)->name, "..");
  // A server folder named like a local folder of other items gets a name of its own.
  auto calendar = MirrorFolder(*store, work, id, "Calendar", "/", {"Calendar"}, 0);
  EXPECT_EQ(store->FolderById(calendar.folder_id)->name, "Calendar (mail)");
  EXPECT_EQ(MirrorFolder(*store, work, id, "Calendar", "/", {"Calendar"}, 0).id, calendar.id);
}

}  // namespace
}  // namespace quillora::pim::testing

// Large attachments kept in files beside the store's database: written with their item, back
// byte for byte, removed with the last attachment in them, gone with a transaction that did not
// commit, and cleared at opening when nothing refers to them.
#include <filesystem>
#include <random>

#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "pim/stored_message.h"
#include "pim/transaction.h"
#include "support/files.h"

namespace quillora::pim::testing {
namespace {

namespace fs = std::filesystem;

using support::RandomBytes;

class AttachmentFilesTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    store_ = StoreOf(*app_);
    inbox_ = store_->DefaultFolder(olFolderInbox)->id;
  }
  // A mail with attachments of these sizes, saved into the Inbox; its id.
  std::int64_t SaveMail(const std::vector<size_t>& sizes, Store* store = nullptr) {
    ItemData item;
    item.fields["Subject"] = Value(std::string("photos"));
    unsigned seed = 1;
    for (size_t size : sizes) {
      AttachmentData a;
      a.file_name = "photo" + std::to_string(seed) + ".jpg";
      a.display_name = a.file_name;
      a.data = RandomBytes(size, seed++);
      item.attachments.push_back(std::move(a));
    }
    (store ? *store : *store_).SaveItem(item, inbox_);
    return item.id;
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (!fs::exists(store_->attachment_folder())) return names;
    for (const auto& entry : fs::directory_iterator(store_->attachment_folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::int64_t> AttachmentRows(std::int64_t id) {
    std::vector<std::int64_t> rows;
    sql::Stmt s(store_->db(), "SELECT id FROM attachments WHERE item_id = ? ORDER BY pos");
    s.Bind(1, id);
    while (s.Step()) rows.push_back(s.Int(0));
    return rows;
  }
  std::shared_ptr<Store> store_;
  std::int64_t inbox_ = 0;
};

TEST_F(AttachmentFilesTest, LargeAttachmentsGoToOneFileAndComeBackWhole) {
  std::int64_t id = SaveMail({100000, 1000, 40000});
  EXPECT_EQ(Files().size(), 1u);  // one file for the transaction, the small one in its row
  auto rows = AttachmentRows(id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(store_->AttachmentBytes(rows[0]), RandomBytes(100000, 1));
  EXPECT_EQ(store_->AttachmentBytes(rows[1]), RandomBytes(1000, 2));
  EXPECT_EQ(store_->AttachmentBytes(rows[2]), RandomBytes(40000, 3));
  EXPECT_EQ(store_->db().QueryInt("SELECT count(*) FROM attachments WHERE data_file IS NULL"), 1);

  // Another process's connection reads them as well.
  Store other(store_->path());
  EXPECT_EQ(other.AttachmentBytes(rows[2]), RandomBytes(40000, 3));

  // A file cut short is reported, not read as if whole.
  fs::resize_file(fs::path(store_->attachment_folder()) / Files()[0], 1000);
  EXPECT_THROW(store_->AttachmentBytes(rows[2]), Error);
}

TEST_F(AttachmentFilesTest, AFileGoesWithTheLastAttachmentInIt) {
  std::int64_t first = 0, second = 0;
  {
    sql::WriteTx tx(store_->db());  // both items in one transaction: one file
    first = SaveMail({50000});
    second = SaveMail({60000, 70000});
    tx.Commit();
  }
  ASSERT_EQ(Files().size(), 1u);
  store_->RemoveItem(first);
  EXPECT_EQ(Files().size(), 1u);  // the second item's attachments are still in it

  // An attachment taken off an item frees nothing while the item's other one is in the file.
  ItemData item = store_->LoadItem(second);
  item.attachments.erase(item.attachments.begin());
  item.attachments_changed = true;
  store_->SaveItem(item, inbox_);
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(store_->AttachmentBytes(AttachmentRows(second)[0]), RandomBytes(70000, 2));

  // Removed with its folder, the last attachment takes the file along.
  auto folder = store_->AddFolder(inbox_, "Photos", olMailItem);
  store_->MoveItem(second, folder.id);
  store_->RemoveFolder(folder.id);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(store_->db().QueryInt("SELECT count(*) FROM freed_attachment_files"), 0);
}

TEST_F(AttachmentFilesTest, ATransactionThatDoesNotCommitLeavesNoFile) {
  {
    sql::WriteTx tx(store_->db());
    SaveMail({50000});
    EXPECT_EQ(Files().size(), 1u);
  }  // rolled back
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(store_->db().QueryInt("SELECT count(*) FROM attachments"), 0);

  // A removal inside a transaction that is rolled back keeps the file its rows need.
  std::int64_t id = SaveMail({50000});
  EXPECT_THROW(InStoreTransaction(*app_,
                                  [&] {
                                    store_->RemoveItem(id);
                                    throw Error("stopped");
                                  }),
               Error);
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(store_->AttachmentBytes(AttachmentRows(id)[0]), RandomBytes(50000, 1));
}

TEST_F(AttachmentFilesTest, AFolderThatCannotBeMadeRefusesTheItemWhole) {
  // Where the folder of the files should be, a file: nothing of the item may be stored.
  support::WriteFile(store_->attachment_folder(), "in the way");
  EXPECT_THROW(SaveMail({50000}), Error);
  EXPECT_EQ(store_->db().QueryInt("SELECT count(*) FROM items WHERE folder_id = " +
                                  std::to_string(inbox_)),
            0);
  fs::remove(store_->attachment_folder());
  SaveMail({50000});
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(AttachmentFilesTest, FilesNothingRefersToAreRemovedAtOpening) {
  std::int64_t id = SaveMail({50000});
  ASSERT_EQ(Files().size(), 1u);
  std::string kept = Files()[0];
  // What a writer killed before its commit leaves, and a name that is not the store's.
  support::WriteFile(store_->attachment_folder() + "/999999.dat", RandomBytes(30000, 9));
  support::WriteFile(store_->attachment_folder() + "/notes.txt", "mine");
  // A removal whose process ended between its commit and taking the file away.
  std::string freed = store_->attachment_folder() + "/" + std::to_string(id + 1000) + ".dat";
  {
    sql::WriteTx tx(store_->db());
    store_->db().Exec("INSERT INTO freed_attachment_files(number) VALUES(" +
                      std::to_string(id + 1000) + ")");
    tx.Commit();
  }
  support::WriteFile(freed, "freed");

  Store reopened(store_->path());
  EXPECT_EQ(Files(), (std::vector<std::string>{kept, "notes.txt"}));
  EXPECT_EQ(reopened.AttachmentBytes(AttachmentRows(id)[0]), RandomBytes(50000, 1));
}

}  // namespace
}  // namespace quillora::pim::testing

// qlmail import on a disk that fills: the import stops with one line naming the full disk, counts
// only what it committed, leaves no file behind that nothing refers to, and once there is room a
// second run stores the rest.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_helpers.h"
#include "pim/stored_message.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

class FullDiskImportTest : public ProgramTest {
 protected:
  void TearDown() override {
    if (!home_.empty()) umount2(home_.c_str(), MNT_DETACH);
    ProgramTest::TearDown();
  }
  /// Runs qlmail; its standard output and error together, and its exit status.
  support::Output Qlmail(const std::vector<std::string>& args) {
    return support::RunForOutput("timeout 60 " +
                                 CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) + " 2>&1");
  }
  std::string home_;
};

struct Filling {
  const char* id;
  bool attachment;  // a large attachment (its file beside the store) or a long text (the log)
};

// Before, the import ended with SQLite's bare "database or disk is full" and no count of what
// it had stored (or, after a committed batch, with "cannot commit - no transaction is active").
TEST_F(FullDiskImportTest, AnImportThatFillsTheDiskStopsNamingItAndStoresTheRestOnceThereIsRoom) {
  for (const Filling& filling : {Filling{"attachments", true}, Filling{"texts", false}}) {
    SCOPED_TRACE(filling.id);
    std::string small = dir_ + "/" + filling.id;
    Write(std::string(filling.id) + "/.keep", "");
    if (!MountSmallDisk(small)) GTEST_SKIP() << "no mount namespace here for a small disk";
    home_ = small;
    setenv("QUILLORA_HOME", home_.c_str(), 1);

    Write("before/cur/1", "From: Ann <ann@example.com>\r\nSubject: before\r\n\r\nHello.\r\n");
    fs::create_directories(dir_ + "/before/new");
    ASSERT_EQ(Qlmail({"import", dir_ + "/before"}).text, "1 delivered\n");

    // Ten messages of 20 KB that cannot be packed smaller, against 100 KB of room.
    std::mt19937 random(11);
    std::string maildir = dir_ + "/" + filling.id + "-mail";
    for (int i = 0; i < 10; ++i) {
      std::string bytes(20000, '\0');
      for (auto& c : bytes) c = static_cast<char>(random());
      std::string text = pim::EncodeBase64Lines(bytes, 76, "\r\n");
      std::string head = "Message-ID: <" + std::to_string(i) + ".full@example.com>\r\n" +
                         "From: Ann <ann@example.com>\r\nSubject: m" + std::to_string(i) + "\r\n";
      std::string message =
          filling.attachment
              ? head +
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nThe data.\r\n--b\r\n"
                    "Content-Type: application/octet-stream\r\nContent-Disposition: "
                    "attachment; filename=\"d.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                    "\r\n" +
                    text + "\r\n--b--\r\n"
              : head + "\r\n" + text + "\r\n";
      fs::create_directories(maildir + "/cur");
      Write(std::string(filling.id) + "-mail/cur/" + std::to_string(i), message);
    }
    Fill(home_ + "/filler");
    fs::resize_file(home_ + "/filler", fs::file_size(home_ + "/filler") - 100 * 1024);

    support::Output full = Qlmail({"import", maildir});
    EXPECT_EQ(full.status, 1) << full.text;
    EXPECT_EQ(full.text.substr(0, full.text.find('\n')), "0 delivered") << full.text;
    EXPECT_NE(full.text.find(maildir + ": the disk of the store is full"), std::string::npos)
        << full.text;
    EXPECT_EQ(full.text.find("cannot commit"), std::string::npos) << full.text;
    EXPECT_EQ(support::Lines(full.text).size(), 2u) << "one line for the full disk\n" << full.text;
    std::string items = Qlmail({"items", "Inbox"}).text;
    EXPECT_EQ(support::Lines(items).size(), 1u) << items;
    if (fs::exists(home_ + "/pim/Outlook.db-attachments")) {
      EXPECT_TRUE(fs::is_empty(home_ + "/pim/Outlook.db-attachments"))
          << "the rolled-back batch's attachment file is gone";
    }

    fs::remove(home_ + "/filler");
    EXPECT_EQ(Qlmail({"import", maildir}).text, "10 delivered\n");
    EXPECT_EQ(support::Lines(Qlmail({"items", "Inbox"}).text).size(), 11u);

    umount2(home_.c_str(), MNT_DETACH);
    home_.clear();
  }
}

}  // namespace
}  // namespace quillora::e2e

// Appending a file to an append-only file: the bytes land after what is there and before what
// comes next, and a file that moves while it is copied leaves nothing of itself behind.
#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "platform/append_file.h"
#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

using support::RandomBytes;

class AppendCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = support::MakeTempFolder("quillora_file_copy.");
    source_ = support::WriteFile(folder_ + "/source.bin", RandomBytes(kSize, 1));
    target_ = AppendFile::Create(folder_ + "/target.dat");
    ASSERT_NE(target_, nullptr);
    ASSERT_TRUE(target_->Append("before"));
  }
  void TearDown() override {
    SetAppendCopyPauseForTesting(nullptr);
    SetCopyByteLimitForTesting(0);
    target_.reset();
    support::RemoveFolder(folder_);
  }
  // More than one piece of the copy, so that something can happen between two of them.
  static constexpr size_t kSize = 9 * 1024 * 1024 + 321;
  std::string folder_, source_;
  std::unique_ptr<AppendFile> target_;
};

TEST_F(AppendCopyTest, TheFileLandsWholeBetweenWhatWasThereAndWhatComesNext) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "through a buffer" : "in the kernel");
    // The test limit is kept by the buffered copy only: a high one takes that way.
    SetCopyByteLimitForTesting(buffered ? std::uint64_t{1} << 40 : 0);
    std::uint64_t start = target_->size();
    AppendedCopy copied = AppendCopyOfFile(source_, *target_);
    ASSERT_TRUE(copied.ok) << copied.error;
    EXPECT_EQ(copied.size, kSize);
    EXPECT_EQ(target_->size(), start + kSize);
    ASSERT_TRUE(target_->Append("after"));
    ASSERT_TRUE(target_->Sync());
    auto back = ReadFileRange(target_->path(), start, kSize + 5);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == support::ReadFile(source_) + "after") << "the copy came back changed";
  }
  EXPECT_EQ(ReadFileRange(target_->path(), 0, 6).value_or(""), "before");
}

TEST_F(AppendCopyTest, AFileThatMovesWhileCopiedLeavesNothingBehind) {
  struct Case {
    const char* id;
    std::function<void(const std::string& source)> meanwhile;
  };
  const Case cases[] = {
      {"grows", [](const std::string& s) { support::WriteFile(s, RandomBytes(kSize + 10, 2)); }},
      {"is cut short", [](const std::string& s) { fs::resize_file(s, 4096); }},
      {"is removed", [](const std::string& s) { fs::remove(s); }},
      {"is replaced",
       [](const std::string& s) {
         support::WriteFile(s + ".new", RandomBytes(kSize, 3));
         fs::rename(s + ".new", s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    support::WriteFile(source_, RandomBytes(kSize, 1));
    std::uint64_t start = target_->size();
    SetAppendCopyPauseForTesting([&] { c.meanwhile(source_); });
    AppendedCopy copied = AppendCopyOfFile(source_, *target_);
    EXPECT_FALSE(copied.ok);
    EXPECT_NE(copied.error.find("changed while it was copied"), std::string::npos) << copied.error;
    EXPECT_EQ(target_->size(), start);
    EXPECT_EQ(fs::file_size(target_->path()), start);
    // The next append goes where the target's end is, not where the copy stopped.
    ASSERT_TRUE(target_->Append("next"));
    EXPECT_EQ(ReadFileRange(target_->path(), start, 4).value_or(""), "next");
  }
}

TEST_F(AppendCopyTest, AFullDiskOrAMissingFileIsSaidAndCutBack) {
  SetCopyByteLimitForTesting(1024 * 1024);
  AppendedCopy full = AppendCopyOfFile(source_, *target_);
  EXPECT_FALSE(full.ok);
  EXPECT_NE(full.error.find("disk is full"), std::string::npos) << full.error;
  EXPECT_EQ(fs::file_size(target_->path()), 6u);
  SetCopyByteLimitForTesting(0);

  AppendedCopy missing = AppendCopyOfFile(folder_ + "/missing.bin", *target_);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot be read"), std::string::npos) << missing.error;
  AppendedCopy folder = AppendCopyOfFile(folder_, *target_);
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(target_->size(), 6u);
}

}  // namespace
}  // namespace quillora::platform

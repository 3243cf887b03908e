// The store's size against the raw mail it holds, and the reads made of it: a Maildir of
// real-looking mail (plain text, text with HTML, and half of the messages with an attachment of
// 10-150 KB) imported into an empty store; then every item loaded, every attachment read and
// every message as received read back (and compared byte for byte with its file).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/mail_corpus.h"
#include "pim/client.h"
#include "pim/store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long long FileSize(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<long long>(size);
}

namespace fs = std::filesystem;

void Run(const fs::path& root, int count, bool with_attachments) {
  fs::remove_all(root);
  fs::path maildir = root / "Maildir";
  long long raw = bench_mail::WriteMaildir(maildir, count, with_attachments);
  std::printf("\nMaildir of %d messages, %.1f MB%s\n", count, raw / 1e6,
              with_attachments ? ", half with an attachment of 10-150 KB"
                               : ", a fifth with an attachment of 2 KB");

  setenv("QUILLORA_HOME", (root / "home").c_str(), 1);
  {
    auto app = quillora::pim::OpenApplication("Bench");
    auto start = Clock::now();
    auto result = quillora::pim::ImportMail(*app, maildir.string());
    std::printf("import             : %ld messages in %.2f s\n", result.delivered, Seconds(start));
  }
  fs::path db = root / "home" / "pim" / "Bench.db";
  quillora::pim::Store store(db.string());
  store.db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The files of large attachments beside the database count too, in whole blocks of 4 KB as
  // the disk holds them.
  long long beside = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(store.attachment_folder(), error))
    beside += (FileSize(entry.path()) + 4095) / 4096 * 4096;
  long long stored = FileSize(db) + FileSize(db.string() + "-wal") + beside;
  std::printf(
      "store              : %.1f MB = %.2f x the raw mail (goal: at most 1.30), of which "
      "%.1f MB attachment files\n",
      stored / 1e6, static_cast<double>(stored) / raw, beside / 1e6);

  std::vector<std::int64_t> ids;
  {
    quillora::pim::sql::Stmt s(store.db(),
                               "SELECT id FROM items WHERE raw IS NOT NULL ORDER BY id");
    while (s.Step()) ids.push_back(s.Int(0));
  }
  // The best of five rounds (the first warms the page cache), as the machine is shared.
  // An item loads its small fields and keeps its long texts packed until they are asked for;
  // the second figure is a load followed by reading both bodies, as a read-out of a mail does.
  double load = 1e9, load_bodies = 1e9, read = 1e9;
  size_t body = 0, bytes = 0;
  std::vector<std::int64_t> attachments;
  auto text_of = [](const quillora::pim::ItemData& item, const char* name) {
    auto packed = quillora::pim::PackedFieldText(item, name);
    if (packed) return *packed;
    auto it = item.fields.find(name);
    return it == item.fields.end() ? std::string() : it->second.ToText();
  };
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    attachments.clear();
    for (auto id : ids) {
      auto item = store.LoadItem(id);
      for (const auto& a : item.attachments) attachments.push_back(a.rowid);
    }
    load = std::min(load, Seconds(start));
    start = Clock::now();
    body = 0;
    for (auto id : ids) {
      auto item = store.LoadItem(id);
      body += text_of(item, "Body").size() + text_of(item, "HTMLBody").size();
    }
    load_bodies = std::min(load_bodies, Seconds(start));
    start = Clock::now();
    bytes = 0;
    for (auto rowid : attachments) bytes += store.AttachmentBytes(rowid).size();
    read = std::min(read, Seconds(start));
  }
  std::printf("load every item    : %6.1f us per item\n", load / ids.size() * 1e6);
  std::printf("load, read bodies  : %6.1f us per item (%zu bytes of body text)\n",
              load_bodies / ids.size() * 1e6, body);
  std::printf("read attachments   : %6.1f us per attachment (%zu of them, %.1f MB)\n",
              read / attachments.size() * 1e6, attachments.size(), bytes / 1e6);
#ifndef STORE_SIZE_BENCH_NO_RECEIVED
  auto start = Clock::now();
  bytes = 0;
  for (auto id : ids) bytes += store.ReceivedMessage(id)->size();
  read = Seconds(start);
  std::printf("read messages whole: %6.1f us per message (%.1f MB)\n", read / ids.size() * 1e6,
              bytes / 1e6);
  // Every message comes back as its file had it.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(maildir / "cur")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  long mismatched = 0;
  for (size_t i = 0; i < files.size() && i < ids.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (*store.ReceivedMessage(ids[i]) != text.str()) ++mismatched;
  }
  std::printf("byte for byte      : %zu messages, %ld differ\n", ids.size(), mismatched);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 4000;
  fs::path root = fs::temp_directory_path() / "store-size-bench";
  Run(root / "plain", count, false);
  Run(root / "attachments", count, true);
  if (argc <= 2 || std::string(argv[2]) != "keep") fs::remove_all(root);
  return 0;
}

// `qlmail items` of a large folder: seconds, items per second and peak resident memory of the
// listing of an Inbox of 100 and of 1,000,000 items, next to the sqlite3 shell reading the same
// rows from the same database (the anchor: the cost of the query alone).
//
// Usage: qlmail_items_bench [ITEMS]   (default 1000000)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "pim/store.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Wall seconds of a shell command (its output thrown away).
double Seconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system((command + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest resident size of any waited-for child so far, in MB.
double PeakChildMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Adds count mail items to the Inbox straight through SQL (a million saves one by one would
// measure the store's writes, not the listing), on the store's own connection, which knows the
// collations of its indexes.
void FillInbox(long count) {
  auto store = quillora::pim::Store::Open("Outlook");
  store->db().Exec(
      "BEGIN;"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
      std::to_string(count) +
      ") INSERT INTO items(entry_id, folder_id, seq, item_type, saved, subject, sender_name) "
      "SELECT printf('BENCH%012d', x), (SELECT id FROM folders WHERE role = 6), 1000000000 + x, "
      "0, 1, 'Quarterly report, part ' || x, 'Sender ' || (x % 97) FROM n;"
      "COMMIT;");
}

}  // namespace

int main(int argc, char** argv) {
  long large = argc > 1 ? std::atol(argv[1]) : 1000000;
  fs::path root = fs::temp_directory_path() /
                  ("quillora_items_bench." + std::to_string(std::random_device()()));
  // The build tree's qlmail, beside this program's folder.
  const std::string qlmail =
      (fs::absolute(argv[0]).parent_path().parent_path() / "pim" / "qlmail").string();
  std::printf("%-10s %10s %12s %10s %12s %8s\n", "items", "qlmail s", "items/s", "peak MB",
              "sqlite3 s", "ratio");
  for (long count : {100L, large}) {
    fs::path home = root / std::to_string(count);
    fs::create_directories(home);
    setenv("QUILLORA_HOME", home.c_str(), 1);
    Seconds(Quote(qlmail) + " folders");  // makes the store
    std::string db = (home / "pim" / "Outlook.db").string();
    FillInbox(count);
    Seconds(Quote(qlmail) + " items Inbox");  // warm the page cache
    double ours = Seconds(Quote(qlmail) + " items Inbox");
    double peak = PeakChildMegabytes();
    double anchor = Seconds("sqlite3 " + Quote(db) +
                            " \"SELECT entry_id, item_type, subject FROM items WHERE folder_id = "
                            "(SELECT id FROM folders WHERE role = 6) ORDER BY seq\"");
    std::printf("%-10ld %10.3f %12.0f %10.1f %12.3f %8.2f\n", count, ours, count / ours, peak,
                anchor, ours / anchor);
  }
  fs::remove_all(root);
  return 0;
}

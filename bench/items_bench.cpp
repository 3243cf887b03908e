// Figures for the item commands, attachments and sending, on real client stores in temporary
// QUILLORA_HOMEs:
//   - Send of a 50 MB file to three recipients, the whole way (quilsa files the mail, qlmail's
//     transport builds the MIME message and submits it to a local SMTP sink), against cp of the
//     same file and cp + sync: wall time and peak memory of each program, as /usr/bin/time
//     reports them, medians of several rounds;
//   - CopyAttachments of a mail with 100 attachments, and SaveAs of 1,000 mails to text, in
//     items per second;
//   - MoveItem and DeleteItem in a folder of 100 items and of 100,000 items, time per call.
// Usage: items_bench [send|copy|move]... (all three when none is named).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/objects.h"
#include "pim/outlook_model.h"
#include "pim/store.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A fresh QUILLORA_HOME under a folder removed when the program ends.
std::string NewHome(const std::string& name) {
  struct Base {
    std::string path;
    Base() {
      char tmpl[] = "/tmp/quillora_items_bench.XXXXXX";
      path = mkdtemp(tmpl);
    }
    ~Base() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static Base base;
  std::string home = base.path + "/" + name;
  fs::create_directories(home);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  return home;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command under /usr/bin/time; its wall seconds and peak resident memory in MB.
struct Measured {
  double seconds = 0;
  double peak_mb = 0;
  int status = 0;
};
Measured Timed(const std::string& command, const std::string& home) {
  std::string report = home + "/time.out";
  std::string line =
      "/usr/bin/time -f '%e %M' -o '" + report + "' " + command + " >>'" + home + "/output' 2>&1";
  Measured m;
  // The wall time is taken here: time's own is given in hundredths, too coarse for a copy.
  auto start = Clock::now();
  m.status = std::system(line.c_str());
  m.seconds = Seconds(start);
  std::istringstream in(Slurp(report));
  double reported = 0, kb = 0;
  in >> reported >> kb;
  m.peak_mb = kb / 1024;
  return m;
}

void SendBench() {
  std::string home = NewHome("send");
  const std::string binary = QUILLORA_BINARY_DIR;
  // A sink that takes each message and throws it away, so that its own speed does not count: the
  // message's lines are not read one by one, its end is looked for in large reads.
  std::ofstream(home + "/sink.py")
      << "import socketserver, os, sys\n"
         "class H(socketserver.StreamRequestHandler):\n"
         "    def handle(self):\n"
         "        w = lambda s: self.wfile.write((s + '\\r\\n').encode())\n"
         "        w('220 sink')\n"
         "        while True:\n"
         "            line = self.rfile.readline()\n"
         "            if not line: return\n"
         "            u = line.strip().upper()\n"
         "            if u == b'DATA':\n"
         "                w('354 go on')\n"
         "                tail = b'\\r\\n'\n"
         "                while True:\n"
         "                    chunk = self.rfile.read1(1 << 20)\n"
         "                    if not chunk: return\n"
         "                    tail = (tail + chunk)[-5:]\n"
         "                    if tail == b'\\r\\n.\\r\\n': break\n"
         "                w('250 queued')\n"
         "            elif u == b'QUIT': w('221 bye'); return\n"
         "            else: w('250 ok')\n"
         "s = socketserver.TCPServer(('127.0.0.1', 0), H)\n"
         "open(sys.argv[1] + '.tmp', 'w').write(str(s.server_address[1]))\n"
         "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
         "s.serve_forever()\n";
  std::system(
      ("python3 '" + home + "/sink.py' '" + home + "/port' & echo $! > '" + home + "/sink.pid'")
          .c_str());
  for (int i = 0; i < 200 && !fs::exists(home + "/port"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::string port = Slurp(home + "/port");
  platform::SaveSetting(platform::kApplication, "Client", "Transport", "smtp://127.0.0.1:" + port);
  platform::SaveSetting(platform::kApplication, "Client", "Address", "pat@example.com");
  platform::SaveSetting(platform::kApplication, "General", "RootPath", home + "/root");
  fs::create_directories(home + "/root");

  // 50 MB that does not compress to nothing.
  {
    std::ofstream big(home + "/big.dat", std::ios::binary);
    std::string block(1 << 20, '\0');
    unsigned state = 12345;
    for (int mb = 0; mb < 50; ++mb) {
      for (char& c : block) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
      big.write(block.data(), block.size());
    }
  }
  std::ofstream(home + "/root/Send.qls")
      << "[Init]\r\nCommand=Send " << home
      << "/big.dat to ann@example.com; bob@example.org; carol@example.net\r\n";
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (home + "/transcript").c_str(), 1);
  // Each round runs every peer once, in turn, so that a moment of load on a shared machine falls
  // on one round of all of them rather than on one program; the medians are compared.
  constexpr int kRounds = 5;
  std::vector<Measured> cp, cp_sync, filed, sent;
  bool failed = false;
  for (int round = 0; round < kRounds; ++round) {
    std::string copy = home + "/copy" + std::to_string(round) + ".dat";
    cp.push_back(Timed("cp '" + home + "/big.dat' '" + copy + "'", home));
    fs::remove(copy);
    // The store keeps the file durably, so the copy made durable too is the fairer peer.
    cp_sync.push_back(
        Timed("sh -c \"cp '" + home + "/big.dat' '" + copy + "' && sync '" + copy + "'\"", home));
    fs::remove(copy);
    filed.push_back(Timed("'" + binary + "/host/quilsa' '" + home + "/root/Send.qls'", home));
    sent.push_back(Timed("'" + binary + "/qlmail/qlmail' send", home));
    failed = failed || filed.back().status || sent.back().status;
  }
  std::system(("kill $(cat '" + home + "/sink.pid')").c_str());
  auto median = [](std::vector<Measured> runs, double Measured::*of) {
    std::sort(runs.begin(), runs.end(),
              [&](const Measured& a, const Measured& b) { return a.*of < b.*of; });
    return runs[runs.size() / 2].*of;
  };
  auto range = [](const std::vector<Measured>& runs) {
    auto [low, high] = std::minmax_element(
        runs.begin(), runs.end(),
        [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    char text[64];
    std::snprintf(text, sizeof text, "(%.2f-%.2f)", low->seconds, high->seconds);
    return std::string(text);
  };
  auto line = [&](const char* name, const std::vector<Measured>& runs) {
    std::printf("  %-30s %6.2f s %-12s peak %6.1f MB\n", name, median(runs, &Measured::seconds),
                range(runs).c_str(), median(runs, &Measured::peak_mb));
  };
  std::vector<Measured> whole_runs;
  for (int round = 0; round < kRounds; ++round) {
    Measured m;
    m.seconds = filed[round].seconds + sent[round].seconds;
    m.peak_mb = std::max(filed[round].peak_mb, sent[round].peak_mb);
    whole_runs.push_back(m);
  }
  double whole = median(whole_runs, &Measured::seconds);
  double cp_time = median(cp, &Measured::seconds);
  double cp_sync_time = median(cp_sync, &Measured::seconds);
  std::printf("Send of a 50 MB file to three recipients (medians of %d rounds, range)\n", kRounds);
  line("cp of the file:", cp);
  line("cp + sync of the file:", cp_sync);
  line("quilsa Send (filed in store):", filed);
  line("qlmail send (MIME + SMTP):", sent);
  line("whole send:", whole_runs);
  std::printf(
      "  whole send / cp: %.1fx the time (/ cp + sync: %.1fx); peak memory %.1fx the file "
      "size%s\n",
      cp_time > 0 ? whole / cp_time : 0.0, cp_sync_time > 0 ? whole / cp_sync_time : 0.0,
      median(whole_runs, &Measured::peak_mb) / 50.0, failed ? "  (a program failed)" : "");
  if (failed) std::printf("%s", Slurp(home + "/output").c_str());
}

struct Session {
  pim::ApplicationPtr app;
  pim::NameSpacePtr ns;
  outlook::ProgramState program;
  std::unique_ptr<outlook::QLOutlook> qlo;
  Session() {
    app = pim::OpenApplication();
    ns = app->GetNamespace("MAPI");
    ns->Logon();
    qlo = outlook::MakeQLOutlook(program);
  }
};

void CopyBench() {
  std::string home = NewHome("copy");
  platform::SaveSetting(platform::kApplication, "General", "RootPath", home);
  Session s;
  auto from = std::dynamic_pointer_cast<pim::MailItem>(s.app->CreateItem(pim::olMailItem));
  from->SetSubject("Files");
  for (int i = 0; i < 100; ++i) {
    std::string file = home + "/part" + std::to_string(i) + ".txt";
    std::ofstream(file) << std::string(10000, static_cast<char>('a' + i % 26));
    from->Attachments()->Add(file);
  }
  from->Save();
  std::string body;
  for (int i = 0; i < 100; ++i) body += "<<file " + std::to_string(i) + ">> ";
  auto to = std::dynamic_pointer_cast<pim::MailItem>(s.app->CreateItem(pim::olMailItem));
  to->SetSubject("Report");
  to->SetBody(body);
  to->Save();
  Value source{ObjectRef(from)}, target{ObjectRef(to)};
  auto start = Clock::now();
  s.qlo->CopyAttachments(source, target);
  double took = Seconds(start);
  std::printf("CopyAttachments of a mail with 100 attachments of 10 kB: %.3f s, %.0f items/s\n",
              took, 100 / took);

  // 1,000 mails saved as text.
  auto inbox = s.ns->GetDefaultFolder(pim::olFolderInbox);
  for (int i = 0; i < 1000; ++i) {
    pim::DeliverMessage(*s.app, "From: Ann <ann@example.com>\r\nSubject: Mail " +
                                    std::to_string(i) + "\r\n\r\nA body of a few words.\r\n");
  }
  fs::create_directories(home + "/saved");
  auto items = inbox->Items();
  start = Clock::now();
  for (long i = 1; i <= items->Count(); ++i) {
    items->Item(i)->SaveAs(home + "/saved/mail" + std::to_string(i) + ".txt", pim::olTXT);
  }
  took = Seconds(start);
  std::printf("SaveAs of 1,000 mails to text: %.3f s, %.0f items/s\n", took, 1000 / took);
}

// A store whose Inbox holds that many mails (written in large transactions).
void FillInbox(long size) {
  NewHome("move" + std::to_string(size));
  auto app = pim::OpenApplication();
  auto store = pim::StoreOf(*app);
  auto inbox = store->DefaultFolder(pim::olFolderInbox)->id;
  for (long done = 0; done < size;) {
    pim::sql::WriteTx tx(store->db());
    for (long i = 0; i < 5000 && done < size; ++i, ++done) {
      pim::ItemData mail;
      mail.item_type = pim::olMailItem;
      mail.fields["Subject"] = Value("Message " + std::to_string(done));
      mail.fields["Body"] = Value(std::string("A short body of a message."));
      store->SaveItem(mail, inbox);
    }
    tx.Commit();
  }
}

void MoveBench() {
  // Each call moves or deletes an item that is still in the Inbox, and that item is put back
  // before the next call (not timed): the folder keeps its size, and the calls at either size do
  // the same work. (With 100 items, a thousand calls on items picked in turn would otherwise
  // move items already moved and delete items already deleted.)
  const int kCalls = 500;
  double per_move[2] = {0, 0}, per_delete[2] = {0, 0};
  const long sizes[2] = {100, 100000};
  for (int k = 0; k < 2; ++k) {
    auto fill = Clock::now();
    FillInbox(sizes[k]);
    double filled = Seconds(fill);
    Session s;
    auto inbox = s.ns->GetDefaultFolder(pim::olFolderInbox);
    auto projects = inbox->Folders()->Add("Projects");
    Value folder{ObjectRef(projects)};
    // Items from the middle of the folder, fetched before the clock starts.
    std::vector<pim::ItemPtr> picked;
    for (int i = 0; i < kCalls; ++i) {
      picked.push_back(inbox->Items()->Item(1 + (sizes[k] / 2 + i) % sizes[k]));
    }
    double moving = 0, deleting = 0;
    for (int i = 0; i < kCalls; ++i) {
      Value item{ObjectRef(picked[i])};
      auto start = Clock::now();
      s.qlo->MoveItem(item, folder);
      moving += Seconds(start);
      picked[i]->Move(inbox);
      start = Clock::now();
      s.qlo->DeleteItem(item);
      deleting += Seconds(start);
      picked[i]->Move(inbox);
    }
    per_move[k] = moving / kCalls;
    per_delete[k] = deleting / kCalls;
    std::fprintf(stderr, "(filled %ld items in %.1f s)\n", sizes[k], filled);
  }
  std::printf("MoveItem:   %7.3f ms per call at 100 items, %7.3f ms at 100,000 (%.2fx)\n",
              per_move[0] * 1e3, per_move[1] * 1e3, per_move[1] / per_move[0]);
  std::printf("DeleteItem: %7.3f ms per call at 100 items, %7.3f ms at 100,000 (%.2fx)\n",
              per_delete[0] * 1e3, per_delete[1] * 1e3, per_delete[1] / per_delete[0]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> which(argv + 1, argv + argc);
  if (which.empty()) which = {"send", "copy", "move"};
  for (const std::string& name : which) {
    if (name == "send") SendBench();
    if (name == "copy") CopyBench();
    if (name == "move") MoveBench();
  }
  return 0;
}

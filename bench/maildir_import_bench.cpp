// Importing a Maildir of 10,000 generated, real-looking messages: messages per second for the
// client (in this process, and as the qlmail program), side by side with "notmuch new" on the
// same Maildir when notmuch is installed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pim/client.h"
#include "pim/outlook_model.h"
#include "platform/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakeMessage(int i, std::mt19937& random) {
  static const char* names[] = {"Ann Smith", "Bob Jones",      "Carol White",
                                "Dan Brown", "Renée François", "Jürgen Müller"};
  static const char* words[] = {"meeting", "report", "budget",   "lunch",   "project", "review",
                                "draft",   "plan",   "schedule", "invoice", "travel",  "notes"};
  auto word = [&] { return std::string(words[random() % 12]); };
  std::string from = names[random() % 6];
  std::string subject = word() + " " + word() + " #" + std::to_string(i);
  std::string body;
  for (int line = 0; line < 8 + static_cast<int>(random() % 30); ++line) {
    for (int w = 0; w < 10; ++w) body += word() + " ";
    body += "\n";
  }
  char date[64];
  std::snprintf(date, sizeof date, "Mon, %d Dec 2026 %02d:%02d:00 +0100", 1 + i % 28, i % 24,
                i % 60);
  std::string out =
      "Return-Path: <sender@example.com>\nReceived: from mx.example.com by mail.example.org\n";
  out += "From: =?UTF-8?Q?" +
         std::string(from.find("é") != std::string::npos ? "Ren=C3=A9e_Fran=C3=A7ois" : "") +
         "?= <sender" + std::to_string(i % 50) + "@example.com>\n";
  if (from.find("é") == std::string::npos)
    out = out.substr(0, out.rfind("From:")) + "From: " + from + " <sender" +
          std::to_string(i % 50) + "@example.com>\n";
  out += "To: Bench User <bench@example.org>\nSubject: " + subject + "\nDate: " + date + "\n";
  out += "Message-ID: <" + std::to_string(i) + ".bench@example.com>\nMIME-Version: 1.0\n";
  if (i % 5 == 0) {
    out += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
           std::to_string(i) + "\nContent-Type: text/plain; charset=utf-8\n\n" + body + "\n--b" +
           std::to_string(i) +
           "\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"data" +
           std::to_string(i) + ".bin\"\nContent-Transfer-Encoding: base64\n\n";
    for (int line = 0; line < 40; ++line)
      out += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\n";
    out += "--b" + std::to_string(i) + "--\n";
  } else if (i % 5 == 1) {
    out += "Content-Type: multipart/alternative; boundary=\"a" + std::to_string(i) + "\"\n\n--a" +
           std::to_string(i) + "\nContent-Type: text/plain\n\n" + body + "\n--a" +
           std::to_string(i) + "\nContent-Type: text/html\n\n<html><body><p>" + body +
           "</p></body></html>\n--a" + std::to_string(i) + "--\n";
  } else {
    out += "Content-Type: text/plain; charset=utf-8\n\n" + body;
  }
  return out;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / "maildir-import-bench";
  fs::remove_all(root);
  fs::path maildir = root / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  std::mt19937 random(42);
  for (int i = 0; i < count; ++i) {
    std::ofstream(maildir / "cur" / (std::to_string(1700000000 + i) + ".bench:2,S"),
                  std::ios::binary)
        << MakeMessage(i, random);
  }
  std::printf("Maildir of %d messages\n", count);

  setenv("QUILLORA_HOME", (root / "home-lib").c_str(), 1);
  auto app = quillora::pim::OpenApplication();
  auto start = Clock::now();
  quillora::pim::ImportResult result = quillora::pim::ImportMail(*app, maildir.string());
  double lib = Seconds(start);
  std::printf("client, in process : %6ld messages in %6.2f s = %8.0f messages/s (%zu refused)\n",
              result.delivered, lib, result.delivered / lib, result.refused.size());

  std::string qlmail = (fs::path(argv[0]).parent_path().parent_path() / "pim" / "qlmail").string();
  if (fs::exists(qlmail)) {
    setenv("QUILLORA_HOME", (root / "home-cli").c_str(), 1);
    start = Clock::now();
    auto status = quillora::platform::StartProgram(qlmail, {"import", maildir.string()}, 1, true);
    double cli = Seconds(start);
    std::printf("qlmail import      : %6d messages in %6.2f s = %8.0f messages/s (status %d)\n",
                count, cli, count / cli, status.value_or(-1));
  }

  std::string notmuch = quillora::platform::FindProgram("notmuch");
  if (notmuch.empty()) {
    std::printf("notmuch new        : notmuch is not installed\n");
    return 0;
  }
  fs::path config = root / "notmuch-config";
  std::ofstream(config) << "[database]\npath=" << maildir.string()
                        << "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                           "[new]\ntags=unread;inbox;\nignore=\n[search]\nexclude_tags=\n"
                           "[maildir]\nsynchronize_flags=true\n";
  setenv("NOTMUCH_CONFIG", config.c_str(), 1);
  start = Clock::now();
  auto status = quillora::platform::StartProgram(notmuch, {"new", "--quiet"}, 1, true);
  double nm = Seconds(start);
  std::printf("notmuch new        : %6d messages in %6.2f s = %8.0f messages/s (status %d)\n",
              count, nm, count / nm, status.value_or(-1));
  std::printf("ratio notmuch/client (in process): %.2f\n", nm / lib);
  return 0;
}

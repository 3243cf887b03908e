// Real-looking mail for the store and import benchmarks: plain, alternative (text and HTML) and
// mixed messages, half of them (with_attachments) carrying an attachment of 10-150 KB of
// incompressible bytes in base64, as photographs and PDFs are.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace bench_mail {

// Each three bytes become four characters. Non-empty output ends with a newline even when the last
// line is short, and empty input gives an empty string: 58 bytes make one line of 76 characters
// and a second of four.
inline std::string Base64Lines(const std::string& data) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended, which would set the high bits of
    // v and index past the alphabet.
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    // One leftover byte ends in "==", two in a single "=".
    out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    column += 4;
    if (column == 76) {
      out += '\n';
      column = 0;
    }
  }
  if (column) out += '\n';
  return out;
}

// The kind of message, its date and its ids follow from i; names, words and sizes come from the
// shared generator, so a message also depends on the draws made before it.
inline std::string MakeMessage(int i, std::mt19937& random, bool with_attachments) {
  static const char* names[] = {"Ann Smith", "Bob Jones",      "Carol White",
                                "Dan Brown", "Renée François", "Jürgen Müller"};
  static const char* words[] = {"meeting", "report", "budget",   "lunch",   "project", "review",
                                "draft",   "plan",   "schedule", "invoice", "travel",  "notes"};
  auto word = [&] { return std::string(words[random() % 12]); };
  std::string from = names[random() % 6];
  std::string subject = word() + " " + word() + " #" + std::to_string(i);
  std::string body;
  // The limit is drawn anew before each line, giving 8 to 37 lines with short bodies the likelier.
  for (int line = 0; line < 8 + static_cast<int>(random() % 30); ++line) {
    for (int w = 0; w < 10; ++w) body += word() + " ";
    body += "\n";
  }
  char date[64];
  // The remainders keep the fields in range: i = 100 gives day 17, 04:40.
  std::snprintf(date, sizeof date, "Mon, %d Dec 2026 %02d:%02d:00 +0100", 1 + i % 28, i % 24,
                i % 60);
  std::string out =
      "Return-Path: <sender@example.com>\nReceived: from mx.example.com by mail.example.org\n";
  // Just one name in the table contains é, so its encoded form is written out; another name with é
  // would be sent under this one.
  if (from.find("é") != std::string::npos)
    out += "From: =?UTF-8?Q?Ren=C3=A9e_Fran=C3=A7ois?= <sender" + std::to_string(i % 50) +
           "@example.com>\n";
  else
    out += "From: " + from + " <sender" + std::to_string(i % 50) + "@example.com>\n";
  out += "To: Bench User <bench@example.org>\nSubject: " + subject + "\nDate: " + date + "\n";
  out += "Message-ID: <" + std::to_string(i) + ".bench@example.com>\nMIME-Version: 1.0\n";
  std::string b = "b" + std::to_string(i);
  // Of ten consecutive messages, five are mixed, one alternative and four plain with attachments;
  // without, two, two and six.
  if (with_attachments ? i % 2 == 0 : i % 5 == 0) {
    size_t size = with_attachments ? 10 * 1024 + random() % (140 * 1024) : 1920;
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    // The closing boundary needs no newline before it because Base64Lines has already ended the
    // line.
    out += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b +
           "\nContent-Type: text/plain; charset=utf-8\n\n" + body + "\n--" + b +
           "\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
           "filename=\"data" +
           std::to_string(i) + ".bin\"\nContent-Transfer-Encoding: base64\n\n" + Base64Lines(data) +
           "--" + b + "--\n";
  } else if (i % 5 == 1) {
    out += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\n\n--" + b +
           "\nContent-Type: text/plain\n\n" + body + "\n--" + b +
           "\nContent-Type: text/html\n\n<html><body><p>" + body + "</p></body></html>\n--" + b +
           "--\n";
  } else {
    out += "Content-Type: text/plain; charset=utf-8\n\n" + body;
  }
  return out;
}

/// Writes count messages into a fresh Maildir at root; returns the bytes written.
inline long long WriteMaildir(const std::filesystem::path& root, int count, bool with_attachments) {
  namespace fs = std::filesystem;
  // Everything under root is deleted, so pass a directory that can be lost.
  fs::remove_all(root);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(root / sub);
  // The fixed seed makes runs comparable, and a smaller count yields the first messages of a
  // larger one.
  std::mt19937 random(42);
  long long bytes = 0;
  for (int i = 0; i < count; ++i) {
    std::string message = MakeMessage(i, random, with_attachments);
    bytes += static_cast<long long>(message.size());
    // In a Maildir name, "2,S" flags the message as seen.
    std::ofstream(root / "cur" / (std::to_string(1700000000 + i) + ".bench:2,S"), std::ios::binary)
        << message;
  }
  return bytes;
}

}  // namespace bench_mail

// Texts of mail that need no mail library: attachment file names, HTML as plain text, and the
// name order of property maps. Built into pim/ and into the mail codec module alike.
#include "pim/mail_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "pim/item_data.h"

namespace quillora::pim {

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : static_cast<unsigned char>(a[i]);
    int cb = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

std::string SafeFileName(std::string_view name) {
  std::string n(name);
  size_t slash = n.find_last_of("/\\");
  if (slash != std::string::npos) n = n.substr(slash + 1);
  std::string out;
  for (unsigned char c : n) {
    if (c < 0x20 || c == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      continue;
    out += static_cast<char>(c);
  }
  // Leading dots and blanks would hide the file or name a folder ("..", ". ."); trailing ones
  // are dropped by Windows itself.
  while (!out.empty() && (out.front() == '.' || out.front() == ' ' || out.front() == '\t'))
    out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ' || out.back() == '\t'))
    out.pop_back();
  if (out.size() > 200) out.resize(200);
  return out.empty() ? "attachment" : out;
}

namespace {

// Elements whose contents are not text a reader sees.
bool IsHiddenElement(std::string_view name) {
  return name == "head" || name == "style" || name == "script" || name == "title" ||
         name == "template";
}

// Elements that begin a new line of text.
bool IsBlockElement(std::string_view name) {
  static const char* const kBlocks[] = {
      "br", "p",  "div",     "tr",      "li",      "ul",     "ol",         "table", "h1",
      "h2", "h3", "h4",      "h5",      "h6",      "hr",     "blockquote", "pre",   "dt",
      "dd", "dl", "address", "section", "article", "header", "footer"};
  for (const char* block : kBlocks) {
    if (name == block) return true;
  }
  return false;
}

// A character of decoded text: one that no text may hold (NUL, a surrogate, beyond U+10FFFF)
// becomes U+FFFD.
void AppendCharacter(std::string& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  AppendUtf8(out, static_cast<char32_t>(code));
}

// The character an entity at the start of text stands for, appended to out; the entity's
// length, or 0 when the text does not begin with an entity this reads.
size_t ReadEntity(std::string_view text, std::string& out) {
  size_t semi = text.find(';');
  if (semi == std::string_view::npos || semi < 2 || semi > 10) return 0;
  std::string_view name = text.substr(1, semi - 1);
  if (name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    unsigned long code = 0;
    for (char c : digits) {
      int d = (c >= '0' && c <= '9')          ? c - '0'
              : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : -1;
      if (d < 0) return 0;
      code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      if (code > 0x10FFFF) code = 0x110000;  // stays out of range without overflowing
    }
    AppendCharacter(out, code);
    return semi + 1;
  }
  static const std::pair<const char*, unsigned long> kNamed[] = {
      {"lt", '<'},       {"gt", '>'},       {"amp", '&'},      {"quot", '"'},
      {"apos", '\''},    {"nbsp", ' '},     {"copy", 0xA9},    {"reg", 0xAE},
      {"trade", 0x2122}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026},
      {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
      {"euro", 0x20AC},  {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},
      {"deg", 0xB0},     {"middot", 0xB7},  {"bull", 0x2022},  {"laquo", 0xAB},
      {"raquo", 0xBB},   {"times", 0xD7},   {"eacute", 0xE9},  {"egrave", 0xE8},
      {"agrave", 0xE0},  {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},
      {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},    {"szlig", 0xDF},
      {"ccedil", 0xE7},  {"ntilde", 0xF1},  {"shy", 0xAD},     {"sect", 0xA7}};
  for (const auto& [entity, code] : kNamed) {
    if (name == entity) {
      if (code != 0xAD) AppendCharacter(out, code);  // a soft hyphen shows nothing
      return semi + 1;
    }
  }
  return 0;
}

}  // namespace

std::string HtmlToText(std::string_view html, size_t max_characters) {
  std::string out;
  size_t characters = 0;
  bool pending_blank = false;  // white space seen since the last character written
  int pending_lines = 0;       // line breaks asked for by block elements since then
  int pre = 0;                 // depth of <pre>, whose white space is kept
  std::string hidden;          // the element whose contents are being skipped, "" for none

  auto put = [&](std::string_view piece) {
    if (!out.empty()) {
      if (pending_lines > 0) {
        out += pending_lines > 1 ? "\r\n\r\n" : "\r\n";
      } else if (pending_blank) {
        out += ' ';
        ++characters;
      }
    }
    pending_lines = 0;
    pending_blank = false;
    out += piece;
    for (unsigned char c : piece) {
      if ((c & 0xC0) != 0x80) ++characters;
    }
  };

  for (size_t i = 0; i < html.size() && characters < max_characters;) {
    char c = html[i];
    if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;  // a tag cut off at the end shows nothing
      std::string_view tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.remove_prefix(1);
      size_t name_end = 0;
      while (name_end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[name_end])))) {
        ++name_end;
      }
      std::string name = LCase(tag.substr(0, name_end));
      if (!hidden.empty()) {
        if (closing && name == hidden) hidden.clear();
        continue;
      }
      if (!closing && IsHiddenElement(name) && (tag.empty() || tag.back() != '/')) {
        hidden = name;
        continue;
      }
      if (name == "pre") pre = closing ? (pre > 0 ? pre - 1 : 0) : pre + 1;
      if (IsBlockElement(name)) {
        int lines = (name == "p" || name == "table" || name == "blockquote" || name == "pre" ||
                     (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
                        ? 2
                        : 1;
        if (name == "br") {
          // A line break shows even where it follows another one.
          if (!out.empty() && pending_lines > 0) out += "\r\n";
          lines = 1;
        }
        pending_lines = std::max(pending_lines, lines);
        if (name == "li" && !closing) put("* ");
      } else if (name == "td" || name == "th") {
        pending_blank = true;
      }
      continue;
    }
    if (!hidden.empty()) {
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      if (pre > 0 && c == '\n') {
        pending_lines += 1;
        if (pending_lines > 2) pending_lines = 2;
      } else {
        pending_blank = true;
      }
      ++i;
      continue;
    }
    if (c == '&') {
      std::string character;
      size_t length = ReadEntity(html.substr(i), character);
      if (length > 0) {
        i += length;
        if (character == " ") {
          pending_blank = true;
        } else {
          put(character);
        }
        continue;
      }
    }
    // A run of ordinary text up to the next tag, entity or white space.
    size_t run = i + 1;
    while (run < html.size() && html[run] != '<' && html[run] != '&' && html[run] != ' ' &&
           html[run] != '\t' && html[run] != '\r' && html[run] != '\n' && html[run] != '\f') {
      ++run;
    }
    put(html.substr(i, run - i));
    i = run;
  }
  return out;
}

}  // namespace quillora::pim

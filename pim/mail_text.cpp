// Texts of mail that need no mail library: attachment file names, HTML as plain text, and the
// name order of property maps. Built into pim/ and into the mail codec module alike.
#include "pim/mail_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "pim/store.h"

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

std::string HtmlToText(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (in_tag) {
      if (c == '>') in_tag = false;
      continue;
    }
    if (c == '<') {
      std::string tag = LCase(html.substr(i + 1, 4));
      if (StartsWithNoCase(tag, "br") || StartsWithNoCase(tag, "p") ||
          StartsWithNoCase(tag, "/p") || StartsWithNoCase(tag, "div"))
        out += "\r\n";
      in_tag = true;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, char> entities[] = {{"&lt;", '<'},   {"&gt;", '>'},
                                                              {"&amp;", '&'},  {"&quot;", '"'},
                                                              {"&nbsp;", ' '}, {"&#39;", '\''}};
      bool done = false;
      for (const auto& [name, ch] : entities) {
        if (StartsWithNoCase(html.substr(i), name)) {
          out += ch;
          i += std::strlen(name) - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += c;
  }
  return Trim(out);
}

}  // namespace quillora::pim

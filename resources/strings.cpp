// String tables: the embedded "NUMBER<TAB>text" tables, read once and looked up by number.
#include "resources/strings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillora {
namespace resources {
extern const unsigned char k_quilsa_strings[];
extern const std::size_t k_quilsa_strings_size;
extern const unsigned char k_qlsetup_strings[];
extern const std::size_t k_qlsetup_strings_size;
}  // namespace resources

namespace {

using Table = std::unordered_map<int, std::string>;

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      if (c == 'n') {
        out += '\n';
      } else if (c == 't') {
        out += '\t';
      } else if (c == '\\') {
        out += '\\';
      } else {
        out += '\\';
        out += c;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// One entry a line: digits, a tab, the text. Empty lines and "#" lines are comments; a line of
// any other shape is skipped (the table's own test reads every line, so none goes unnoticed).
Table ParseTable(std::string_view data) {
  Table table;
  size_t from = 0;
  while (from < data.size()) {
    size_t end = data.find('\n', from);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab > 9) continue;
    int number = 0;
    bool digits = true;
    for (char c : line.substr(0, tab)) {
      if (c < '0' || c > '9') digits = false;
      number = number * 10 + (c - '0');
    }
    if (!digits) continue;
    table.emplace(number, Unescape(line.substr(tab + 1)));
  }
  return table;
}

const Table& TableOf(StringTableId id) {
  static const Table quilsa =
      ParseTable(std::string_view(reinterpret_cast<const char*>(resources::k_quilsa_strings),
                                  resources::k_quilsa_strings_size));
  static const Table qlsetup =
      ParseTable(std::string_view(reinterpret_cast<const char*>(resources::k_qlsetup_strings),
                                  resources::k_qlsetup_strings_size));
  return id == StringTableId::kQuilsa ? quilsa : qlsetup;
}

}  // namespace

std::string LoadString(StringTableId table, int number) {
  const Table& t = TableOf(table);
  const auto it = t.find(number);
  return it == t.end() ? std::string() : it->second;
}

bool HasString(StringTableId table, int number) { return TableOf(table).count(number) != 0; }

}  // namespace quillora

// A strict little JSON reader.
#include "support/json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillora::support {
namespace {

// Reads JSON by recursive descent over a string view, with pos_ as the one cursor that all the
// methods share and move forward. Document reads one value and then insists that nothing but
// blanks is left. Value picks a branch by the first character and calls itself for members and
// items, while String and Literal consume the smaller pieces. A failure anywhere comes back as
// nullopt through each caller, so no partly read value gets out.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  std::optional<Json> Document() {
    auto value = Value();
    Blanks();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Literal(std::string_view word) {
    // Moves the cursor on a match only, so callers can try one word after another. Near the end
    // substr gives a shorter piece, which simply does not match.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  void Utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  std::optional<std::string> String() {
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      // Control characters must be escaped in JSON. The cast matters where char is signed, as
      // bytes of UTF-8 letters would otherwise be negative and be refused here.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          std::string hex(text_.substr(pos_, 4));
          char* end = nullptr;
          unsigned code = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return std::nullopt;
          pos_ += 4;
          Utf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<Json> Value() {
    Blanks();
    if (pos_ >= text_.size()) return std::nullopt;
    Json v;
    char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      v.type = Json::Type::kObject;
      Blanks();
      // The empty object is accepted only here; after a comma the loop demands another key, so
      // {"a":1,} is refused.
      if (Literal("}")) return v;
      for (;;) {
        Blanks();
        auto key = String();
        Blanks();
        if (!key || !Literal(":")) return std::nullopt;
        auto member = Value();
        if (!member) return std::nullopt;
        // Repeated keys are all kept in order; a look-up finds the first.
        v.members.emplace_back(std::move(*key), std::move(*member));
        Blanks();
        if (Literal("}")) return v;
        if (!Literal(",")) return std::nullopt;
      }
    }
    if (c == '[') {
      ++pos_;
      v.type = Json::Type::kArray;
      Blanks();
      if (Literal("]")) return v;
      for (;;) {
        auto item = Value();
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
        Blanks();
        if (Literal("]")) return v;
        if (!Literal(",")) return std::nullopt;
      }
    }
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      v.type = Json::Type::kString;
      v.text = std::move(*s);
      return v;
    }
    if (Literal("true")) {
      v.type = Json::Type::kBool;
      v.boolean = true;
      return v;
    }
    if (Literal("false")) {
      v.type = Json::Type::kBool;
      return v;
    }
    // A fresh Json is already null, so there is nothing to set.
    if (Literal("null")) return v;
    size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
            text_[pos_] == 'e' || text_[pos_] == 'E' || text_[pos_] == '+')) {
      ++pos_;
    }
    // The cursor has not moved when the character starts no value, such as the "]" after the comma
    // in [1,].
    if (pos_ == start) return std::nullopt;
    v.type = Json::Type::kNumber;
    v.number = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    return v;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

const Json& Json::operator[](std::string_view key) const {
  // Static because a reference is returned; a look-up on a missing key can then be chained, as in
  // a["x"]["y"], and ends in null.
  static const Json kNull;
  for (const auto& [k, v] : members) {
    if (k == key) return v;
  }
  return kNull;
}

bool Json::Has(std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return true;
  }
  return false;
}

std::string Json::ToText() const {
  switch (type) {
    case Type::kString:
      return text;
    case Type::kBool:
      return boolean ? "true" : "false";
    case Type::kNumber: {
      // Whole numbers below 1e15 fit a long long exactly and print without a fraction, so 3.0
      // gives "3".
      if (std::nearbyint(number) == number && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number));
      char buffer[32];
      // Seventeen significant digits are enough to read the same double back, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", number);
      return buffer;
    }
    default:
      return "";
  }
}

// The Reader only views the text, but the result owns copies of its strings and may outlive it.
std::optional<Json> ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace quillora::support

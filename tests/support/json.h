// A strict little JSON reader, for the engine's transcript and other JSON the programs write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::support {

/// A parsed JSON value (objects keep their keys in order).
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  /// The member with that key; a null value when there is none.
  const Json& operator[](std::string_view key) const;
  bool Has(std::string_view key) const;
  /// A string's text, a number written as JSON writes it, "true"/"false"; "" otherwise.
  std::string ToText() const;
};
/// Parses one JSON text strictly; nullopt on any syntax error or trailing text.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace quillora::support

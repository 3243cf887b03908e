// The scripted engine's transcript read back.
#include "support/transcript.h"

#include "support/files.h"

namespace quillora::support {

// Parses a transcript line by line, each line being a JSON text of its own, and offers its
// records, single fields and window titles to tests.
std::vector<Json> ReadTranscript(const std::string& path) {
  std::vector<Json> records;
  for (const auto& line : Lines(ReadFile(path))) {
    if (line.empty()) continue;
    auto record = ParseJson(line);
    // The null record keeps later records at their expected index.
    records.push_back(record ? std::move(*record) : Json{});
  }
  return records;
}

std::string Field(const std::string& line, const std::string& key) {
  auto record = ParseJson(line);
  return record ? (*record)[key].ToText() : std::string();
}

std::vector<std::string> Titles(const std::string& path) {
  std::vector<std::string> titles;
  for (const auto& record : ReadTranscript(path)) {
    // Records without a title, null ones included, are passed over.
    if (record.Has("title")) titles.push_back(record["title"].text);
  }
  return titles;
}

}  // namespace quillora::support

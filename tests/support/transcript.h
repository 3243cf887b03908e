// The scripted engine's transcript read back: one JSON object per window or call.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"

namespace quillora::support {

/// The records of a transcript file, in order (none when it is missing). A line that is not
/// JSON gives a null record, so that a test checking a field sees it missing.
std::vector<Json> ReadTranscript(const std::string& path);
/// The value of a field of one transcript line as text ("" when absent or not JSON).
std::string Field(const std::string& line, const std::string& key);
/// The titles of the windows in a transcript file, in order.
std::vector<std::string> Titles(const std::string& path);

}  // namespace quillora::support

// Files and folders for tests: a temporary folder of the test's own, whole-file reads and writes,
// and file contents made up for them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillora::support {

/// Makes a new, empty folder in the system's temporary folder, its name starting with prefix;
/// gives its path. Throws std::runtime_error when no folder can be made.
std::string MakeTempFolder(const std::string& prefix);
/// Removes a folder and everything in it; nothing happens when it is missing.
void RemoveFolder(const std::string& path);
/// Writes text to a file (its folders made as needed); gives path.
std::string WriteFile(const std::string& path, const std::string& text);
/// The contents of a file, "" when it is missing.
std::string ReadFile(const std::string& path);
/// Splits text into lines, without their line ends ("\n" or "\r\n").
std::vector<std::string> Lines(const std::string& text);
/// size bytes of every value, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);

}  // namespace quillora::support

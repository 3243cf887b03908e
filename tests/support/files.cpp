// Files and folders for tests.
#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quillora::support {
namespace fs = std::filesystem;

// Handles whole files for tests as raw bytes: streams are opened in binary mode, so line ends stay
// as written until Lines strips them, and MakeTempFolder passes mkdtemp a writable,
// null-terminated copy of its pattern because the X's are replaced in place.
std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a folder like " + pattern);
  return buffer.data();
}

void RemoveFolder(const std::string& path) {
  // Passing an error code keeps remove_all from throwing, so clean-up cannot fail a test.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string WriteFile(const std::string& path, const std::string& text) {
  fs::path p(path);
  // A bare file name has no parent, and there is then no folder to make.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at "\n" only, so "a\r\n" still ends in "\r" here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  // Keeps the low eight bits of each number drawn.
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

}  // namespace quillora::support

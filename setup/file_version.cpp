// File versions: the Windows version resource of PE files, the version our build stamps into
// its own programs (an ELF section ".quillora.version"), and "Version=" lines of text files.
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "setup/qlsetup.h"

#ifndef QUILLORA_FILE_VERSION
// Used only when the build does not define a version itself. BuildVersion parses this text.
#define QUILLORA_FILE_VERSION "1.0.0.0"
#endif

namespace quillora::setup {
namespace {

// Reads low byte first, so 34 12 gives 0x1234. Past the end of the contents it gives 0, which lets
// callers read a field first and judge it afterwards.
std::uint32_t U16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return U16(b, at) | (U16(b, at + 2) << 16);
}
// The halves are read separately, so if only the upper one lies past the end, the lower one is
// still returned.
std::uint64_t U64(const std::string& b, size_t at) {
  return U32(b, at) | (static_cast<std::uint64_t>(U32(b, at + 4)) << 32);
}

// The fixed file information of the first version resource of a PE file.
bool PeVersion(const std::string& file, FileVersion& version) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  size_t pe = U32(file, 0x3C);
  // 24 bytes cover the signature and the file header behind it. The length 4 is given because the
  // signature contains null bytes, at which a plain literal would be cut off.
  if (pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
  size_t coff = pe + 4;
  unsigned sections = U16(file, coff + 2);
  unsigned optional_size = U16(file, coff + 16);
  size_t optional = coff + 20;
  unsigned magic = U16(file, optional);
  // The directories start at 112 in the 64-bit optional header and at 96 in the 32-bit one. Any
  // other magic adds 0, which the next line uses to refuse the file.
  size_t directories = optional + (magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0);
  if (directories == optional || directories + 3 * 8 > file.size()) return false;
  // Entry 2 of the directories, at 8 bytes each, is the resource table; hence the check above for
  // three entries.
  std::uint32_t resource_rva = U32(file, directories + 2 * 8);
  if (resource_rva == 0) return false;
  size_t table = optional + optional_size;
  // Maps an address of the loaded image to its place in the file.
  auto offset_of = [&](std::uint32_t rva) -> size_t {
    for (unsigned i = 0; i < sections; ++i) {
      size_t s = table + 40 * i;
      std::uint32_t virtual_size = U32(file, s + 8), address = U32(file, s + 12);
      std::uint32_t raw_size = U32(file, s + 16), raw = U32(file, s + 20);
      // The larger size is used because a section's size in memory and in the file may differ.
      // With address 0x3000 and raw 0x1200, address 0x3010 maps to 0x1210.
      std::uint32_t span = std::max(virtual_size, raw_size);
      if (rva >= address && rva < address + span) return raw + (rva - address);
    }
    return std::string::npos;
  };
  size_t root = offset_of(resource_rva);
  if (root == std::string::npos || root + 16 > file.size()) return false;
  // Three levels: type (16 is RT_VERSION), name, language; the first entry of the last two.
  auto entry_of = [&](size_t directory, bool by_id, std::uint32_t id) -> std::uint32_t {
    unsigned named = U16(file, directory + 12), ids = U16(file, directory + 14);
    for (unsigned i = 0; i < named + ids; ++i) {
      size_t e = directory + 16 + 8 * i;
      if (e + 8 > file.size()) return 0;
      std::uint32_t name = U32(file, e);
      if (!by_id || (!(name & 0x80000000u) && name == id)) return U32(file, e + 4);
    }
    return 0;
  };
  std::uint32_t level = entry_of(root, true, 16);
  if (!(level & 0x80000000u)) return false;
  level = entry_of(root + (level & 0x7FFFFFFF), false, 0);
  if (!(level & 0x80000000u)) return false;
  // Offsets in the resource tree count from its root, not from the directory that holds them. The
  // third level must be a leaf, so here a set high bit is refused.
  level = entry_of(root + (level & 0x7FFFFFFF), false, 0);
  if (level == 0 || (level & 0x80000000u)) return false;
  size_t data_entry = root + level;
  // Unlike the tree's offsets, the leaf holds an address of the loaded image and has to be mapped
  // through the sections again.
  size_t data = offset_of(U32(file, data_entry));
  std::uint32_t size = U32(file, data_entry + 4);
  if (data == std::string::npos || data + size > file.size()) return false;
  // VS_FIXEDFILEINFO begins with its signature, after the VS_VERSION_INFO header.
  for (size_t at = data; at + 16 <= data + size; at += 4) {
    if (U32(file, at) != 0xFEEF04BDu) continue;
    // Each value packs two numbers: ms 0x00040002 and ls 0x000A0001 give 4.2.10.1.
    std::uint32_t ms = U32(file, at + 8), ls = U32(file, at + 12);
    version = FileVersion{static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                          static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF)};
    return true;
  }
  return false;
}

// The version our build stamps into the ELF programs it makes.
bool ElfVersion(const std::string& file, FileVersion& version) {
  // The literal is in two pieces because "E" is a hex digit and would otherwise be read as part of
  // the \x7f escape.
  if (file.size() < 64 ||
      file.compare(0, 4,
                   "\x7f"
                   "ELF") != 0 ||
      file[4] != 2 || file[5] != 1)
    return false;  // 64-bit little-endian only: what this platform builds
  std::uint64_t table = U64(file, 0x28);
  unsigned entry_size = U16(file, 0x3A), count = U16(file, 0x3C), names = U16(file, 0x3E);
  // A file without sections fails here too, as no index is below a count of 0. Entries need 64
  // bytes for the offset and size fields read below.
  if (entry_size < 64 || names >= count || table + std::uint64_t(entry_size) * count > file.size())
    return false;
  size_t name_table = static_cast<size_t>(U64(file, table + entry_size * names + 0x18));
  for (unsigned i = 0; i < count; ++i) {
    size_t header = static_cast<size_t>(table + entry_size * i);
    size_t name = name_table + U32(file, header);
    if (name >= file.size() || std::strcmp(file.c_str() + name, ".quillora.version") != 0) continue;
    size_t offset = static_cast<size_t>(U64(file, header + 0x18));
    size_t size = static_cast<size_t>(U64(file, header + 0x20));
    if (offset + size > file.size()) return false;
    std::string text = file.substr(offset, size);
    // The section may end in a null or padding, which must not reach the parser.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return false;
    version = ParseVersionText(text);
    return true;
  }
  return false;
}

// The first "Version=" line of a text file.
bool VersionLine(const std::string& file, FileVersion& version) {
  version.major = 32767;
  for (const std::string& raw : Split(file, "\n")) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWithNoCase(line, "Version=")) {
      version = ParseVersionText(line.substr(8));
      // The first "Version=" line decides, even if its text cannot be parsed; later ones are not
      // tried.
      return version.Known();
    }
  }
  return false;
}

}  // namespace

int CompareVersions(const FileVersion& a, const FileVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  if (a.revision != b.revision) return a.revision < b.revision ? -1 : 1;
  return 0;
}

std::string VersionText(const FileVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build) + "." + std::to_string(version.revision);
}

FileVersion BuildVersion() { return ParseVersionText(QUILLORA_FILE_VERSION); }

// A remote file is read by its "Version=" line only; others by the Windows resource and then the
// ELF section. A ".DEP" file falls back to the text line.
bool ReadFileVersion(std::string_view file, FileVersion& version, bool remote) {
  version = FileVersion{};
  auto contents = platform::ReadFile(file);
  if (!contents) return false;
  if (remote) {
    if (VersionLine(*contents, version)) {
      // A remote component's third number is its revision.
      version.revision = version.build;
      version.build = 0;
      return true;
    }
  } else if (PeVersion(*contents, version) || ElfVersion(*contents, version)) {
    return true;
  }
  // Cleared again because a failed VersionLine has already changed the major number.
  version = FileVersion{};
  if (EndsWithNoCase(file, ".DEP")) return VersionLine(*contents, version);
  return false;
}

}  // namespace quillora::setup

// regedit: imports and exports .reg files into the registry hive of QUILLORA_HOME.
//
//   regedit /S FILE...        import (all files in one transaction: all or nothing)
//   regedit /E FILE [KEY]     export KEY (default: the whole hive) as REGEDIT4; FILE "-" is stdout
//   regedit /E /U FILE [KEY]  the same as "Windows Registry Editor Version 5.00" (UTF-16LE)
// Switches take "/" or "-" and any letter case. A bad argument, file or line gives one line on
// standard error and exit status 1, with nothing changed; a hive that cannot be opened, status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/reg_file.h"
#include "platform/registry_hive.h"

namespace {

using quillora::platform::RegistryHive;

constexpr const char* kUsage =
    "usage: regedit /S FILE...  |  regedit /E [/U] FILE [KEY]  |  regedit --version   (FILE \"-\" "
    "for standard output)";

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "regedit: %s\n", message.c_str());
  return status;
}

bool IsSwitch(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
         (arg[1] == letter || arg[1] == letter + ('a' - 'A'));
}

// The file is written through the atomic write: a temporary file of a fresh name created
// exclusively beside the target, then renamed into place, so a reader never sees half a file
// and nothing planted under a fixed temporary name is written through.
bool WriteOut(const std::string& path, const std::string& bytes) {
  if (path == "-" || path == "/dev/stdout") {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
  }
  return quillora::platform::WriteFileAtomic(path, bytes);
}

int Import(const std::vector<std::string>& files) {
  // Every file is read and checked before the hive is touched.
  std::vector<quillora::platform::RegFile> parsed;
  for (const auto& path : files) {
    std::string error;
    auto bytes = quillora::platform::ReadRegFileBytes(path, &error);
    if (!bytes) return Fail(error);
    auto file = quillora::platform::ParseRegFile(*bytes, path, &error);
    if (!file) return Fail(error);
    parsed.push_back(std::move(*file));
  }
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return 2;  // the hive has said why, naming the database file
  std::string error;
  bool ok = hive->Transaction([&] {
    for (size_t i = 0; i < parsed.size(); ++i) {
      if (!quillora::platform::ApplyRegFile(*hive, parsed[i], files[i], &error)) return false;
    }
    return true;
  });
  if (!ok)
    return Fail(error.empty() ? "the registry database " + hive->path() +
                                    " could not be written; nothing was imported"
                              : error);
  return 0;
}

int Export(const std::string& path, const std::string& key,
           quillora::platform::RegFileFormat format) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return 2;
  std::string error;
  auto bytes = quillora::platform::ExportRegFile(*hive, key, format, &error);
  if (!bytes) return Fail(error);
  errno = 0;
  if (!WriteOut(path, *bytes)) {
    // Another user's link in a folder others may write to is refused with EACCES: said as such.
    return Fail(path + ": cannot be written" +
                (errno == EACCES ? " (" + std::string(std::strerror(errno)) +
                                       "; a link there that another user made is not followed)"
                 : errno ? " (" + std::string(std::strerror(errno)) + ")"
                         : std::string()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Fail(kUsage);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("regedit %s\n", QUILLORA_VERSION);
    return 0;
  }
  if (IsSwitch(args[0], 'S')) {
    if (args.size() < 2) return Fail("/S needs a .reg file");
    return Import({args.begin() + 1, args.end()});
  }
  if (IsSwitch(args[0], 'E')) {
    auto format = quillora::platform::RegFileFormat::kRegedit4;
    size_t i = 1;
    if (i < args.size() && IsSwitch(args[i], 'U')) {
      format = quillora::platform::RegFileFormat::kVersion5;
      ++i;
    }
    if (i >= args.size()) return Fail("/E needs a file to write");
    if (args.size() > i + 2) return Fail("unexpected argument: " + args[i + 2]);
    return Export(args[i], i + 1 < args.size() ? args[i + 1] : "", format);
  }
  if (args[0].size() == 2 && (args[0][0] == '/' || args[0][0] == '-')) {
    return Fail("unknown switch: " + args[0] + " (" + kUsage + ")");
  }
  // A file named alone is imported, as double-clicking a .reg file does.
  return Import(args);
}

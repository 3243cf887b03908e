// The modules pim/ loads at run time (the mail codec, the calendar codec): where they are looked
// for, and a module's function table opened and checked for its version.
//
// Folders searched, in order: $QUILLORA_MODULE_DIR, the running program's folder, its
// ../lib/quillora and ../modules, then the build tree's module folder.
#pragma once

#include <string>
#include <vector>

namespace quillora::pim {

/// The folders searched, in order, as the header comment lists them.
std::vector<std::string> ModuleFolders();

struct ModuleTable {
  const void* table = nullptr;  // null when the module did not load
  std::string error;            // then one line naming the file and why
};

/// Loads the module file from the first of folders that holds it (the first folder's file is
/// the one named when none does) and gives the table its function entry returns. Fails, with
/// "cannot load the <what> <path>: <why>", when the file does not load, lacks entry or gives a
/// table of another version (every table begins with its version, an int); a module that loaded
/// but is refused is unloaded again.
ModuleTable LoadModuleTable(const std::vector<std::string>& folders, const char* file,
                            const char* entry, const char* what, int version);

}  // namespace quillora::pim

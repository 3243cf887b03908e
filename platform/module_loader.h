// Shared modules opened at run time: where they are looked for, a file loaded with its own
// symbols kept to itself, one of its functions looked up by name, and a module's function table
// opened and checked for its version.
//
// Folders searched, in order: $QUILLORA_MODULE_DIR, the running program's folder, its
// ../lib/quillora and ../modules, then the build tree's module folder.
#pragma once

#include <string>
#include <vector>

namespace quillora::platform {

/// Opens the shared module at path (its symbols resolved now, kept out of the global scope).
/// Null when it does not load, with error the loader's reason (or "" when it gives none).
void* OpenModule(const std::string& path, std::string& error);

/// The address of a function or object the module exports; null when it has none by that name.
void* ModuleSymbol(void* module, const char* name);

/// Unloads a module OpenModule gave (when nothing it holds is used any more).
void CloseModule(void* module);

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

}  // namespace quillora::platform

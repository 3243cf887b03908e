// Shared modules opened at run time: a file loaded with its own symbols kept to itself, and one
// of its functions looked up by name.
#pragma once

#include <string>

namespace quillora::platform {

/// Opens the shared module at path (its symbols resolved now, kept out of the global scope).
/// Null when it does not load, with error the loader's reason (or "" when it gives none).
void* OpenModule(const std::string& path, std::string& error);

/// The address of a function or object the module exports; null when it has none by that name.
void* ModuleSymbol(void* module, const char* name);

/// Unloads a module OpenModule gave (when nothing it holds is used any more).
void CloseModule(void* module);

}  // namespace quillora::platform

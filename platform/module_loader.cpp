// Shared modules looked for in the module folders, opened with dlopen, their symbols found with
// dlsym.
#include "platform/module_loader.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/files.h"

namespace quillora::platform {

// Turns a module file name into a function table the caller can use. LoadModuleTable takes the
// first folder that holds the file, opens it through OpenModule, calls the entry function found by
// ModuleSymbol and compares the int at the start of the table with the wanted version. Failures
// come back as text in the result, with a null table.
void* OpenModule(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // Read at once, since a later dl call can replace the message and reading it clears it.
    const char* why = dlerror();
    error = why ? why : "";
  }
  return module;
}

void* ModuleSymbol(void* module, const char* name) {
  return module ? dlsym(module, name) : nullptr;
}

void CloseModule(void* module) {
  if (module) dlclose(module);
}

std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders;
  // A variable set to "" is skipped; its candidate would otherwise be "/" plus the file name.
  if (const char* dir = std::getenv("QUILLORA_MODULE_DIR"); dir && *dir) folders.push_back(dir);
  std::string program = ProgramFolder();
  folders.push_back(program);
  folders.push_back(program + "/../lib/quillora");
  folders.push_back(program + "/../modules");
#ifdef QUILLORA_MODULE_BUILD_DIR
  folders.push_back(QUILLORA_MODULE_BUILD_DIR);
#endif
  return folders;
}

ModuleTable LoadModuleTable(const std::vector<std::string>& folders, const char* file,
                            const char* entry, const char* what, int version) {
  ModuleTable load;
  std::string path;
  for (const auto& folder : folders) {
    std::string candidate = folder + "/" + file;
    if (path.empty()) path = candidate;
    if (FileExists(candidate)) {
      path = candidate;
      break;
    }
  }
  // Reached only when folders is empty; dlopen then searches the system's library paths for a bare
  // name.
  if (path.empty()) path = file;
  std::string prefix = std::string("cannot load the ") + what + " " + path + ": ";
  std::string why;
  void* module = OpenModule(path, why);
  if (!module) {
    load.error = prefix + (why.empty() ? "it does not load" : why);
    return load;
  }
  using Entry = const void* (*)();
  auto function = reinterpret_cast<Entry>(ModuleSymbol(module, entry));
  const void* table = function ? function() : nullptr;
  if (!table || *static_cast<const int*>(table) != version) {
    CloseModule(module);
    load.error = prefix + (!function ? std::string("it lacks ") + entry
                                     : std::string("it was built for another version of Quillora"));
    return load;
  }
  // The handle is not closed here, because the table lies in the module's memory and unloading
  // would leave it dangling.
  load.table = table;
  return load;
}

}  // namespace quillora::platform

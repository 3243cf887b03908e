// The modules pim/ loads at run time, located and opened through platform's module loader.
#include "pim/modules.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/module_loader.h"

namespace quillora::pim {

// Collects candidate folders and opens a module from the first one that holds its file, giving out
// the function table once the version at its head matches. Folders are listed without checking
// that they exist, since LoadModuleTable tests the file in each. Failures come back as text in the
// result and are not thrown.
std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("QUILLORA_MODULE_DIR"); dir && *dir) folders.push_back(dir);
  std::string program = platform::ProgramFolder();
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
    if (platform::FileExists(candidate)) {
      // The first existing file settles the search: if it fails to load or has another version,
      // later folders are not tried.
      path = candidate;
      break;
    }
  }
  if (path.empty()) path = file;
  std::string prefix = std::string("cannot load the ") + what + " " + path + ": ";
  std::string why;
  void* module = platform::OpenModule(path, why);
  if (!module) {
    load.error = prefix + (why.empty() ? "it does not load" : why);
    return load;
  }
  using Entry = const void* (*)();
  auto function = reinterpret_cast<Entry>(platform::ModuleSymbol(module, entry));
  const void* table = function ? function() : nullptr;
  if (!table || *static_cast<const int*>(table) != version) {
    platform::CloseModule(module);
    load.error = prefix + (!function ? std::string("it lacks ") + entry
                                     : std::string("it was built for another version of Quillora"));
    return load;
  }
  // The handle is not kept, so the module stays loaded; closing it here would leave table pointing
  // into unloaded memory.
  load.table = table;
  return load;
}

}  // namespace quillora::pim

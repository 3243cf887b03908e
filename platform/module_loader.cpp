// Shared modules opened with dlopen, their symbols found with dlsym.
#include "platform/module_loader.h"

#include <dlfcn.h>

namespace quillora::platform {

void* OpenModule(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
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

}  // namespace quillora::platform

// libcurl loaded on its first use through dlopen, its functions resolved by dlsym.
#include "platform/curl_loader.h"

#include <dlfcn.h>

namespace quillora::platform {
namespace {

// Turns a shared library's name into a filled table of function pointers, once per process. Curl
// and CurlLoadError both go through LoadOnce, whose static result holds the table, the error text
// and the success flag. LoadCurlApi does the opening and the name lookup and keeps no state of its
// own.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Loaded {
  CurlApi api{};
  std::string error;
  bool ok = false;
};

const Loaded& LoadOnce() {
  // The initialiser runs once even when threads arrive together, and a failure is kept as well, so
  // later calls do not try again.
  static const Loaded loaded = [] {
    Loaded l;
    if (!LoadCurlApi(kCurlLibrary, l.api, l.error)) return l;
    if (CURLcode rc = l.api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      l.error = std::string(kCurlLibrary) + " does not initialise: " + l.api.easy_strerror(rc);
      return l;
    }
    l.ok = true;
    return l;
  }();
  return loaded;
}

template <typename Function>
void Resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (!function && missing.empty()) missing = name;
}

}  // namespace

bool LoadCurlApi(const char* file, CurlApi& api, std::string& error) {
  // RTLD_NOW binds the library's own symbols here, so an unresolved one fails this call and not a
  // later transfer.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = std::string("cannot load ") + file + (why ? std::string(": ") + why : "");
    return false;
  }
  std::string missing;
  Resolve(library, "curl_global_init", api.global_init, missing);
  Resolve(library, "curl_easy_init", api.easy_init, missing);
  Resolve(library, "curl_easy_setopt", api.easy_setopt, missing);
  Resolve(library, "curl_easy_perform", api.easy_perform, missing);
  Resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing);
  Resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing);
  Resolve(library, "curl_easy_strerror", api.easy_strerror, missing);
  Resolve(library, "curl_slist_append", api.slist_append, missing);
  Resolve(library, "curl_slist_free_all", api.slist_free_all, missing);
  if (!missing.empty()) {
    // Unloading leaves the pointers already resolved dangling, so the table is cleared too; on
    // success the handle stays open for the same reason.
    dlclose(library);
    api = CurlApi{};
    error = std::string(file) + " lacks " + missing;
    return false;
  }
  return true;
}

const CurlApi* Curl() {
  const Loaded& loaded = LoadOnce();
  return loaded.ok ? &loaded.api : nullptr;
}

std::string CurlLoadError() { return LoadOnce().error; }

}  // namespace quillora::platform

// A self-registering component for the installer's tests: registering writes a mark file in
// the state folder, unregistering removes it. A component named "*fail*" reports failure.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string Mark() {
  const char* home = std::getenv("QUILLORA_HOME");
  return std::string(home ? home : "/tmp") + "/component-registered";
}
}  // namespace

extern "C" int DllRegisterServer() {
  if (std::getenv("SETUP_TEST_COMPONENT_FAILS")) return -2147467259;  // E_FAIL
  std::FILE* f = std::fopen(Mark().c_str(), "w");
  if (!f) return -2147467259;
  std::fputs("registered\n", f);
  std::fclose(f);
  return 0;
}

extern "C" int DllUnregisterServer() {
  std::remove(Mark().c_str());
  return 0;
}

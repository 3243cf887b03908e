// qlmail: the mail/PIM client's command line.
#include <iostream>

#include "qlmail/qlmail.h"
#include "platform/registry_hive.h"

int main(int argc, char** argv) {
  // Every run needs the settings store; a registry database that cannot be opened has been
  // named on standard error by then, and nothing else is touched.
  if (!quillora::platform::RegistryHive::Default()) return 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  return quillora::qlmail::RunQlmail(args, std::cin, std::cout, std::cerr);
}

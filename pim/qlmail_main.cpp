// qlmail: the mail/PIM client's command line.
#include <iostream>

#include "pim/qlmail.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quillora::pim::RunQlmail(args, std::cin, std::cout, std::cerr);
}

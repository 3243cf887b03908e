// qlmail: the mail/PIM client's command line.
#include <iostream>

#include "qlmail/qlmail.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quillora::qlmail::RunQlmail(args, std::cin, std::cout, std::cerr);
}

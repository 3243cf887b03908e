// The assistant program: the command line, taken as one text, goes to Main.
#include <string>

#include "host/outlook_quillora.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return quillora::host::Main(command_line);
}

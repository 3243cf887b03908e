// The document opener's program: the command line, taken as one text, is the document.
#include <string>

#include "open/opener.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  quillora::open::OpenDocument(command_line);
  return 0;
}

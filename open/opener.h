// The document opener: one document handed to the program associated with it.
#pragma once

#include <string_view>

namespace quillora::open {

/// Opens the document named by the whole command line (taken unchanged: blanks and quotes
/// included, nothing trimmed) with the verb "Open" in a normal window, the opener starting in the
/// folder "C:\". Any failure (no such file, no associated program, an empty command line) is
/// silent.
void OpenDocument(std::string_view command_line);

}  // namespace quillora::open

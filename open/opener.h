// The document opener: one document handed to the program associated with it.
#pragma once

#include <string>
#include <string_view>

namespace quillora::open {

/// Opens the document named by the whole command line (taken unchanged: blanks and quotes
/// included, nothing trimmed) with the verb "Open" in a normal window, the opener starting in the
/// folder "C:\". Gives "" when the document went to the opener, else one line saying why it
/// could not be opened (an empty command line, no such document, no opener to start). A
/// document that does not exist is still handed over, as the shell would be asked to open it.
std::string OpenDocument(std::string_view command_line);

/// The usage text for "open --help".
std::string Usage();

}  // namespace quillora::open

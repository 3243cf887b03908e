// qlmail, the client's command line: fill, inspect and drive the local mail/PIM client.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillora::qlmail {

/// Runs one qlmail command line (args without the program name), reading a message from in
/// for "deliver -", writing results to out and one line per error to err. Gives the exit
/// status: 0 done, 1 the command failed, 2 the command line was wrong.
int RunQlmail(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err);

}  // namespace quillora::qlmail

// The error a library of ours throws for a failure its caller may report and go on from.
//
// Thrown inside a library (the database wrapper, the object model) and turned into a result at
// its boundary; the message says what failed, naming the file or item where there is one.
#pragma once

#include <stdexcept>

namespace quillora {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillora

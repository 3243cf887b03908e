// Letter case as Windows compares names: one upper-case table over the Basic Multilingual Plane.
//
// A letter folds to its upper-case partner only where the two are a pair both ways (the lower
// case of the upper-case letter is the letter again), so "µ", dotless "ı", long "ſ", the
// title-case digraphs and the Greek symbol forms stay themselves, as in Windows' table. Letters
// beyond the plane are left alone: Windows compares UTF-16 units, and a surrogate has no case.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// The upper-case partner of the letter, or the letter itself.
char32_t UpperCaseLetter(char32_t c);
/// The lower-case partner of the letter, or the letter itself (the same pairs as above).
char32_t LowerCaseLetter(char32_t c);
/// UTF-8 text with every letter folded to upper case; bytes that are not well-formed UTF-8 are
/// kept as they stand, so two names give the same result exactly when they compare equal.
std::string UpperCaseUtf8(std::string_view text);

}  // namespace quillora::platform

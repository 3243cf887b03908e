// Fuzzes format patterns: any pattern applied to dates, numbers and texts must not crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/format.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  double number;
  std::memcpy(&number, data, sizeof number);  // any bit pattern: NaN, infinities, huge exponents
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 8, size - 8);
  quillora::FormatNumber(number, pattern);
  quillora::FormatNumber(1234.5, pattern);
  quillora::FormatDate(quillora::Date{46378.396}, pattern);
  quillora::FormatDate(quillora::Date{-1.25}, pattern);
  quillora::Format(quillora::Value(std::string(pattern)), pattern);
  quillora::Format(quillora::Value(number), pattern);
  quillora::Val(pattern);
  quillora::IsNumeric(pattern);
  return 0;
}

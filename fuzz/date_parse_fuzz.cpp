// Fuzzes reading dates from text: any bytes either give a date that exists or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/dates.h"
#include "common/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto date = quillora::ParseDate(text);
  if (quillora::IsDate(text) != date.has_value()) std::abort();
  if (date) {
    // A date read from text always names a real calendar day and formats back without trouble.
    const quillora::DateParts parts = quillora::SplitDate(*date);
    if (!quillora::MakeDate(parts)) std::abort();
    quillora::FormatDate(*date, "General Date");
  }
  quillora::ParseDate(text, 2026);
  return 0;
}

// Fuzzes reading QUILLORA_CLOCK: any text either starts the clock inside the accepted range or
// leaves the real clock with one line said; it never gives a date out of range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // an environment value holds no zero
  static bool quiet = [] { return std::freopen("/dev/null", "w", stderr) != nullptr; }();
  (void)quiet;
  setenv("QUILLORA_CLOCK", text.c_str(), 1);
  quillora::platform::ResetClock();
  double serial = quillora::platform::Now().serial;
  double scale = quillora::platform::ClockScale();
  // 1 January 1900 is 2; 31 December 9999 is 2958465 (a day of slack for a zone).
  if (!std::isfinite(serial) || serial < 0 || serial > 2958467) std::abort();
  if (!(scale >= 0.001 && scale <= 1e6)) std::abort();
  return 0;
}

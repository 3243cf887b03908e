// Local calendar time as Automation dates, for the clock and for file times.
#pragma once

#include <ctime>

#include "common/value.h"

namespace quillora::platform {

/// The local date and time (through the time zone, TZ respected) of a moment since the epoch,
/// with the fraction of a second added.
Date LocalDate(std::time_t seconds, double fraction = 0);
/// The serial of a calendar date and time taken as they are (no time zone).
double CalendarSerial(int year, int month, int day, int hour, int minute, double second);

}  // namespace quillora::platform

// The program clock: now, sleep, and a clock that tests can start anywhere and speed up.
//
// QUILLORA_CLOCK = START[,SCALE]: the clock starts at START (ISO 8601 local time,
// "2026-12-21T09:29:50") when the process first reads it and runs SCALE times faster than real
// time; sleeps shrink by the same factor. Without it the clock is the real local time.
#pragma once

#include "common/value.h"

namespace quillora::platform {

/// The current local date and time.
Date Now();
/// Sleeps for that many program seconds (real time divided by the scale).
void Sleep(double seconds);
/// Seconds since midnight, with the fraction, as Timer gives them.
double Timer();
/// The factor the clock runs faster than real time (1 without QUILLORA_CLOCK).
double ClockScale();
/// Re-reads QUILLORA_CLOCK (for tests that change it within one process).
void ResetClock();

}  // namespace quillora::platform

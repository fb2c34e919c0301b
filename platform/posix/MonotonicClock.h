#pragma once
// Monotonic time for the serial services' time-outs and for Sleep.
// Deadlines are absolute, so that waking up early (a signal, a byte that is
// not enough) never stretches a time-out.

#include <cstdint>

using Nanos = int64_t;

inline constexpr Nanos kNanosPerMs = 1000000;
inline constexpr Nanos kNanosPerSecond = 1000000000;
inline constexpr Nanos kNever = INT64_MAX;

Nanos MonotonicNow();

// start + milliseconds; kNever for time-outs so long they never end.
Nanos DeadlineAfter(Nanos start, uint64_t milliseconds);

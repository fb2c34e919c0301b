#include "platform/posix/MonotonicClock.h"

#include <cerrno>
#include <ctime>

#include "platform/SerialServices.h"

Nanos MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanos{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

Nanos DeadlineAfter(Nanos start, uint64_t milliseconds) {
    // Products of the largest time-outs run for centuries: treat as never.
    constexpr uint64_t kLongest = uint64_t{1} << 40;
    if (milliseconds >= kLongest) return kNever;
    return start + static_cast<Nanos>(milliseconds) * kNanosPerMs;
}

// Sleep lives with the clock: it waits to an absolute deadline on the same
// clock as the time-outs, so a signal that wakes it early changes nothing.
void Sleep(DWORD milliseconds) {
    const Nanos target = DeadlineAfter(MonotonicNow(), milliseconds);
    const timespec until{static_cast<time_t>(target / kNanosPerSecond), static_cast<long>(target % kNanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

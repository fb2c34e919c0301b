#pragma once
// A broken invariant aborts with a message, which libFuzzer reports as a
// crash together with the input that caused it.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Violation(const char* what, long long a, long long b) {
    std::fprintf(stderr, "\n*** invariant broken: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

inline void Expect(bool ok, const char* what, long long a = 0, long long b = 0) {
    if (!ok) Violation(what, a, b);
}

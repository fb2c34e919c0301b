#pragma once
// Waiting in a test for what another process or thread brings about, without
// a fixed sleep that a busy machine could outlast.

#include <chrono>
#include <functional>
#include <thread>

// Polls `done` until it holds, true, or `timeoutMs` has passed, false.
inline bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

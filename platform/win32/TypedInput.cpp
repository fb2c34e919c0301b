#include "platform/TypedInput.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/WindowsHeader.h"

namespace {

// A console: the key presses of Enter among its input events.
int ConsoleLineEnds(HANDLE console) {
    int ends = 0;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(console, &waiting) && waiting > 0) {
        INPUT_RECORD events[64];
        DWORD got = 0;
        if (!ReadConsoleInputW(console, events, 64, &got)) return -1;
        for (DWORD i = 0; i < got; ++i)
            if (events[i].EventType == KEY_EVENT && events[i].Event.KeyEvent.bKeyDown &&
                events[i].Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
                ++ends;
    }
    return ends;
}

// Anything else (a pipe, a file): read by a thread of its own, since no
// call tells without waiting what every kind of handle holds; it ends with
// the input, or with the process.
std::atomic<int> typedEnds{0};
std::atomic<bool> inputEnded{false};

bool StartReading(HANDLE input) {
    try {
        std::thread([input] {
            char typed[256];
            DWORD got = 0;
            while (ReadFile(input, typed, sizeof typed, &got, nullptr) && got > 0)
                for (DWORD i = 0; i < got; ++i)
                    if (typed[i] == '\n' || typed[i] == '\r') ++typedEnds;
            inputEnded = true;
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

int TakeTypedLineEnds() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) return ConsoleLineEnds(input);
    static const bool reading = StartReading(input);
    const int ends = typedEnds.exchange(0);
    return ends > 0 || (reading && !inputEnded) ? ends : -1;
}

// Console input events are read as they are, never shown.
bool TypedLinesEcho() { return false; }

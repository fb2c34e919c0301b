#include "platform/TypedInput.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/WideText.h"
#include "platform/WindowsHeader.h"

namespace {

// A console: its key presses, read as events (the console shows none of
// them and edits no line), gathered into lines here.
bool ConsoleLines(HANDLE console, std::vector<std::string>& lines) {
    static std::wstring typed;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(console, &waiting) && waiting > 0) {
        INPUT_RECORD events[64];
        DWORD got = 0;
        if (!ReadConsoleInputW(console, events, 64, &got)) return false;
        for (DWORD i = 0; i < got; ++i) {
            const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
            if (events[i].EventType != KEY_EVENT || !key.bKeyDown) continue;
            for (WORD n = 0; n < std::max<WORD>(1, key.wRepeatCount); ++n) {
                if (key.wVirtualKeyCode == VK_RETURN) {
                    lines.push_back(ToUtf8(typed));
                    typed.clear();
                } else if (key.wVirtualKeyCode == VK_BACK) {
                    if (!typed.empty() && typed.back() >= 0xDC00 && typed.back() <= 0xDFFF) typed.pop_back();
                    if (!typed.empty()) typed.pop_back();
                } else if (key.uChar.UnicodeChar >= L' ' && typed.size() < TypedLineSplitter::kLongest) {
                    typed += key.uChar.UnicodeChar;
                }
            }
        }
    }
    return true;
}

// Anything else (a pipe, a file): read by a thread of its own, since no
// call tells without waiting what every kind of handle holds; it ends with
// the input, or with the process.
std::mutex typedLock;
std::vector<std::string> typedLines;
std::atomic<bool> inputEnded{false};

bool StartReading(HANDLE input) {
    try {
        std::thread([input] {
            TypedLineSplitter splitter;
            char typed[256];
            DWORD got = 0;
            while (ReadFile(input, typed, sizeof typed, &got, nullptr) && got > 0) {
                const std::lock_guard<std::mutex> hold(typedLock);
                splitter.Take(typed, got, typedLines);
            }
            inputEnded = true;
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

bool TakeTypedLines(std::vector<std::string>& lines) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) return ConsoleLines(input, lines);
    static const bool reading = StartReading(input);
    // Read before the end is looked at, so that no line is lost between.
    const bool ended = inputEnded;
    {
        const std::lock_guard<std::mutex> hold(typedLock);
        lines.insert(lines.end(), typedLines.begin(), typedLines.end());
        typedLines.clear();
    }
    return reading && !ended;
}

// Console input events are read as they are, never shown.
bool TypedLinesEcho() { return false; }

#include "platform/TypedInput.h"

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

// A pipe: the line ends among the bytes waiting in it.
int PipeLineEnds(HANDLE pipe) {
    int ends = 0;
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
        if (waiting == 0) return ends;
        char typed[256];
        DWORD got = 0;
        if (!ReadFile(pipe, typed, waiting < sizeof typed ? waiting : sizeof typed, &got, nullptr) || got == 0)
            return -1;
        for (DWORD i = 0; i < got; ++i)
            if (typed[i] == '\n' || typed[i] == '\r') ++ends;
    }
    return ends > 0 ? ends : -1;
}

}  // namespace

int TakeTypedLineEnds() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) return ConsoleLineEnds(input);
    if (GetFileType(input) == FILE_TYPE_PIPE) return PipeLineEnds(input);
    return -1;  // a file or the null device: no operator types there
}

// Console input events are read as they are, never shown.
bool TypedLinesEcho() { return false; }

#include "platform/TypedInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

bool TakeTypedLines(std::vector<std::string>& lines) {
    static TypedLineSplitter splitter;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (input.revents & POLLNVAL)) return false;
        if (ready == 0) return true;
        char typed[256];
        const ssize_t got = read(STDIN_FILENO, typed, sizeof typed);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        splitter.Take(typed, static_cast<size_t>(got), lines);
    }
}

bool TypedLinesEcho() {
    termios settings{};
    return isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO);
}

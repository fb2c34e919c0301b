#include "platform/TypedInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

int TakeTypedLineEnds() {
    int ends = 0;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (input.revents & POLLNVAL)) return -1;
        if (ready == 0) return ends;
        char typed[256];
        const ssize_t got = read(STDIN_FILENO, typed, sizeof typed);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return ends > 0 ? ends : -1;
        for (ssize_t i = 0; i < got; ++i)
            if (typed[i] == '\n' || typed[i] == '\r') ++ends;
    }
}

bool TypedLinesEcho() {
    termios settings{};
    return isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO);
}

/*
 * Tells whether a stream can be redrawn: a tty whose TERM isn't "dumb"; unset passes.
 */
#include "platform/Terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool IsRedrawableTerminal(std::FILE* stream) {
    const char* terminal = std::getenv("TERM");
    return isatty(fileno(stream)) && (terminal == nullptr || std::strcmp(terminal, "dumb") != 0);
}

#pragma once
// Whether a stream of the program is a terminal that a progress display can
// redraw in place.

#include <cstdio>

// True for a terminal that takes the usual escape sequences (cursor up,
// clear to the end of the line): on Windows a console, which this switches
// to take them, and to show UTF-8 text.
bool IsRedrawableTerminal(std::FILE* stream);

// The terminal's width in columns, or 0 when the stream is no terminal or
// does not say.
int TerminalColumns(std::FILE* stream);

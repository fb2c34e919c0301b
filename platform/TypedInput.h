#pragma once
// What the operator types on standard input while a program runs on its own,
// read without waiting: a station's Enter, which starts the ports that wait.

// The line ends (Enter) that came on standard input since the last call,
// without waiting for any; -1 once standard input has ended, is closed, or
// cannot be read, so that the caller stops looking.
int TakeTypedLineEnds();

// Whether the terminal itself shows each line end typed there as a new line
// (a terminal's echo), which moves whatever is drawn below it.
bool TypedLinesEcho();

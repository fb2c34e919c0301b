#pragma once
// Standard output and standard error as a command-line program finds them.
// Either may have been closed by whoever started it (`>&-`); the next file
// the program opened, a port say, would then take its place and receive
// what is printed.

// Puts the null device in place of a standard stream that is closed, so that
// nothing else takes its place. False when standard output or standard error
// was closed: what is printed there is lost.
bool StandardOutputsOpen();

#pragma once
// A file-size limit (ulimit -f) ends a process that writes past it, by a
// signal, unless the process asks otherwise; the tool would then die with
// the device half written and its lock file left behind, for the sake of its
// trace.

// Makes a write past the limit fail as a write to a full disk does, so that
// the trace is given up and the update goes on. Called once where the
// program starts.
void LetWritesFailAtFileSizeLimit();

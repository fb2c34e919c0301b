#pragma once
// The requests by which a terminal, a desktop or another program asks a
// process to end: a Ctrl+C (SIGINT; on Windows the console's Ctrl+C and
// Ctrl+Break), a hang-up of the terminal (SIGHUP) and a polite kill
// (SIGTERM). They end a program at once unless it says otherwise; one that
// is writing a device must finish the update first, so that the device is
// never left half written on a request the user could not see the cost of.
// Each of the tool's three kinds of process meets them its own way, here.

// A worker, writing one device: from now on this process takes no notice of
// them, nor of a reader of its output that has gone (SIGPIPE: the write
// fails instead). Only its parent's AskToAbandon (platform/ChildProcess.h)
// ends it early: at once, after removing the port lock files it holds, with
// exit status kAbandonedStatus. A worker starts with these signals held
// back, so that none ends it before this call sets them aside.
void IgnoreInterruptsUntilAbandoned();
constexpr int kAbandonedStatus = 130;

// A worker that ends at once, from any thread, wherever its update is: what
// keeps others out of its port (exclusive mode, lock files) is given back
// first, as a normal end does.
[[noreturn]] void EndWorkerNow(int status);

// The command line's parent, waiting on its workers: from now on each
// request is counted for InterruptsReceived, so that it can say what it does
// about them and give up at the second. A reader of its output that has gone
// no longer ends it either (the write fails instead).
void CountInterrupts();
int InterruptsReceived();

#ifndef _WIN32
// The window: from this call on, SIGTERM, SIGHUP and SIGINT no longer end the
// process; each one makes the returned descriptor readable until
// DrainTerminateRequests, for the event loop to watch, so that the program
// ends in its own time and order. Calling it again returns the same
// descriptor. -1 when it cannot be set up, and the signals keep their usual
// effect.
int WatchTerminateRequests();

// Empties the descriptor; true when any request had arrived since the last call.
bool DrainTerminateRequests();

// A request waits while a handler holds the window's thread, up to minutes
// of an update. With `notice` set (nullptr: none), the first request that
// arrives writes it to standard error at once, from the signal's handler,
// so that the user knows it was heard. TerminateNoticeWritten: whether it
// was written since it was set.
void WriteOnTerminateRequest(const char* notice);
bool TerminateNoticeWritten();
#endif

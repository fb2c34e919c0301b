#include "platform/Interrupts.h"

#include <atomic>
#include <cstdlib>

#include "platform/SerialServices.h"

namespace {

std::atomic<int> interruptsReceived{0};

BOOL WINAPI CountInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    ++interruptsReceived;
    return TRUE;
}

// Takes Ctrl+C and Ctrl+Break, so that they end nothing. A null handler
// would ignore Ctrl+C alone: Ctrl+Break always reaches the handlers. Closing
// the console, logging off and shutting down go on to the default handler,
// which ends the process: Windows ends it moments later anyway.
BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

// The parent abandons a worker by ending its process (ChildProcess), which
// closes its port; Windows keeps no lock files.
void IgnoreInterruptsUntilAbandoned() { SetConsoleCtrlHandler(IgnoreInterrupt, TRUE); }

// Ending the process closes its port; Windows keeps no lock files.
void EndWorkerNow(int status) { std::_Exit(status); }

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails.
void CountInterrupts() { SetConsoleCtrlHandler(CountInterrupt, TRUE); }

int InterruptsReceived() { return interruptsReceived; }

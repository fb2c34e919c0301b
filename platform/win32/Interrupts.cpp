#include "platform/Interrupts.h"

#include <atomic>

#include "platform/SerialServices.h"

namespace {

std::atomic<bool> requested{false};

BOOL WINAPI Note(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    requested = true;
    return TRUE;
}

// Takes Ctrl+C and Ctrl+Break, so that they end nothing. A null handler
// would ignore Ctrl+C alone: Ctrl+Break always reaches the handlers. Closing
// the console, logging off and shutting down go on to the default handler,
// which ends the process: Windows ends it moments later anyway.
BOOL WINAPI Ignore(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

void IgnoreInterrupts() { SetConsoleCtrlHandler(Ignore, TRUE); }

void NoteInterrupts() { SetConsoleCtrlHandler(Note, TRUE); }

bool InterruptRequested() { return requested; }

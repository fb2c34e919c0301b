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

}  // namespace

void IgnoreInterrupts() { SetConsoleCtrlHandler(nullptr, TRUE); }

void NoteInterrupts() { SetConsoleCtrlHandler(Note, TRUE); }

bool InterruptRequested() { return requested; }

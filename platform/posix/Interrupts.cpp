/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag to poll, which stays set once raised.
 */
#include "platform/Interrupts.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t requested = 0;

void Note(int) { requested = 1; }

void SetAll(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void IgnoreInterrupts() {
    SetAll(SIG_IGN);
    // Writing to a closed pipe then fails with EPIPE; NoteInterrupts leaves this in force.
    signal(SIGPIPE, SIG_IGN);
}

void NoteInterrupts() { SetAll(Note); }

bool InterruptRequested() { return requested != 0; }

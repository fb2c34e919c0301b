#include "platform/posix/TerminateSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe the handler writes one byte to per signal; the read end is
// watched. Both ends are non-blocking: a full pipe already says enough.
int pipeEnds[2] = {-1, -1};

void OnTerminateSignal(int signal) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

int CatchTerminateSignals() {
    if (pipeEnds[0] >= 0) return pipeEnds[0];
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigfillset(&action.sa_mask);
    // Calls the signal interrupts go on where they can; those that cannot
    // (poll, sleeps) are retried by their callers.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
    return pipeEnds[0];
}

bool TakeTerminateSignals() {
    if (pipeEnds[0] < 0) return false;
    bool taken = false;
    char bytes[64];
    ssize_t got;
    while ((got = read(pipeEnds[0], bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) taken = true;
    return taken;
}

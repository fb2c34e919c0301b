#include "platform/Interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix/AbandonSignal.h"
#include "platform/posix/PortLocks.h"

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void SetHandler(int signal, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void SetInterruptHandlers(void (*handler)(int), int flags = 0) {
    for (const int signal : kInterruptSignals) SetHandler(signal, handler, flags);
}

// The parent's count.
volatile sig_atomic_t interruptsReceived = 0;

void CountInterrupt(int) { interruptsReceived = interruptsReceived + 1; }

// A worker abandoned by its parent ends now, wherever its update is.
void EndAbandoned(int) { EndWorkerNow(kAbandonedStatus); }

// The window's requests: the pipe the handler writes one byte to per signal;
// the read end is watched. Both ends are non-blocking: a full pipe already
// says enough.
int requestPipe[2] = {-1, -1};

// Read by the signal's handler, whichever thread it runs on.
std::atomic<const char*> terminateNotice{nullptr};
std::atomic<bool> terminateNoticeWritten{false};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal's handler may only touch lock-free atomics");

void PassOnTerminateRequest(int signal) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(requestPipe[1], &byte, 1);
    const char* notice = terminateNotice.load();
    if (notice != nullptr && !terminateNoticeWritten.exchange(true)) {
        [[maybe_unused]] const ssize_t told = write(STDERR_FILENO, notice, std::strlen(notice));
    }
    errno = savedErrno;
}

}  // namespace

void IgnoreInterruptsUntilAbandoned() {
    SetInterruptHandlers(SIG_IGN);
    SetHandler(SIGPIPE, SIG_IGN);
    SetHandler(kAbandonSignal, EndAbandoned);
    // Held back since the worker started (platform/posix/ChildProcess.cpp):
    // an interrupt that came meanwhile is now dropped, an abandon request
    // acted on.
    sigset_t heldBack;
    sigemptyset(&heldBack);
    for (const int signal : kInterruptSignals) sigaddset(&heldBack, signal);
    sigaddset(&heldBack, kAbandonSignal);
    sigprocmask(SIG_UNBLOCK, &heldBack, nullptr);
}

void EndWorkerNow(int status) {
    // Its port closes with the process.
    ReleaseHeldPortsNow();
    _exit(status);
}

void CountInterrupts() {
    SetInterruptHandlers(CountInterrupt);
    SetHandler(SIGPIPE, SIG_IGN);
}

int InterruptsReceived() { return interruptsReceived; }

int WatchTerminateRequests() {
    if (requestPipe[0] >= 0) return requestPipe[0];
    if (pipe2(requestPipe, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    // Calls the signal interrupts go on where they can; those that cannot
    // (poll, sleeps) are retried by their callers.
    SetInterruptHandlers(PassOnTerminateRequest, SA_RESTART);
    return requestPipe[0];
}

bool DrainTerminateRequests() {
    if (requestPipe[0] < 0) return false;
    bool arrived = false;
    char bytes[64];
    ssize_t got;
    while ((got = read(requestPipe[0], bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) arrived = true;
    return arrived;
}

void WriteOnTerminateRequest(const char* notice) {
    terminateNoticeWritten = false;
    terminateNotice = notice;
}

bool TerminateNoticeWritten() { return terminateNoticeWritten; }

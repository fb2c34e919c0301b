// The serial services over POSIX termios: a port is a non-blocking tty
// descriptor, every wait a poll against a monotonic deadline.

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/SerialServices.h"
#include "platform/posix/MonotonicClock.h"
#include "platform/posix/PortFailureWords.h"
#include "platform/posix/PortLocks.h"

namespace {

// Handle values are kPortBase + fd: never 0 or all bits set, and far below
// the handles of in-memory channels.
constexpr uintptr_t kPortBase = 0x1000;
constexpr uintptr_t kPortEnd = kPortBase + 0x100000;

struct PortState {
    COMMTIMEOUTS timeouts{};
    // The modem lines are not part of termios; Linux raises both at open.
    DWORD dtrControl = DTR_CONTROL_ENABLE;
    DWORD rtsControl = RTS_CONTROL_ENABLE;
    std::string lockFile;  // the UUCP lock file this process holds for it, if any
};

// The descriptors of the ports in exclusive mode, where a signal handler
// may read them; -1 for none.
volatile sig_atomic_t exclusivePorts[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void MarkExclusive(int fd, bool exclusive) {
    for (volatile sig_atomic_t& held : exclusivePorts) {
        if (exclusive && held == -1) {
            held = fd;
            return;
        }
        if (!exclusive && held == fd) held = -1;
    }
}

// Hands back exclusive mode, which belongs to the tty and not to this
// descriptor, so that the next open, by anyone, is not refused; and the lock
// file.
void GiveBackPort(int fd, const PortState& port) {
    MarkExclusive(fd, false);
    ioctl(fd, TIOCNXCL);
    if (!port.lockFile.empty()) ReleaseLockFile(port.lockFile);
}

// The ports open in this process, by descriptor. A process that ends holding
// one (its X server gone, say) still lets go of them on the way out.
struct OpenPorts : std::map<int, PortState> {
    ~OpenPorts() {
        for (const auto& [fd, port] : *this) GiveBackPort(fd, port);
    }
};

OpenPorts openPorts;

int PortFd(HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kPortBase || value >= kPortEnd) return -1;
    return static_cast<int>(value - kPortBase);
}

PortState* FindPort(HANDLE handle) {
    const auto found = openPorts.find(PortFd(handle));
    return found == openPorts.end() ? nullptr : &found->second;
}

struct SpeedEntry {
    DWORD baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedFor(DWORD baud) {
    for (const SpeedEntry& entry : kSpeeds)
        if (entry.baud == baud) return entry.speed;
    return std::nullopt;
}

DWORD BaudFor(speed_t speed) {
    for (const SpeedEntry& entry : kSpeeds)
        if (entry.speed == speed) return entry.baud;
    return 0;
}

enum class WaitResult { Ready, TimedOut, Failed };

// Waits until fd is ready for `events` or the deadline passes. A hang-up or
// an error on the line counts as ready, so that the following read or write
// finds out what happened.
WaitResult WaitFor(int fd, short events, Nanos deadline, short& revents) {
    for (;;) {
        pollfd entry{fd, events, 0};
        timespec wait{};
        timespec* waitPointer = nullptr;
        if (deadline != kNever) {
            const Nanos left = deadline - MonotonicNow();
            if (left > 0) {
                wait.tv_sec = left / 1000000000;
                wait.tv_nsec = left % 1000000000;
            }
            waitPointer = &wait;
        }
        const int ready = ppoll(&entry, 1, waitPointer, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) {
            if (deadline != kNever && MonotonicNow() >= deadline) return WaitResult::TimedOut;
            continue;
        }
        if (entry.revents & POLLNVAL) return WaitResult::Failed;
        revents = entry.revents;
        return WaitResult::Ready;
    }
}

BOOL ReadPort(int fd, const COMMTIMEOUTS& t, uint8_t* buffer, DWORD count, DWORD& got) {
    const Nanos start = MonotonicNow();
    bool returnWhenAny = false;
    Nanos totalDeadline = kNever;
    DWORD interval = 0;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        returnWhenAny = true;
        totalDeadline = start;
    } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
               t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
        returnWhenAny = true;
        totalDeadline = DeadlineAfter(start, t.ReadTotalTimeoutConstant);
    } else {
        interval = t.ReadIntervalTimeout;
        if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
            totalDeadline =
                DeadlineAfter(start, uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant);
    }
    Nanos lastByte = 0;
    while (got < count) {
        Nanos deadline = totalDeadline;
        if (interval != 0 && got > 0) deadline = std::min(deadline, DeadlineAfter(lastByte, interval));
        short revents = 0;
        const WaitResult wait = WaitFor(fd, POLLIN, deadline, revents);
        if (wait == WaitResult::TimedOut) return TRUE;
        if (wait == WaitResult::Failed) return FALSE;
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            lastByte = MonotonicNow();
            if (returnWhenAny) return TRUE;
            continue;
        }
        // Nothing to read although poll said ready: the far end hung up
        // (0 bytes, or EIO on a pty whose master closed). Reporting that as a
        // time-out would have the caller spin through instant time-outs.
        if (n == 0) return FALSE;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !(revents & (POLLHUP | POLLERR))) continue;
        return FALSE;
    }
    return TRUE;
}

BOOL WritePort(int fd, const COMMTIMEOUTS& t, const uint8_t* buffer, DWORD count, DWORD& written) {
    Nanos deadline = kNever;
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0)
        deadline = DeadlineAfter(MonotonicNow(),
                                 uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant);
    // The line's output buffer almost always has room: write first, and wait
    // only when it is full. A hung-up line fails the write itself (EIO).
    while (written < count) {
        const ssize_t n = write(fd, buffer + written, count - written);
        if (n > 0) {
            written += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return FALSE;
        short revents = 0;
        const WaitResult wait = WaitFor(fd, POLLOUT, deadline, revents);
        if (wait == WaitResult::TimedOut) return TRUE;
        if (wait == WaitResult::Failed || (revents & (POLLHUP | POLLERR))) return FALSE;
    }
    return TRUE;
}

// Pseudo-terminals and many USB adapters refuse these; the line works without.
void SetModemLine(int fd, int line, bool raised) { ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line); }

void AskForLowLatency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

// Whether this process may have the tty open as fd for itself, by every
// convention Linux programs share; on refusal the recorded failure says why.
// TIOCEXCL set by another process keeps out everyone but root, who is let
// through and must honour it by choice.
bool MayHaveAsOwn(int fd, const char* fileName, std::string& lockFile) {
    if (!isatty(fd)) {
        RecordPortFailure(PortRefusal::NotASerialPort);
        return false;
    }
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        RecordExclusivePort(fileName);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        struct stat info {};
        const pid_t holder = fstat(fd, &info) == 0 ? FlockHolder(info.st_dev, info.st_ino) : 0;
        RecordFlockHeld(holder);
        return false;
    }
    const std::string path = LockFilePathFor(fileName);
    const LockAttempt lock = path.empty() ? LockAttempt{LockAttempt::NoLockFile, 0} : TakeLockFile(path);
    switch (lock.outcome) {
    case LockAttempt::Taken: lockFile = path; return true;
    case LockAttempt::NoLockFile: return true;
    case LockAttempt::HeldByOther:
    case LockAttempt::Unreadable:
    case LockAttempt::Contended: RecordLockFileRefusal(lock, path); return false;
    }
    return false;
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (fileName == nullptr || fileName[0] == '\0') {
        RecordOpenFailure(ENOENT, "");
        return INVALID_HANDLE_VALUE;
    }
    const bool reading = desiredAccess & GENERIC_READ;
    const bool writing = desiredAccess & GENERIC_WRITE;
    if (creationDisposition != OPEN_EXISTING || (!reading && !writing)) {
        RecordPortFailure(PortRefusal::OpenModeUnsupported);
        return INVALID_HANDLE_VALUE;
    }
    const int access = reading && writing ? O_RDWR : reading ? O_RDONLY : O_WRONLY;
    // Non-blocking throughout: every wait goes through poll with a deadline.
    const int fd = open(fileName, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        RecordOpenFailure(errno, fileName);
        return INVALID_HANDLE_VALUE;
    }
    PortState state;
    if (!MayHaveAsOwn(fd, fileName, state.lockFile)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    ioctl(fd, TIOCEXCL);
    MarkExclusive(fd, true);
    openPorts[fd] = std::move(state);
    return reinterpret_cast<HANDLE>(kPortBase + static_cast<uintptr_t>(fd));
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    const PortState* port = FindPort(file);
    termios tio{};
    if (port == nullptr || dcb == nullptr || tcgetattr(PortFd(file), &tio) != 0) {
        RecordPortFailure(PortRefusal::SettingsUnreadable);
        return FALSE;
    }
    dcb->DCBlength = sizeof(DCB);
    dcb->BaudRate = BaudFor(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
    }
    if (!(tio.c_cflag & PARENB))
        dcb->Parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        dcb->Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb->Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fOutxDsrFlow = 0;
    dcb->fDtrControl = port->dtrControl;
    dcb->fRtsControl = (tio.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : port->rtsControl;
    dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    return TRUE;
}

namespace {

BOOL ApplyCommState(HANDLE file, DCB* dcb) {
    PortState* port = FindPort(file);
    if (port == nullptr || dcb == nullptr) return FALSE;
    const int fd = PortFd(file);
    const std::optional<speed_t> speed = SpeedFor(dcb->BaudRate);
    if (!speed || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        (dcb->StopBits != ONESTOPBIT && dcb->StopBits != TWOSTOPBITS) || dcb->fOutxDsrFlow ||
        dcb->fDtrControl > DTR_CONTROL_ENABLE || dcb->fRtsControl > RTS_CONTROL_HANDSHAKE)
        return FALSE;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return FALSE;

    // Raw binary bytes both ways: the bootloader's frames use every value.
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    switch (dcb->Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (dcb->StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (dcb->fParity && dcb->Parity != NOPARITY) tio.c_iflag |= INPCK;
    if (dcb->fOutX) tio.c_iflag |= IXON;
    if (dcb->fInX) tio.c_iflag |= IXOFF;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    // tcsetattr succeeds when any part of the change took; a port that
    // quietly keeps another frame format or speed has refused the settings.
    termios applied{};
    constexpr tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if (tcsetattr(fd, TCSANOW, &tio) != 0 || tcgetattr(fd, &applied) != 0 ||
        (applied.c_cflag & kFrameFlags) != (tio.c_cflag & kFrameFlags) || cfgetospeed(&applied) != *speed)
        return FALSE;

    SetModemLine(fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb->fRtsControl != RTS_CONTROL_HANDSHAKE) SetModemLine(fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE);
    port->dtrControl = dcb->fDtrControl;
    port->rtsControl = dcb->fRtsControl;
    // Replies are a few bytes each; without low latency some USB adapters hold
    // them back for several milliseconds.
    AskForLowLatency(fd);
    return TRUE;
}

}  // namespace

BOOL SetCommState(HANDLE file, DCB* dcb) {
    if (ApplyCommState(file, dcb)) return TRUE;
    RecordPortFailure(PortRefusal::SettingsRefused);
    return FALSE;
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
    const PortState* port = FindPort(file);
    if (port == nullptr || timeouts == nullptr) return FALSE;
    *timeouts = port->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
    PortState* port = FindPort(file);
    if (port == nullptr || timeouts == nullptr) return FALSE;
    port->timeouts = *timeouts;
    return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD numberOfBytesToRead, DWORD* numberOfBytesRead, OVERLAPPED* overlapped) {
    if (numberOfBytesRead != nullptr) *numberOfBytesRead = 0;
    if (overlapped != nullptr || (buffer == nullptr && numberOfBytesToRead != 0)) return FALSE;
    DWORD got = 0;
    BOOL ok = FALSE;
    if (const PortState* port = FindPort(file))
        ok = ReadPort(PortFd(file), port->timeouts, static_cast<uint8_t*>(buffer), numberOfBytesToRead, got);
    if (numberOfBytesRead != nullptr) *numberOfBytesRead = got;
    return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
               OVERLAPPED* overlapped) {
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = 0;
    if (overlapped != nullptr || (buffer == nullptr && numberOfBytesToWrite != 0)) return FALSE;
    DWORD written = 0;
    BOOL ok = FALSE;
    if (const PortState* port = FindPort(file))
        ok =
            WritePort(PortFd(file), port->timeouts, static_cast<const uint8_t*>(buffer), numberOfBytesToWrite, written);
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = written;
    return ok;
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    if (FindPort(file) == nullptr || flags != PURGE_RXCLEAR) return FALSE;
    return tcflush(PortFd(file), TCIFLUSH) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE object) {
    const PortState* port = FindPort(object);
    if (port == nullptr) return FALSE;
    const int fd = PortFd(object);
    GiveBackPort(fd, *port);
    openPorts.erase(fd);
    return close(fd) == 0 ? TRUE : FALSE;
}

void ReleaseHeldPortsNow() {
    for (const sig_atomic_t fd : exclusivePorts)
        if (fd >= 0) ioctl(fd, TIOCNXCL);
    ReleaseHeldLockFilesNow();
}

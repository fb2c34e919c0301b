// Why a port could not be opened or configured, in words for the user: the
// device's absence, the user's rights to it and who else has it.

#include "platform/PortFailure.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/ErrorWords.h"
#include "platform/posix/PortFailureWords.h"
#include "platform/posix/PortLocks.h"

namespace {

// The last failure to open or configure a port, for DescribePortFailure.
std::string lastFailure;

// The first folder on path (its own folders, then those of the link it is)
// that this user may not enter; empty when there is none.
std::string UnenterableFolder(const std::string& path) {
    std::string target = path;
    for (int hop = 0; hop < 2; ++hop) {
        for (size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1)) {
            const std::string folder = target.substr(0, slash);
            if (faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) return folder;
        }
        char link[4096];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length <= 0) break;
        target.assign(link, static_cast<size_t>(length));
        if (target[0] != '/') target = path.substr(0, path.rfind('/') + 1) + target;
    }
    return {};
}

bool InGroup(gid_t group) {
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// Why this user may not open the device at path: a folder on the way, the
// group that would let them (a USB adapter is the dialout group's), or the
// device's owner (another user's pseudo-terminal).
std::string PermissionReason(const char* path) {
    constexpr char kDenied[] = "permission denied; ";
    struct stat info {};
    if (stat(path, &info) != 0) {
        const std::string folder = UnenterableFolder(path);
        if (!folder.empty()) return kDenied + ("your user may not enter the folder " + folder);
        return "permission denied";
    }
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    if (info.st_uid != geteuid() && (info.st_mode & kGroupReadWrite) == kGroupReadWrite && !InGroup(info.st_gid)) {
        const std::string group = GroupName(info.st_gid);
        return kDenied +
               ("add your user to the " + group + " group (sudo usermod -aG " + group + " \"$USER\") and log in again");
    }
    if (info.st_uid != geteuid()) return kDenied + ("the device belongs to " + UserName(info.st_uid));
    return kDenied + std::string("the device's mode does not let even its owner read and write it");
}

// A port another program has, and how this one knows it: every such reason
// reads alike.
std::string InUseByAnother(const std::string& how) { return ErrorInWords(EBUSY) + (" (" + how + ")"); }

// The live process a port's lock file names.
std::string NamedInLockFile(pid_t holder, const std::string& lockFile) {
    return DescribeProcess(holder) + ", per " + lockFile;
}

// A device another program has; the process that holds its flock, where one
// does, is named.
std::string InUseHoldingLock(pid_t holder) {
    return holder > 0 ? InUseByAnother(DescribeProcess(holder) + " holds its lock") : ErrorInWords(EBUSY);
}

// Why the device at path is exclusive: a process that holds its flock or its
// lock file; else one that has it open, which either made it exclusive or
// keeps it so for a program that ended without giving exclusive mode back (a
// killed one cannot), since the mode lasts until the tty's last descriptor
// closes; else, where every process could be looked at, only such an ended
// program.
std::string ExclusiveReason(const char* path) {
    const std::string inUse = ErrorInWords(EBUSY);
    struct stat info {};
    if (stat(path, &info) != 0) return inUse;
    pid_t holder = FlockHolder(info.st_dev, info.st_ino);
    if (holder > 0) return InUseHoldingLock(holder);
    const std::string lockFile = LockFilePathFor(path);
    holder = LiveLockFileHolder(lockFile);
    if (holder > 0) return InUseByAnother(NamedInLockFile(holder, lockFile));
    bool sawAll = false;
    holder = DeviceOpener(info.st_rdev, sawAll);
    constexpr char kOrLeft[] = ", or left exclusive by one that has ended; close ";
    constexpr char kOrUnplug[] = ", or unplug the adapter and plug it in again";
    if (holder > 0)
        return InUseByAnother(DescribeProcess(holder) + " has it open") + kOrLeft + "that program" + kOrUnplug;
    if (!sawAll) return inUse + kOrLeft + "the program that has it open" + kOrUnplug;
    return "left exclusive by a program that has ended; unplug the adapter and plug it in again, or close "
           "whatever still has it open";
}

}  // namespace

void RecordOpenFailure(int error, const char* path) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: lastFailure = "no such device"; break;
    case EACCES:
    case EPERM: lastFailure = PermissionReason(path); break;
    case EBUSY: lastFailure = ExclusiveReason(path); break;
    case EISDIR: lastFailure = "a folder, not a serial port"; break;
    default: lastFailure = ErrorInWords(error); break;
    }
}

void RecordPortFailure(PortRefusal refusal) {
    switch (refusal) {
    case PortRefusal::NotASerialPort: lastFailure = "not a serial port"; return;
    case PortRefusal::OpenModeUnsupported:
        lastFailure = "a port is opened only as an existing device, for reading or writing";
        return;
    case PortRefusal::SettingsUnreadable: lastFailure = "the port's settings cannot be read"; return;
    case PortRefusal::SettingsRefused: lastFailure = "the port refused the line settings"; return;
    }
}

void RecordExclusivePort(const char* path) { lastFailure = ExclusiveReason(path); }

void RecordFlockHeld(pid_t holder) { lastFailure = InUseHoldingLock(holder); }

void RecordLockFileRefusal(const LockAttempt& lock, const std::string& lockPath) {
    switch (lock.outcome) {
    case LockAttempt::HeldByOther: lastFailure = InUseByAnother(NamedInLockFile(lock.holder, lockPath)); return;
    case LockAttempt::Unreadable: lastFailure = InUseByAnother("per " + lockPath + ", which names no process"); return;
    case LockAttempt::Contended: lastFailure = InUseByAnother("others keep replacing " + lockPath); return;
    case LockAttempt::Taken:
    case LockAttempt::NoLockFile: return;
    }
}

std::string DescribePortFailure() { return lastFailure; }

#include "platform/posix/PortLocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

constexpr char kSystemLockFolder[] = "/var/lock";
std::string lockFolder = kSystemLockFolder;

// A lock file is eleven bytes; anything much longer is not one.
constexpr size_t kLockFileLimit = 64;
// Another program may replace the file between our looking and our linking,
// or be replacing a stale one itself, which takes it microseconds; rounds a
// millisecond apart settle it, and a race that outlasts them all is taken
// as the port in use.
constexpr int kLockRounds = 50;
constexpr long kContendedPauseNs = 1000000;
// A program that replaces stale lock files without a lock of its own (read,
// remove, create) may have read the stale file just before we replaced it,
// and remove our fresh one a moment later; such a program does so within
// microseconds, so a look after a pause of milliseconds catches it.
constexpr long kReplacedSettleNs = 2000000;

// The lock files this process holds, kept where a signal handler may read
// them: fixed buffers, each marked in use only once it is whole.
struct HeldLockFile {
    char path[4096];
    volatile sig_atomic_t inUse;
};
HeldLockFile heldLockFiles[8];

void RecordHeldLockFile(const std::string& path) {
    for (HeldLockFile& held : heldLockFiles) {
        if (held.inUse || path.size() >= sizeof held.path) continue;
        path.copy(held.path, path.size());
        held.path[path.size()] = '\0';
        held.inUse = 1;
        return;
    }
}

void ForgetHeldLockFile(const std::string& path) {
    for (HeldLockFile& held : heldLockFiles)
        if (held.inUse && path == held.path) held.inUse = 0;
}

// Whether the open lock file names process `pid`, with calls a signal
// handler may make: ten right-aligned digits and a newline.
bool NamesProcess(int fd, pid_t pid) {
    char text[kLockFileLimit];
    const ssize_t length = read(fd, text, sizeof text);
    if (length <= 0 || static_cast<size_t>(length) == sizeof text) return false;
    long long named = 0;
    ssize_t at = 0;
    while (at < length && text[at] == ' ') ++at;
    const ssize_t digits = at;
    while (at < length && text[at] >= '0' && text[at] <= '9' && named <= 0x7FFFFFFF)
        named = named * 10 + (text[at++] - '0');
    if (at == digits) return false;
    for (; at < length; ++at)
        if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n') return false;
    return named == pid;
}

// The state letter of /proc/<pid>/stat, '?' when it cannot be read.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "1234 (name) S ...": the name may hold anything, ')' included.
    const size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() ? text[nameEnd + 2] : '?';
}

// A zombie has ended; only its parent has not yet collected its status.
bool ProcessLives(pid_t pid) {
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    const char state = ProcessState(pid);
    return state != 'Z' && state != 'X';
}

// The pid in a lock file: spaces, 1 to 10 digits, white space; 0 when the
// text is anything else.
pid_t ParseLockText(const std::string& text) {
    const size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return 0;
    size_t end = text.find_first_not_of("0123456789", at);
    if (end == std::string::npos) end = text.size();
    if (end == at || end - at > 10 || text.find_first_not_of(" \t\r\n", end) != std::string::npos) return 0;
    const long long pid = std::stoll(text.substr(at, end - at));
    return pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

enum class LockRead { Absent, Names, Unreadable, FolderClosed };

// Opens the lock file without following a link and without waiting on
// anything that is not a plain file.
int OpenLockFile(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The process the lock file open as fd names.
LockRead ReadOpenLockFile(int fd, pid_t& pid) {
    struct stat info {};
    char text[kLockFileLimit];
    ssize_t length = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) length = pread(fd, text, sizeof text, 0);
    if (length <= 0 || static_cast<size_t>(length) == sizeof text) return LockRead::Unreadable;
    pid = ParseLockText(std::string(text, static_cast<size_t>(length)));
    return pid > 0 ? LockRead::Names : LockRead::Unreadable;
}

LockRead ReadLockFile(const std::string& path, pid_t& pid) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == EACCES ? LockRead::FolderClosed : LockRead::Absent;
    const int fd = OpenLockFile(path);
    if (fd < 0) return errno == ENOENT ? LockRead::Absent : LockRead::Unreadable;
    const LockRead read = ReadOpenLockFile(fd, pid);
    close(fd);
    return read;
}

enum class StaleRemoval { Removed, Replaced, Contended, NotRemovable };

// The folder of a lock file, where the files that become it are made.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Takes the name at path away from the file under it in one step, and
// removes that file if it is `stale`. A program that replaces stale lock
// files without any lock of its own (read, remove, create) may have put its
// fresh file there between our looking and our taking: that one is put back.
StaleRemoval TakeAwayIfStale(const std::string& path, const struct stat& stale) {
    std::string aside = FolderOf(path) + "/LSTALE.XXXXXX";
    const int placeholder = mkostemp(aside.data(), O_CLOEXEC);
    if (placeholder < 0) return StaleRemoval::NotRemovable;
    close(placeholder);
    if (rename(path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        unlink(aside.c_str());
        return error == ENOENT ? StaleRemoval::Removed : StaleRemoval::NotRemovable;
    }
    struct stat taken {};
    const bool same = lstat(aside.c_str(), &taken) == 0 && taken.st_dev == stale.st_dev && taken.st_ino == stale.st_ino;
    // Putting it back fails only if yet another file has come meanwhile,
    // which then holds the name.
    if (!same) (void)!link(aside.c_str(), path.c_str());
    unlink(aside.c_str());
    return same ? StaleRemoval::Removed : StaleRemoval::Replaced;
}

// Removes the lock file at path if it is still the stale one naming
// stalePid. Whoever replaces a stale lock file holds the file's own flock
// meanwhile and lets the name go only while that same file is under it: a
// process that read the stale file a moment too late then finds that the
// file it locked is no longer the one under the name, and never removes the
// fresh lock that has taken its place.
StaleRemoval RemoveStaleLockFile(const std::string& path, pid_t stalePid) {
    const int fd = OpenLockFile(path);
    if (fd < 0) return errno == ENOENT ? StaleRemoval::Removed : StaleRemoval::NotRemovable;
    StaleRemoval outcome = StaleRemoval::Replaced;
    struct stat opened {};
    struct stat named {};
    pid_t pid = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        outcome = StaleRemoval::Contended;
    } else if (fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
               opened.st_ino == named.st_ino && ReadOpenLockFile(fd, pid) == LockRead::Names && pid == stalePid) {
        outcome = TakeAwayIfStale(path, opened);
    }
    close(fd);
    return outcome;
}

// Links a complete lock file naming this process to path: 0, or the errno of
// the failure (EEXIST when another file is in the way).
int LinkOwnLockFile(const std::string& path) {
    std::string aside = FolderOf(path) + "/LTMP.XXXXXX";
    const int fd = mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(length)) == length;
    const bool closed = close(fd) == 0;
    int error = written && closed ? 0 : EIO;
    if (error == 0 && link(aside.c_str(), path.c_str()) != 0) error = errno;
    unlink(aside.c_str());
    return error;
}

}  // namespace

std::string LockFilePathFor(const char* devicePath) {
    char* resolved = devicePath == nullptr ? nullptr : realpath(devicePath, nullptr);
    if (resolved == nullptr) return {};
    const std::string device(resolved);
    free(resolved);
    const std::string base = device.substr(device.find_last_of('/') + 1);
    return base.empty() ? std::string() : lockFolder + "/LCK.." + base;
}

LockAttempt TakeLockFile(const std::string& lockPath) {
    for (int round = 0; round < kLockRounds; ++round) {
        pid_t holder = 0;
        bool replacedStale = false;
        switch (ReadLockFile(lockPath, holder)) {
        // A folder this user may not look into holds no lock file of theirs
        // either: the port is used without one.
        case LockRead::FolderClosed: return {LockAttempt::NoLockFile, 0};
        case LockRead::Unreadable: return {LockAttempt::Unreadable, 0};
        case LockRead::Names:
            if (holder != getpid() && ProcessLives(holder)) return {LockAttempt::HeldByOther, holder};
            // Stale: its process is gone (or it is a leftover of this one).
            // One that cannot be removed leaves the port to be used without.
            switch (RemoveStaleLockFile(lockPath, holder)) {
            case StaleRemoval::Removed: break;
            case StaleRemoval::Replaced: continue;
            case StaleRemoval::Contended: {
                const timespec pause{0, kContendedPauseNs};
                nanosleep(&pause, nullptr);
                continue;
            }
            case StaleRemoval::NotRemovable: return {LockAttempt::NoLockFile, 0};
            }
            replacedStale = true;
            break;
        case LockRead::Absent: break;
        }
        const int error = LinkOwnLockFile(lockPath);
        if (error == 0 && !replacedStale) {
            RecordHeldLockFile(lockPath);
            return {LockAttempt::Taken, 0};
        }
        if (error == 0) {
            const timespec pause{0, kReplacedSettleNs};
            nanosleep(&pause, nullptr);
            if (ReadLockFile(lockPath, holder) == LockRead::Names && holder == getpid()) {
                RecordHeldLockFile(lockPath);
                return {LockAttempt::Taken, 0};
            }
            continue;
        }
        if (error != EEXIST) return {LockAttempt::NoLockFile, 0};
    }
    return {LockAttempt::Contended, 0};
}

void ReleaseLockFile(const std::string& lockPath) {
    ForgetHeldLockFile(lockPath);
    pid_t holder = 0;
    if (ReadLockFile(lockPath, holder) == LockRead::Names && holder == getpid()) unlink(lockPath.c_str());
}

void ReleaseHeldLockFilesNow() {
    const pid_t self = getpid();
    for (HeldLockFile& held : heldLockFiles) {
        if (!held.inUse) continue;
        const int fd = open(held.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        if (NamesProcess(fd, self)) unlink(held.path);
        close(fd);
    }
}

void RemoveLockFilesNaming(pid_t pid) {
    DIR* folder = opendir(lockFolder.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        if (std::string(entry->d_name).rfind("LCK..", 0) != 0) continue;
        const std::string path = lockFolder + "/" + entry->d_name;
        pid_t holder = 0;
        if (ReadLockFile(path, holder) == LockRead::Names && holder == pid) unlink(path.c_str());
    }
    closedir(folder);
}

pid_t FlockHolder(dev_t device, ino_t inode) {
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 00:05:88 0 EOF"; a
    // waiting request has "->" after the number and holds nothing.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, id;
        long long pid = 0;
        if (fields >> number >> kind >> mode >> access >> pid >> id && kind == "FLOCK" && id == file)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

pid_t LiveLockFileHolder(const std::string& lockPath) {
    pid_t holder = 0;
    if (lockPath.empty() || ReadLockFile(lockPath, holder) != LockRead::Names) return 0;
    return holder != getpid() && ProcessLives(holder) ? holder : 0;
}

pid_t DeviceOpener(dev_t device, bool& sawAll) {
    sawAll = true;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        sawAll = false;
        return 0;
    }
    pid_t found = 0;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
        const std::string folder = std::string("/proc/") + entry->d_name + "/fd";
        DIR* descriptors = opendir(folder.c_str());
        if (descriptors == nullptr) {
            // Another user's process, unless it ended just now.
            if (errno == EACCES || errno == EPERM) sawAll = false;
            continue;
        }
        while (const dirent* descriptor = readdir(descriptors)) {
            struct stat info {};
            if (descriptor->d_name[0] == '.' || stat((folder + "/" + descriptor->d_name).c_str(), &info) != 0) continue;
            if (S_ISCHR(info.st_mode) && info.st_rdev == device) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        closedir(descriptors);
        if (found != 0) break;
    }
    closedir(processes);
    return found;
}

std::string DescribeProcess(pid_t pid) {
    // A flock outlives the process that took it in a child that inherited
    // its descriptor; and an ended process's number is soon another's.
    if (!ProcessLives(pid)) return "a process that has ended";
    std::string text = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
    return text;
}

void SetLockFileFolder(const std::string& folder) { lockFolder = folder.empty() ? kSystemLockFolder : folder; }

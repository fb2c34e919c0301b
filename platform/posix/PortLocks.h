#pragma once
// The conventions by which Linux programs keep out of a serial port that
// another one uses, besides TIOCEXCL and flock: UUCP lock files, named
// LCK..<the device's base name> in /var/lock and holding the owner's process
// id as ten right-aligned digits and a newline; and, to name the process
// behind a flock or an exclusive port, the kernel's table of locks and the
// processes' open descriptors.

#include <sys/types.h>

#include <string>

// The lock file for the device at devicePath, symbolic links followed:
// /var/lock/LCK..ttyUSB0 for /dev/ttyUSB0 or for a link to it. Empty when
// the path does not resolve.
std::string LockFilePathFor(const char* devicePath);

struct LockAttempt {
    enum Outcome {
        Taken,        // the file names this process now
        NoLockFile,   // the folder takes no file (missing, read-only, closed to this user): go on without one
        HeldByOther,  // a live process holds it: the port is in use
        Unreadable,   // a file is there but names no process: the port is taken as in use
        Contended,    // other processes kept replacing it: the port is taken as in use
    };
    Outcome outcome;
    pid_t holder;  // HeldByOther: the process named in the file
};

// Takes the lock file at lockPath for this process. A file whose process no
// longer lives (or is a zombie) is stale: it is removed, under the file's own
// flock and only while it is still the file under the name, and replaced; of
// processes that do so at once, exactly one ends up holding it. A fresh file
// that another program put there meanwhile is never removed, and a look a
// moment after replacing a stale file finds out whether such a program has
// removed ours. The file appears whole or not at all (written aside, then
// linked into place), so another program never reads it empty.
LockAttempt TakeLockFile(const std::string& lockPath);

// Removes the lock file if it still names this process.
void ReleaseLockFile(const std::string& lockPath);

// Removes the lock files this process took and still holds, if they still
// name it: for a process ending at once, from a signal handler (it makes
// only the calls one may).
void ReleaseHeldLockFilesNow();

// Gives back everything a port held by this process keeps from others, as
// closing it does: exclusive mode, which stays with the tty while any other
// process has it open (the far end of a pseudo-terminal, say), and the lock
// files. For a process ending at once, from a signal handler.
void ReleaseHeldPortsNow();

// Removes the lock files in the folder that name process `pid`: those of a
// worker that had to be killed, while it is a zombie and its id not yet
// anyone else's.
void RemoveLockFilesNaming(pid_t pid);

// The process named as owner of a flock on the file with this device and
// inode number, from /proc/locks; 0 when none is named.
pid_t FlockHolder(dev_t device, ino_t inode);

// The live process, other than this one, that the lock file at lockPath
// names; 0 when there is none.
pid_t LiveLockFileHolder(const std::string& lockPath);

// A process other than this one that has the character device `device` (an
// st_rdev) open, from /proc/<pid>/fd; 0 when none is seen. sawAll is false
// when some processes' descriptors could not be looked at (other users'
// processes, for anyone but root), so that none seen does not mean none.
pid_t DeviceOpener(dev_t device, bool& sawAll);

// "process 1234 (minicom)", or "process 1234" when its name is not readable;
// "a process that has ended" once it no longer lives.
std::string DescribeProcess(pid_t pid);

// Lock files go to /var/lock. Tests point this at a folder of their own, so
// that they neither depend on nor disturb the machine's, and back to
// /var/lock with an empty one; the tool never calls it.
void SetLockFileFolder(const std::string& folder);

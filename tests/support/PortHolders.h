#pragma once
// What else on a machine may hold a port, for tests of its exclusive use:
// another process that holds a device by a convention (TIOCEXCL or flock)
// until it is ended, or merely lives for a lock file to name; lock files as
// other programs write them, in a folder of the test's own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/posix/PortLocks.h"
#include "tests/support/TestFolders.h"  // FileText

class OtherProcess {
public:
    enum class Holds { Nothing, Exclusive, Flock };

    // Returns once the process holds the device as asked.
    explicit OtherProcess(Holds holds = Holds::Nothing, const std::string& device = "") {
        int ready[2];
        int stay[2];
        if (pipe(ready) != 0 || pipe(stay) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls in the child.
            close(ready[0]);
            close(stay[1]);
            int fd = -1;
            char held = 'y';
            if (holds != Holds::Nothing) {
                fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                const int done = fd < 0                  ? -1
                                 : holds == Holds::Flock ? flock(fd, LOCK_EX | LOCK_NB)
                                                         : ioctl(fd, TIOCEXCL);
                if (done != 0) held = 'n';
            }
            if (write(ready[1], &held, 1) != 1) _exit(1);
            // Until the test lets it end; then it gives exclusive mode back,
            // as a program that ends in order does.
            char ignored;
            while (read(stay[0], &ignored, 1) > 0) {}
            if (holds == Holds::Exclusive) ioctl(fd, TIOCNXCL);
            _exit(0);
        }
        close(ready[1]);
        close(stay[0]);
        stay_ = stay[1];
        char held = 'n';
        const bool reported = read(ready[0], &held, 1) == 1;
        close(ready[0]);
        if (!reported || held != 'y') {
            End();
            throw std::runtime_error("the other process could not hold " + device);
        }
    }
    ~OtherProcess() { End(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Ends the process, which lets go of what it held.
    void End() {
        if (pid_ <= 0) return;
        close(stay_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stay_ = -1;
};

// A lock file's text as other programs write it: the pid in ten right-aligned
// digits and a newline.
inline std::string LockFileText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

inline void WriteLockFile(const std::string& path, pid_t pid) { std::ofstream(path) << LockFileText(pid); }

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A folder of the test's own that the tool takes for /var/lock while it lives.
class LockFolder {
public:
    LockFolder() {
        char pattern[] = "/tmp/velko-locks-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        SetLockFileFolder(dir_);
    }
    ~LockFolder() {
        SetLockFileFolder("");
        if (DIR* folder = opendir(dir_.c_str())) {
            while (const dirent* entry = readdir(folder))
                if (entry->d_name[0] != '.') unlink((dir_ + "/" + entry->d_name).c_str());
            closedir(folder);
        }
        rmdir(dir_.c_str());
    }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

    // The lock file of a device given by its real path: /dev/pts/7 -> LCK..7.
    std::string LockFileOf(const std::string& device) const {
        return dir_ + "/LCK.." + device.substr(device.rfind('/') + 1);
    }
    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
};

#pragma once
// Real pseudo-terminals as serial ports for tests: a ComDir is a temporary
// directory that VELKO_COM_DIR points at while it lives, and Link() makes
// a "COMn" entry in it; a Pty is one pseudo-terminal whose master end the
// test plays the far end of the line with.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

class ComDir {
public:
    ComDir() {
        char pattern[] = "/tmp/velko-ports-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        setenv("VELKO_COM_DIR", dir_.c_str(), 1);
    }
    ~ComDir() {
        for (const std::string& name : names_) unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
        unsetenv("VELKO_COM_DIR");
    }
    ComDir(const ComDir&) = delete;
    ComDir& operator=(const ComDir&) = delete;

    void Link(const std::string& name, const std::string& target) {
        if (symlink(target.c_str(), (dir_ + "/" + name).c_str()) != 0) throw std::runtime_error("symlink failed");
        names_.push_back(name);
    }
    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> names_;
};

class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = ptsname(master_);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slave_; }
    // The far end hangs up.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

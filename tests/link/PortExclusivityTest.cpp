// A port that is the tool's alone, against the simulated bootloader on a
// pseudo-terminal: a port another process holds by any of the conventions
// Linux programs share is refused, with the reason, until that process lets
// go; then the tool opens it, holds its lock file, and talks to the device.
// The tests run as root, which TIOCEXCL lets through: the tool must refuse
// by its own choice.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/PortHolders.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/UpdateFacts.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PortExclusivity : public ::testing::Test {
protected:
    LockFolder locks;
    SimulatedDevice device;
    std::string pty;       // the pseudo-terminal behind the device's port link
    std::string lockFile;  // its lock file

    void SetUp() override {
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        char* real = realpath(device.PortPath().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        pty = real;
        free(real);
        lockFile = locks.LockFileOf(pty);
    }
    void TearDown() override {
        ReleasePortHandle();
        unsetenv("VELKO_COM_DIR");
    }

    bool Choose(const char* name = "COM1") {
        PortHandle = OpenComPort(name, kLineBaud, kReadTimeoutMs);
        return PortHandle != INVALID_HANDLE_VALUE;
    }
    std::string InUse() const { return "COM1 (" + device.PortPath() + "): in use by another program"; }

    // The tool takes the port with a lock file of its own, talks to the
    // device, and lets go of both.
    void TakeTalkAndLetGo() {
        ASSERT_TRUE(Choose()) << LastOpenFailure();
        EXPECT_EQ(FileText(lockFile), LockFileText(getpid()));
        EXPECT_EQ(ReadVersion(PortHandle), 5);
        ReleasePortHandle();
        EXPECT_FALSE(FileExists(lockFile));
    }
};

// Tier of PortExclusivity: device
TEST_F(PortExclusivity, APortAnotherProcessHoldsIsRefusedUntilItLetsGoThenAStaleLockIsReplaced) {
    struct Case {
        const char* what;
        OtherProcess::Holds holds;
        bool lockFile;  // the other process is named in the port's lock file
        bool named;     // the reason names the other process
    };
    const Case cases[] = {
        {"exclusive mode", OtherProcess::Holds::Exclusive, false, false},
        {"flock", OtherProcess::Holds::Flock, false, true},
        {"a lock file naming a live process", OtherProcess::Holds::Nothing, true, true},
    };
    for (const Case& held : cases) {
        SCOPED_TRACE(held.what);
        OtherProcess other(held.holds, pty);
        if (held.lockFile) WriteLockFile(lockFile, other.Pid());
        EXPECT_FALSE(Choose());
        EXPECT_TRUE(Contains(LastOpenFailure(), InUse())) << LastOpenFailure();
        if (held.named) {
            EXPECT_TRUE(Contains(LastOpenFailure(), "process " + std::to_string(other.Pid()))) << LastOpenFailure();
        }
        if (held.lockFile) {
            EXPECT_EQ(FileText(lockFile), LockFileText(other.Pid()));
        }

        // Gone, it leaves at most a stale lock file, which the tool replaces.
        other.End();
        TakeTalkAndLetGo();
    }
}

TEST_F(PortExclusivity, ALockFileNamingAZombieIsStale) {
    // Ended, its status not yet collected by its parent.
    const pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) _exit(0);
    while (FileText("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") == std::string::npos) usleep(1000);
    WriteLockFile(lockFile, zombie);
    TakeTalkAndLetGo();
    waitpid(zombie, nullptr, 0);
}

TEST_F(PortExclusivity, ALockFileThatNamesNoProcessIsLeftAloneAndThePortCountsAsInUse) {
    for (const std::string text : {"", "COM1\n", "         0\n", "12345678901\n"}) {
        SCOPED_TRACE('"' + text + '"');
        std::ofstream(lockFile) << text;
        EXPECT_FALSE(Choose());
        EXPECT_TRUE(Contains(LastOpenFailure(), InUse() + " (per " + lockFile)) << LastOpenFailure();
        EXPECT_EQ(FileText(lockFile), text);
    }
}

TEST_F(PortExclusivity, WithoutAWritableLockFolderThePortIsUsedWithoutALockFile) {
    SetLockFileFolder(locks.Path() + "/missing");
    ASSERT_TRUE(Choose()) << LastOpenFailure();
    EXPECT_EQ(ReadVersion(PortHandle), 5);
    SetLockFileFolder(locks.Path());
    EXPECT_FALSE(FileExists(lockFile));
}

TEST_F(PortExclusivity, AToolThatExitsHoldingThePortLeavesNoLockFile) {
    const pid_t tool = fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) std::exit(Choose() && FileExists(lockFile) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(FileExists(lockFile));
    ASSERT_TRUE(Choose()) << LastOpenFailure();
}

// A tool that is killed cannot give exclusive mode back, and the port stays
// exclusive while anything has it open: the next start says so, and what to
// do, since no running program holds the port's lock or lock file. The
// simulated device keeps its port open, as a serial monitor or a modem
// manager may; a bare pseudo-terminal is kept only by its other side.
TEST_F(PortExclusivity, APortLeftExclusiveByAKilledToolSaysSo) {
    Pty bare;
    const std::string com2 = device.ComDir() + "/COM2";
    ASSERT_EQ(symlink(bare.SlavePath().c_str(), com2.c_str()), 0);
    struct Case {
        const char* name;
        std::string reason;
    };
    const Case cases[] = {
        {"COM1",
         "in use by another program (process N (bootloader-sim) has it open), or left exclusive by one that "
         "has ended; close that program, or unplug the adapter and plug it in again"},
        {"COM2",
         "left exclusive by a program that has ended; unplug the adapter and plug it in again, or close "
         "whatever still has it open"},
    };
    for (const Case& left : cases) {
        SCOPED_TRACE(left.name);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t tool = fork();
        ASSERT_GE(tool, 0);
        if (tool == 0) {
            const char opened = Choose(left.name) ? 'y' : 'n';
            if (write(ready[1], &opened, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char opened = 'n';
        ASSERT_EQ(read(ready[0], &opened, 1), 1);
        close(ready[0]);
        ASSERT_EQ(opened, 'y');
        kill(tool, SIGKILL);
        waitpid(tool, nullptr, 0);

        EXPECT_FALSE(Choose(left.name));
        EXPECT_EQ(std::regex_replace(LastOpenFailure(), std::regex("process [0-9]+"), "process N"),
                  std::string(left.name) + " (" + device.ComDir() + "/" + left.name + "): " + left.reason);
    }
    unlink(com2.c_str());
}

}  // namespace

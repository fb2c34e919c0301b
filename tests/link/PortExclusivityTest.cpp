// A port that is the tool's alone, against the simulated bootloader on a
// pseudo-terminal: a port another process holds by any of the conventions
// Linux programs share is refused, with the reason, until that process lets
// go; then the tool opens it, holds its lock file, and talks to the device.
// The tests run as root, which TIOCEXCL lets through: the tool must refuse
// by its own choice.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/platform/PortHolders.h"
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

    bool Choose() {
        PortHandle = OpenComPort("COM1", kLineBaud, kReadTimeoutMs);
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

}  // namespace

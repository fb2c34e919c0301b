// Choosing a port, on real pseudo-terminals, with the recording display.

#include "update/PortChoice.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "platform/PortNames.h"
#include "tests/support/PortHolders.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/UpdateFacts.h"

namespace {

using Events = std::vector<std::string>;

// Choose's result is compared with these lists as a whole, so an extra, missing or reordered
// display call fails the test.
const Events kOpenFailed = {"text Wrong COM Settings", "show Label1", "show Label2", "hide Button2"};
const Events kPortOpen = {"hide Label1", "hide Label2", "show Button2"};

// This program's name as the kernel keeps it, which its forked children share.
std::string ProgramName() {
    // The kernel ends the name with a line break, which would otherwise land in the middle of the
    // expected message.
    std::string name = FileText("/proc/self/comm");
    return name.substr(0, name.find('\n'));
}

// Two values mean that no port is held: nullptr, which SetUp stores, and INVALID_HANDLE_VALUE,
// which a failed choice leaves.
bool HoldsPort() { return PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE; }

// Opens a port without going through ApplyPortChoice, so PortHandle stays as it is. It serves to
// find out whether the tool has let a port go.
HANDLE OpenPlain(const char* name) {
    return CreateFileA(PortDevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class PortChoice : public ::testing::Test {
protected:
    LockFolder locks;
    ComDir dir;
    Pty com1;
    Pty com2;

    void SetUp() override {
        dir.Link("COM1", com1.SlavePath());
        dir.Link("COM2", com2.SlavePath());
        // COM12 leads to a working terminal, so when it is refused the reason can only be its
        // name, not a missing device.
        dir.Link("COM12", com1.SlavePath());
        ResetDisplay();
        // PortHandle is shared by the whole program. Starting from nullptr also lets a test see
        // that a failed choice really stored INVALID_HANDLE_VALUE.
        PortHandle = nullptr;
    }
    // Runs before the members are destroyed, so the port is closed while its terminal and lock
    // folder still exist.
    void TearDown() override { ReleasePortHandle(); }

    Events Choose(const char* name) {
        Display().chosenPort = name;
        // Cleared first, so the returned list holds the events of this one choice and not those of
        // earlier ones.
        Display().events.clear();
        ApplyPortChoice();
        return Display().events;
    }
};

// Tier of PortChoice: device
TEST_F(PortChoice, NamesThatAreNoPortShowWrongComSettings) {
    for (const char* name : {"", "COM3", "COM12", "../x", "/dev/null", "COM1 "}) {
        EXPECT_EQ(Choose(name), kOpenFailed) << '"' << name << '"';
        EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Display().statusText, "Wrong COM Settings");
    }
}

TEST_F(PortChoice, AGoodPortShowsUpgradeAndFailureLeavesTheColourAlone) {
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_TRUE(HoldsPort());
    EXPECT_TRUE(Display().button2Visible);

    // Set by hand to a known colour, so that a failed choice that touched it would show.
    Display().statusColour = StatusColour::Blue;
    EXPECT_EQ(Choose("COM3"), kOpenFailed);
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    EXPECT_TRUE(Display().label1Visible);
    EXPECT_TRUE(Display().label2Visible);
    EXPECT_FALSE(Display().button2Visible);

    // From the failed state, a good choice hides the labels again.
    EXPECT_EQ(Choose("COM2"), kPortOpen);
    EXPECT_FALSE(Display().label1Visible);
    EXPECT_FALSE(Display().label2Visible);
}

TEST_F(PortChoice, ChoosingTheSamePortAgainWorksAndAnEarlierPortIsReleased) {
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    // The tool still holds COM1 at this point, and its own hold must not make the port look busy.
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_TRUE(HoldsPort());

    EXPECT_EQ(Choose("COM2"), kPortOpen);
    // A plain open succeeds only if choosing COM2 has closed COM1 and given up its hold.
    const HANDLE released = OpenPlain("COM1");
    EXPECT_NE(released, INVALID_HANDLE_VALUE);
    CloseHandle(released);
}

TEST_F(PortChoice, AFailedOpenSaysWhyOnStandardErrorInOneLineAndInTheStatusHint) {
    const std::string file = dir.Path() + "/plain-file";
    std::ofstream(file) << "not a tty";
    dir.Link("COM4", file);
    dir.Link("COM5", dir.Path());
    dir.Link("COM6", dir.Path() + "/COM6");
    OtherProcess other(OtherProcess::Holds::Flock, com1.SlavePath());
    struct Case {
        const char* name;
        std::string line;
    };
    // The system's reasons in the tool's words, never its raw texts.
    const Case cases[] = {
        {"COM3", "cannot open COM3 (" + dir.Path() + "/COM3): no such device"},
        {"COM4", "cannot open COM4 (" + dir.Path() + "/COM4): not a serial port"},
        {"COM5", "cannot open COM5 (" + dir.Path() + "/COM5): a folder, not a serial port"},
        {"COM6", "cannot open COM6 (" + dir.Path() + "/COM6): its path leads round a loop of symbolic links"},
        {"COM1", "cannot open COM1 (" + dir.Path() + "/COM1): in use by another program (process " +
                     std::to_string(other.Pid()) + " (" + ProgramName() + ") holds its lock)"},
        {"", "cannot open \"\": no such port; the ports are COM1 to COM11"},
        // The command line's worker names a device by its path.
        {"/nonexistent/ttyUSB7", "cannot open /nonexistent/ttyUSB7: no such device"},
    };
    for (const Case& failed : cases) {
        SCOPED_TRACE(failed.name);
        StandardErrorCapture standardError;
        EXPECT_EQ(Choose(failed.name), kOpenFailed);
        EXPECT_EQ(standardError.Text(), "velko-firmware: " + failed.line + "\n");
        EXPECT_EQ(Display().statusHint, "C" + failed.line.substr(1));
    }
    StandardErrorCapture standardError;
    EXPECT_EQ(Choose("COM2"), kPortOpen);
    EXPECT_EQ(standardError.Text(), "");
    EXPECT_EQ(Display().statusHint, "");
    unlink(file.c_str());
}

// As a user who is not root: the device's permissions, and exclusive mode,
// which the kernel enforces itself then; a lock folder closed to the user
// hides no port. The advice to join a group comes only where joining it
// would help.
TEST_F(PortChoice, AsAnOrdinaryUserPermissionAndExclusiveModeAreTheReasons) {
    // Changing the owners of devices and taking on another user's identity both need root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kTty = 5;
    constexpr gid_t kDialout = 20;
    // Lets the other user pass through the port folder. Without it every case would fail at the
    // folder and none would reach its device.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // COM1 is another user's terminal, as on a desktop: its group may only write.
    ASSERT_EQ(chown(com1.SlavePath().c_str(), 0, kTty), 0);
    // Mode 0620 gives the group no right to read, so joining it would not open the port. The
    // expected reason therefore names the owner and gives no advice.
    ASSERT_EQ(chmod(com1.SlavePath().c_str(), 0620), 0);
    // COM2 is that user's own, COM3 a USB adapter's, the dialout group's.
    ASSERT_EQ(chown(com2.SlavePath().c_str(), kNobody, kNobody), 0);
    Pty com3;
    dir.Link("COM3", com3.SlavePath());
    ASSERT_EQ(chown(com3.SlavePath().c_str(), 0, kDialout), 0);
    // Mode 0660 lets the group read and write, so here joining it does help and the advice is
    // expected.
    ASSERT_EQ(chmod(com3.SlavePath().c_str(), 0660), 0);
    // A port folder that user may not enter.
    const std::string closed = dir.Path() + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    // Leads to the terminal that the user owns, so that the folder is the first thing in the way.
    ASSERT_EQ(symlink(com2.SlavePath().c_str(), (closed + "/COM2").c_str()), 0);

    struct Choice {
        bool opened = false;
        std::string standardError;
    };
    // Makes the choice in a forked child, since giving up root cannot be undone. What the child
    // does to Display and PortHandle stays in its own copy of memory, so the parent learns the
    // result from the exit status and the captured standard error alone.
    const auto chooseAsNobody = [](const char* name, const std::string& comDir) {
        StandardErrorCapture standardError;
        Display().chosenPort = name;
        const pid_t child = fork();
        if (child == 0) {
            // The groups go first and the user last, because after setuid the process may no
            // longer change its groups. Status 2 marks a failure here and is told apart from a
            // refused port, which is 1.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
            // Set in the child only, so the parent's port folder stays as the fixture made it.
            setenv("VELKO_COM_DIR", comDir.c_str(), 1);
            ApplyPortChoice();
            // _exit runs no destructors, so the child does not tear down the folders and terminals
            // it shares with the parent.
            _exit(PortHandle == INVALID_HANDLE_VALUE ? 1 : 0);
        }
        // If waitpid fails, this value does not count as a normal exit, and the choice is reported
        // as not opened.
        int status = -1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2);
        return Choice{WIFEXITED(status) && WEXITSTATUS(status) == 0, standardError.Text()};
    };

    // Runs through all the refused cases. In the one with the closed folder it plays no part,
    // since the path fails before the device is reached.
    OtherProcess other(OtherProcess::Holds::Exclusive, com2.SlavePath());
    const group* dialoutEntry = getgrgid(kDialout);  // "dialout" on Debian
    // On a system without an entry for the group, its number stands in for the name, so the advice
    // then reads "the 20 group".
    const std::string dialout = dialoutEntry != nullptr ? dialoutEntry->gr_name : std::to_string(kDialout);
    struct Case {
        const char* name;
        std::string comDir;
        std::string reason;
    };
    const Case refused[] = {
        {"COM1", dir.Path(), "permission denied; the device belongs to root"},
        {"COM3", dir.Path(),
         "permission denied; add your user to the " + dialout + " group (sudo usermod -aG " + dialout +
             " \"$USER\") and log in again"},
        {"COM2", closed, "permission denied; your user may not enter the folder " + closed},
        // Other users' processes are out of this user's sight: the one that
        // holds the port may still run.
        {"COM2", dir.Path(),
         "in use by another program, or left exclusive by one that has ended; close the program that has it open, "
         "or unplug the adapter and plug it in again"},
    };
    for (const Case& failed : refused) {
        SCOPED_TRACE(failed.reason);
        const Choice choice = chooseAsNobody(failed.name, failed.comDir);
        EXPECT_FALSE(choice.opened);
        EXPECT_EQ(choice.standardError, "velko-firmware: cannot open " + std::string(failed.name) + " (" +
                                            failed.comDir + "/" + failed.name + "): " + failed.reason + "\n");
    }

    // Only the holder goes away; user, folder and port are the same as in the last refused case.
    // That the port now opens shows the holder was the sole obstacle.
    other.End();
    const Choice choice = chooseAsNobody("COM2", dir.Path());
    EXPECT_TRUE(choice.opened);
    EXPECT_EQ(choice.standardError, "");
    // The link goes first, because rmdir removes only an empty folder.
    unlink((closed + "/COM2").c_str());
    rmdir(closed.c_str());
}

TEST_F(PortChoice, TheToolsLockFileFollowsTheChosenPort) {
    // The lock file is named after the terminal that the port's link leads to, not after "COM1".
    const std::string lock1 = locks.LockFileOf(com1.SlavePath());
    const std::string lock2 = locks.LockFileOf(com2.SlavePath());
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_EQ(FileText(lock1), LockFileText(getpid()));
    EXPECT_EQ(Choose("COM2"), kPortOpen);
    EXPECT_FALSE(FileExists(lock1));
    EXPECT_EQ(FileText(lock2), LockFileText(getpid()));
    // The earlier port is given up even when the new one cannot be opened, so COM2's lock file is
    // gone although nothing replaces it.
    EXPECT_EQ(Choose("COM3"), kOpenFailed);
    EXPECT_FALSE(FileExists(lock2));
}

TEST_F(PortChoice, TheLineIsRaw8N1WithoutFlowControl) {
    // Start from a line set up for something else entirely.
    termios tio{};
    ASSERT_EQ(tcgetattr(com1.Master(), &tio), 0);
    // The size bits are cleared first because CSIZE covers a field of several bits: CS7 set on top
    // of CS8 would still read as CS8.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_lflag |= ICANON | ECHO;
    tio.c_oflag |= OPOST;
    cfsetspeed(&tio, B115200);
    // Each setting changed here is the opposite of what is expected later, so the checks cannot
    // pass on a terminal's defaults.
    ASSERT_EQ(tcsetattr(com1.Master(), TCSANOW, &tio), 0);

    ASSERT_EQ(Choose("COM1"), kPortOpen);
    // The master sees the line's settings as the port has them.
    ASSERT_EQ(tcgetattr(com1.Master(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore the modem signals and CREAD turns the receiver on; both must be
    // set, while the flags around them must be clear.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    // With ISIG or ICANON left on, the terminal would treat some byte values as control keys
    // instead of passing them on as data.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(PortHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(PortHandle, &timeouts));
    // These two at MAXDWORD with a finite constant make a read return as soon as there is a byte,
    // and wait no longer than the constant for the first.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, static_cast<DWORD>(kReadTimeoutMs));
    // Every write has a bound: a second, and a little more per byte.
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, static_cast<DWORD>(kWriteTimeoutMs));
    EXPECT_GT(timeouts.WriteTotalTimeoutMultiplier, 0u);
}

TEST_F(PortChoice, ASilentLineTimesOutAfter280Milliseconds) {
    ASSERT_EQ(Choose("COM1"), kPortOpen);
    uint8_t byte = 0;
    // Starts at 1, so the 0 checked below must have been written by ReadFile.
    DWORD count = 1;
    const auto start = std::chrono::steady_clock::now();
    // A time-out is a successful read of no bytes, so it is the count and not the result that
    // tells silence from data.
    EXPECT_TRUE(ReadFile(PortHandle, &byte, 1, &count, nullptr));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Never early; the time-out set is read back above, and the bound here
    // only tells a read that ends from one that waits on.
    EXPECT_EQ(count, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(kReadTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kReadTimeoutMs + 5000));
}

}  // namespace

// Two processes that find the same stale lock file at the same moment and
// both replace it: exactly one may end up holding the port. Each round
// starts both from one pipe, so that their steps interleave as closely as
// the machine lets them; the figures are printed for the record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/posix/PortLocks.h"
#include "tests/support/PortHolders.h"

namespace {

// A process id that no process has: a child's, once it has been collected.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// How a program that knows lock files alone, and no lock of any other kind,
// replaces a stale one: read it, remove it, create its own.
bool TakeLockFileWithoutALock(const std::string& path) {
    for (int round = 0; round < 3; ++round) {
        const std::string text = FileText(path);
        if (!text.empty()) {
            const pid_t holder = static_cast<pid_t>(std::atoi(text.c_str()));
            if (holder > 0 && kill(holder, 0) == 0) return false;
            unlink(path.c_str());
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const std::string own = LockFileText(getpid());
        const bool written = write(fd, own.data(), own.size()) == static_cast<ssize_t>(own.size());
        close(fd);
        return written;
    }
    return false;
}

bool TakeAsTheToolDoes(const std::string& path) { return TakeLockFile(path).outcome == LockAttempt::Taken; }

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
};

using Taker = std::function<bool(const std::string&)>;

// A process that waits for `go` to close, then takes the lock file and
// reports on `report` whether it holds it; it lives on, so that its lock
// file names a live process, until `stay` closes.
pid_t Contender(const Taker& take, const std::string& lockPath, const Pipe& go, const Pipe& report, const Pipe& stay) {
    const pid_t child = fork();
    if (child != 0) return child;
    close(go.write);
    close(report.read);
    close(stay.write);
    char ignored;
    while (read(go.read, &ignored, 1) > 0) {}
    const char taken = take(lockPath) ? 'y' : 'n';
    if (write(report.write, &taken, 1) != 1) _exit(1);
    while (read(stay.read, &ignored, 1) > 0) {}
    _exit(0);
}

// Tier of StaleLockFileRace: device slow
TEST(StaleLockFileRace, OfTwoProcessesReplacingTheSameStaleFileOneWinsAndTheToolRemovesNoFreshFile) {
    LockFolder locks;
    const std::string lockPath = locks.Path() + "/LCK..race";
    constexpr int kRounds = 1000;
    struct Case {
        const char* other;
        Taker take;
    };
    const Case cases[] = {{"the tool", TakeAsTheToolDoes}, {"a program without locks", TakeLockFileWithoutALock}};
    pid_t ended = EndedProcess();
    for (const Case& against : cases) {
        SCOPED_TRACE(against.other);
        int winners[3] = {};       // rounds with 0, 1 and 2 winners
        int toolRemovedOther = 0;  // two winners, the tool's file under the name
        for (int round = 0; round < kRounds; ++round) {
            // Process ids come round again only after some millions.
            if (kill(ended, 0) == 0) ended = EndedProcess();
            WriteLockFile(lockPath, ended);
            const Pipe go, report, stay;
            const pid_t tool = Contender(TakeAsTheToolDoes, lockPath, go, report, stay);
            const pid_t other = Contender(against.take, lockPath, go, report, stay);
            close(go.read);
            close(report.write);
            close(stay.read);
            close(go.write);  // both start
            int won = 0;
            for (int i = 0; i < 2; ++i) {
                char taken = 'n';
                ASSERT_EQ(read(report.read, &taken, 1), 1);
                won += taken == 'y';
            }
            if (won == 2 && FileText(lockPath) == LockFileText(tool)) ++toolRemovedOther;
            close(report.read);
            close(stay.write);
            waitpid(tool, nullptr, 0);
            waitpid(other, nullptr, 0);
            unlink(lockPath.c_str());
            ++winners[won];
        }
        std::printf(
            "stale lock file race, the tool against %s: %d rounds: %d with one winner, %d with two, %d with "
            "none\n",
            against.other, kRounds, winners[1], winners[2], winners[0]);
        EXPECT_EQ(winners[0], 0);
        EXPECT_EQ(toolRemovedOther, 0);
        // A program that removes a lock file without looking again can remove
        // the tool's fresh one; nothing the tool does can stop that, so only
        // against the tool itself is a second winner a fault for certain.
        if (std::string(against.other) == "the tool") {
            EXPECT_EQ(winners[2], 0);
        }
    }
}

}  // namespace

// Two processes that find the same stale lock file at the same moment and
// both replace it: exactly one may end up holding the port. Each round
// starts both from one pipe, so that their steps interleave as closely as
// the machine lets them; the figures are printed for the record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/posix/PortLocks.h"
#include "tests/platform/PortHolders.h"

namespace {

// A process id that no process has: a child's, once it has been collected.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
};

// A process that waits for `go` to close, then takes the lock file and
// reports on `report` whether it holds it; it lives on, so that its lock
// file names a live process, until `stay` closes.
pid_t Contender(const std::string& lockPath, const Pipe& go, const Pipe& report, const Pipe& stay) {
    const pid_t child = fork();
    if (child != 0) return child;
    close(go.write);
    close(report.read);
    close(stay.write);
    char ignored;
    while (read(go.read, &ignored, 1) > 0) {}
    const char taken = TakeLockFile(lockPath).outcome == LockAttempt::Taken ? 'y' : 'n';
    if (write(report.write, &taken, 1) != 1) _exit(1);
    while (read(stay.read, &ignored, 1) > 0) {}
    _exit(0);
}

TEST(StaleLockFileRace, OfTwoProcessesReplacingTheSameStaleFileExactlyOneWins) {
    LockFolder locks;
    const std::string lockPath = locks.Path() + "/LCK..race";
    constexpr int kRounds = 2000;
    int winners[3] = {};  // rounds with 0, 1 and 2 winners
    pid_t ended = EndedProcess();
    for (int round = 0; round < kRounds; ++round) {
        // Process ids come round again only after some millions.
        if (kill(ended, 0) == 0) ended = EndedProcess();
        WriteLockFile(lockPath, ended);
        const Pipe go, report, stay;
        pid_t contenders[2];
        for (pid_t& contender : contenders) contender = Contender(lockPath, go, report, stay);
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
        close(report.read);
        close(stay.write);
        for (pid_t contender : contenders) waitpid(contender, nullptr, 0);
        unlink(lockPath.c_str());
        ++winners[won];
    }
    std::printf("stale lock file race: %d rounds: %d with one winner, %d with two, %d with none\n", kRounds, winners[1],
                winners[2], winners[0]);
    EXPECT_EQ(winners[2], 0);
    EXPECT_EQ(winners[0], 0);
}

}  // namespace

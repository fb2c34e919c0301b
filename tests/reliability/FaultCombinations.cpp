// fault-combinations: a seeded random run of whole updates, each against its
// own simulated device that answers late, loses replies and requests,
// garbles replies and leaves requests undone, sends replies twice or byte by
// byte, or resets and goes deaf, at any point of the update. With --baud the
// device takes a character's time both ways and the image is the built-in
// one cut short, so that a run takes seconds, not half a minute.
// Each update runs in a process of its own, as many at a time as asked.
// Every run must end "updated" with the image on the device, or fail where
// the device failed; never "updated" over a wrong device.
//
//   fault-combinations [--seed S] [--count N] [--jobs J] [--baud B]
//   fault-combinations --run S K [B]  runs the K-th combination of seed S alone
//
// Tier: device slow

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/Trace.h"
#include "tests/reliability/FaultedUpdate.h"
#include "tests/support/TestImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run is a few seconds of exchanges and the faults' waits; one that has not
// ended by then hangs.
#ifdef __SANITIZE_ADDRESS__
constexpr int kRunBoundMs = 240000;
#else
constexpr int kRunBoundMs = 120000;
#endif

constexpr int kMaxFaults = 4;
constexpr int kLateMs[] = {300, 450, 600};
// Later than the tool listens after a retry, and later than a whole command.
constexpr int kVeryLateMs[] = {900, 1500, 3000};
constexpr int kDeafMs[] = {200, 700, 1500};
constexpr int kSlowByteMs[] = {3, 40, 150, 400};

uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A request anywhere in the update; with `notHandshake`, one of the passes
// or the finish.
std::string AnyRequest(std::mt19937_64& random, bool notHandshake) {
    static const long program = static_cast<long>(PlanProgramPass().blocks.size());
    static const long eeprom = static_cast<long>(PlanEepromPass().blocks.size());
    auto pick = [&](long count) { return std::to_string(1 + static_cast<long>(random() % count)); };
    switch (random() % (notHandshake ? 4 : 5) + (notHandshake ? 1 : 0)) {
    case 0: return "0:1";
    case 1: return "3:" + pick(120);
    case 2: return "2:" + pick(program);
    case 3: return "5:" + pick(eeprom);
    default: return "6:1";
    }
}

// The K-th combination of seed S, the same on every machine. A version
// request never carried out is a silent bootloader, which the fault matrix
// covers and which costs 27 s of handshake: left out here.
long PassLength(const std::string& command) {
    return command == "3:"   ? 120
           : command == "2:" ? static_cast<long>(PlanProgramPass().blocks.size())
           : command == "5:" ? static_cast<long>(PlanEepromPass().blocks.size())
                             : 1;
}

// A request of the same pass after `selector`, if there is one.
std::string LaterInThePass(std::mt19937_64& random, const std::string& selector) {
    const long nth = std::stol(selector.substr(2));
    const std::string command = selector.substr(0, 2);
    const long span = PassLength(command);
    if (nth >= span) return "";
    return command + std::to_string(nth + 1 + static_cast<long>(random() % (span - nth)));
}

FaultedUpdate Combination(uint64_t seed, long index, int baud) {
    std::mt19937_64 random(SplitMix(seed ^ SplitMix(static_cast<uint64_t>(index))));
    FaultedUpdate update;
    update.baud = baud;
    update.lateMs = kLateMs[random() % std::size(kLateMs)];
    const int faults = 1 + static_cast<int>(random() % kMaxFaults);
    for (int i = 0; i < faults; ++i) {
        const unsigned roll = static_cast<unsigned>(random() % 100);
        const LineFault fault = roll < 22   ? LineFault::Late
                                : roll < 34 ? LineFault::LostReply
                                : roll < 48 ? LineFault::LostRequest
                                : roll < 58 ? LineFault::Garbled
                                : roll < 70 ? LineFault::NeverCarriedOut
                                : roll < 85 ? LineFault::Duplicated
                                : roll < 92 ? LineFault::Deaf
                                            : LineFault::Slow;
        PlacedFault placed{fault, AnyRequest(random, fault == LineFault::NeverCarriedOut || fault == LineFault::Deaf)};
        if (fault == LineFault::Late && random() % 3 == 0) placed.ms = kVeryLateMs[random() % std::size(kVeryLateMs)];
        if (fault == LineFault::Deaf) placed.ms = kDeafMs[random() % std::size(kDeafMs)];
        if (fault == LineFault::Slow) placed.ms = kSlowByteMs[random() % std::size(kSlowByteMs)];
        update.faults.push_back(placed);
    }
    // Half of the runs carry a chain, the pattern that went wrong before: a
    // reply sent twice or late (later than the listening after a retry, at
    // times), then a request of the same pass that is lost or never carried
    // out.
    if (random() % 2 == 0) {
        const std::string stale = AnyRequest(random, true);
        PlacedFault first{random() % 2 == 0 ? LineFault::Duplicated : LineFault::Late, stale};
        if (first.fault == LineFault::Late && random() % 2 == 0)
            first.ms = kVeryLateMs[random() % std::size(kVeryLateMs)];
        update.faults.push_back(first);
        const std::string later = LaterInThePass(random, stale);
        if (!later.empty())
            update.faults.push_back({random() % 3 == 0 ? LineFault::NeverCarriedOut : LineFault::LostRequest, later});
    }
    return update;
}

int RunOne(uint64_t seed, long index, int baud) {
    if ((baud > 0 ? LoadShortImage() : LoadBuiltInImage()) != 0) {
        std::printf("PROBLEM the built-in image does not load\n");
        return 1;
    }
    const FaultedUpdate update = Combination(seed, index, baud);
    // VELKO_TRACE, as for the tool, to see a run's conversation.
    if (const std::string problem = StartTraceAsAsked(); !problem.empty()) std::printf("%s\n", problem.c_str());
    std::printf("FAULTS %s\n", Describe(update).c_str());
    std::fflush(stdout);
    try {
        const FaultedOutcome outcome = RunFaultedUpdate(update);
        const std::string problem = JudgeOutcome(update, outcome);
        std::printf("RESULT %s\n", outcome.updated ? "updated" : "failed");
        if (!outcome.reason.empty()) std::printf("REASON %s\n", outcome.reason.c_str());
        if (!problem.empty()) std::printf("PROBLEM %s\n", problem.c_str());
        EndTrace();
    } catch (const std::exception& error) {
        std::printf("PROBLEM %s\n", error.what());
    }
    return 0;
}

// ---- the run ----

struct Run {
    long index = 0;
    pid_t pid = -1;
    std::string outputPath;
    Clock::time_point started;
    bool killed = false;
};

struct Tally {
    long updated = 0;
    long failed = 0;
    long outOfOrder = 0;  // failed for replies out of order
    long wrong = 0;  // "updated" over a wrong device or a request never carried out
    long deviating = 0;
};

void Start(Run& run, const char* self, uint64_t seed, int baud) {
    char path[] = "/tmp/velko-combination-XXXXXX";
    const int fd = mkstemp(path);
    run.outputPath = path;
    run.started = Clock::now();
    const std::string seedText = std::to_string(seed);
    const std::string indexText = std::to_string(run.index);
    const std::string baudText = std::to_string(baud);
    run.pid = fork();
    if (run.pid == 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execl(self, self, "--run", seedText.c_str(), indexText.c_str(), baudText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
}

std::string FieldOf(const std::string& output, const std::string& tag) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(tag + " ", 0) == 0) return line.substr(tag.size() + 1);
    return "";
}

void Finish(const Run& run, int status, uint64_t seed, Tally& tally) {
    std::ifstream in(run.outputPath);
    std::stringstream text;
    text << in.rdbuf();
    unlink(run.outputPath.c_str());
    const std::string output = text.str();
    const std::string result = FieldOf(output, "RESULT");
    std::string problem = FieldOf(output, "PROBLEM");
    if (run.killed)
        problem = "no end within " + std::to_string(kRunBoundMs) + " ms";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem = WIFSIGNALED(status) ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                                      : "exit status " + std::to_string(WEXITSTATUS(status));
    else if (result.empty() && problem.empty())
        problem = "no result";
    if (result == "updated") ++tally.updated;
    if (result == "failed") ++tally.failed;
    if (result == "failed" && FieldOf(output, "REASON").find("replies out of order") != std::string::npos)
        ++tally.outOfOrder;
    if (problem.empty()) return;
    if (problem.rfind("updated", 0) == 0)
        ++tally.wrong;
    else
        ++tally.deviating;
    std::printf("seed %llu run %ld: %s\n  faults: %s\n", static_cast<unsigned long long>(seed), run.index,
                problem.c_str(), FieldOf(output, "FAULTS").c_str());
    std::istringstream lines(output);
    std::string line;
    for (int shown = 0; std::getline(lines, line) && shown < 20; ++shown) std::printf("    | %s\n", line.c_str());
    std::fflush(stdout);
}

int RunMany(uint64_t seed, long count, int jobs, int baud, const char* self) {
    std::printf("seed %llu, %ld combinations, %d at a time, %s\n", static_cast<unsigned long long>(seed), count, jobs,
                baud > 0 ? (std::to_string(baud) + " baud, the image cut short").c_str() : "no line delay");
    std::fflush(stdout);
    Tally tally;
    std::vector<Run> running;
    long next = 0;
    const auto begin = Clock::now();
    while (next < count || !running.empty()) {
        while (next < count && static_cast<int>(running.size()) < jobs) {
            Run run;
            run.index = next++;
            Start(run, self, seed, baud);
            running.push_back(run);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                Finish(*it, status, seed, tally);
                it = running.erase(it);
                continue;
            }
            if (!it->killed && Clock::now() - it->started > std::chrono::milliseconds(kRunBoundMs)) {
                kill(it->pid, SIGKILL);
                it->killed = true;
            }
            ++it;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf(
        "seed %llu: %ld combinations in %.0f s: %ld updated, %ld failed (%ld for replies out of order), %ld wrong, %ld "
        "other deviations\n",
        static_cast<unsigned long long>(seed), count, seconds, tally.updated, tally.failed, tally.outOfOrder, tally.wrong,
        tally.deviating);
    return tally.wrong == 0 && tally.deviating == 0 ? 0 : 1;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: fault-combinations [--seed S] [--count N] [--jobs J] [--baud B] | --run S K [B]\n");
    std::exit(2);
}

long Number(const char* text, long low) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < low) Usage();
    return static_cast<long>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--run") == 0) {
        return RunOne(static_cast<uint64_t>(Number(argv[2], 0)), Number(argv[3], 0),
                      argc == 5 ? static_cast<int>(Number(argv[4], 0)) : 0);
    }
    uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000;
    long count = 100;
    int baud = 0;
    // Each run is the tool and its simulated device: one run per core keeps
    // room for both, and for whatever else the machine does.
    int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) Usage();
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<uint64_t>(Number(argv[i + 1], 0));
        else if (std::strcmp(argv[i], "--count") == 0)
            count = Number(argv[i + 1], 1);
        else if (std::strcmp(argv[i], "--jobs") == 0)
            jobs = static_cast<int>(Number(argv[i + 1], 1));
        else if (std::strcmp(argv[i], "--baud") == 0)
            baud = static_cast<int>(Number(argv[i + 1], 1));
        else
            Usage();
    }
    return RunMany(seed, count, jobs, baud, "/proc/self/exe");
}

// fault-matrix: every line fault at every point of an update, end to end
// through the real window against the simulated bootloader, one process per
// cell. Prints the matrix and exits non-zero when any cell deviates from the
// outcome the tool must give.
//
//   fault-matrix [--jobs N]        runs the whole matrix, N cells at a time
//   fault-matrix --cell FAULT POINT  runs one cell, prints one RESULT line
// Tier: window device slow

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/SimulatedDevice.h"
#include "tests/reliability/ToolWindow.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestImage.h"
#include "tests/ui/ToolkitDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

// A babbling line: the receiver gives up after 1024 bytes, at the line's speed.
constexpr int kBabbleAttemptMs = 1024 * 10 * 1000 / kLineBaud + 1;
constexpr int kLateMs = 400;

// What an update takes besides the faults' own waits: some 2200 exchanges
// on a pty and the window's work, on a machine that may be busy with other
// work. Beyond it a cell counts as hung; its child is killed later still.
#ifdef __SANITIZE_ADDRESS__
constexpr int kExchangeAllowanceMs = 120000;
#else
constexpr int kExchangeAllowanceMs = 60000;
#endif
constexpr int kKillGraceMs = 30000;

enum class Fault { Silent, Late, Drop, Corrupt, WrongLength, Noise, Babble, Hangup };
enum class Point { Handshake, Erase, Program, Eeprom, Finish };

struct FaultInfo {
    Fault fault;
    const char* name;
};
const FaultInfo kFaults[] = {
    {Fault::Silent, "silent"},
    {Fault::Late, "late"},
    {Fault::Drop, "drop"},
    {Fault::Corrupt, "corrupt"},
    {Fault::WrongLength, "wrong-length"},
    {Fault::Noise, "noise"},
    {Fault::Babble, "babble"},
    {Fault::Hangup, "hangup"},
};

struct PointInfo {
    Point point;
    const char* name;
    const char* selector;  // the simulator's request selector
    uint8_t command;
    int nth;  // which request of its command
};
const PointInfo kPoints[] = {
    {Point::Handshake, "handshake", "0:1", 0x00, 1}, {Point::Erase, "erase", "3:1", 0x03, 1},
    {Point::Program, "program", "2:10", 0x02, 10},   {Point::Eeprom, "eeprom", "5:3", 0x05, 3},
    {Point::Finish, "finish", "6:1", 0x06, 1},
};

const char* Name(Fault f) {
    for (const FaultInfo& i : kFaults)
        if (i.fault == f) return i.name;
    return "?";
}
const PointInfo& Info(Point p) {
    for (const PointInfo& i : kPoints)
        if (i.point == p) return i;
    return kPoints[0];
}

struct Expectation {
    bool applicable = true;
    bool success = true;
    int progress = kProgressMaximum;
    ExpectedSteps steps;  // what the device receives
    int boundMs = 0;
    std::vector<std::string> options;
};

// Where the point's request stands in an undisturbed update.
size_t StepOf(const PointInfo& at, const PassPlan& program, const PassPlan& eeprom) {
    const size_t handshake = Handshake().size();
    switch (at.point) {
    case Point::Handshake: return 1;
    case Point::Erase: return handshake + at.nth - 1;
    case Point::Program: return handshake + kEraseCommands + at.nth - 1;
    case Point::Eeprom: return handshake + kEraseCommands + program.blocks.size() + at.nth - 1;
    case Point::Finish: return handshake + kEraseCommands + program.blocks.size() + eeprom.blocks.size();
    }
    return 0;
}

Expectation Expect(Fault fault, Point point) {
    static const PassPlan program = PlanProgramPass();
    static const PassPlan eeprom = PlanEepromPass();
    static const ExpectedSteps undisturbed = UndisturbedUpdate();
    const PointInfo& at = Info(point);
    const size_t step = StepOf(at, program, eeprom);
    Expectation e;
    e.steps = undisturbed;
    int faultMs = 0;

    switch (fault) {
    case Fault::Late:
        // Attempt 1 times out, attempt 2 repeats the request and takes the
        // late reply; the reply to attempt 2 is read and dropped before the
        // next request goes out. The update succeeds with one request more.
        e.options = {"--late-reply", at.selector, "--late-ms", std::to_string(kLateMs)};
        e.steps[step].minSends = 2;
        faultMs = kLateMs;
        break;
    case Fault::Drop:
    case Fault::Corrupt:
        // One missing or garbled reply costs one attempt; the repeated
        // request is answered and the update succeeds with one request more.
        e.options = {fault == Fault::Drop ? "--drop-reply" : "--corrupt-reply", at.selector};
        e.steps[step].minSends = 2;
        faultMs = kReadTimeoutMs;
        break;
    case Fault::Noise:
        // The receiver drops whatever comes before a start pair: no change.
        // Every reply from the selected request on comes behind noise.
        e.options = {"--noise-from", at.selector, "--noise", "100"};
        break;
    case Fault::WrongLength:
        // Only a version reply has a length that counts. A bootloader whose
        // version reply is not 5 bytes never completes the handshake: 20
        // rounds, then at the tick one more request and the error; nothing
        // is erased.
        if (point != Point::Handshake) {
            e.applicable = false;
            return e;
        }
        e.options = {"--version-length", "3"};
        e.success = false;
        e.progress = 0;
        e.steps = HandshakeRounds(kHandshakeRounds, 0) + VersionRequest();
        faultMs = kHandshakeRounds * kPauseAfterWakeUpMs;
        break;
    case Fault::Silent:
    case Fault::Babble:
    case Fault::Hangup: {
        // From that request on nothing good comes back. Silence and babble
        // use up a command's 4 attempts; a line that is gone fails the read
        // at once, and every later write too, so the device sees no more.
        const int attemptMs = fault == Fault::Silent ? kReadTimeoutMs : fault == Fault::Babble ? kBabbleAttemptMs : 0;
        const int sends = fault == Fault::Hangup ? 1 : kAttemptsPerCommand;
        if (fault == Fault::Silent) e.options = {"--silent-from", at.selector};
        if (fault == Fault::Babble) e.options = {"--babble-from", at.selector};
        if (fault == Fault::Hangup) e.options = {"--hangup-after", at.selector};
        faultMs = kAttemptsPerCommand * attemptMs;
        e.steps.resize(step + 1);
        e.steps[step].minSends = e.steps[step].maxSends = sends;
        switch (point) {
        case Point::Handshake:
            // 20 rounds without an answer, the tick's version request fails
            // too: error with the bar at 0 and no erase. A hung-up line
            // takes only the first request.
            e.success = false;
            e.progress = 0;
            if (fault != Fault::Hangup)
                e.steps = HandshakeRounds(kHandshakeRounds, sends) + SentEach({VersionRequest()}, sends);
            faultMs = kHandshakeRounds * (kPauseAfterWakeUpMs + kAttemptsPerCommand * attemptMs) +
                      kAttemptsPerCommand * attemptMs;
            break;
        case Point::Erase:
            // The first erase fails before its step: bar at 0, no write pass.
            e.success = false;
            e.progress = 0;
            break;
        case Point::Program:
            // One step per run walked, the failing run included; no EEPROM
            // pass, no finish.
            e.success = false;
            e.progress = std::min(kProgressMaximum, kEraseCommands + program.blocks.at(at.nth - 1).runsWalked);
            break;
        case Point::Eeprom:
            // The bar passed its maximum early in this pass and stays there.
            e.success = false;
            e.progress =
                std::min(kProgressMaximum, kEraseCommands + program.runs + eeprom.blocks.at(at.nth - 1).runsWalked);
            break;
        case Point::Finish:
            // The success text goes up before the finish; its failure
            // changes nothing on screen, and the device holds the image.
            break;
        }
        break;
    }
    }
    e.boundMs = kTimerIntervalMs + kPauseAfterWakeUpMs + faultMs + kExchangeAllowanceMs;
    return e;
}

// Whether the replies carry noise exactly from the point's request on: from
// where the N-th request of its command first arrived (a request with the
// same bytes as the one before is a retry of it, not a request of its own).
bool NoiseFromThePoint(const std::vector<SimRequest>& requests, const std::vector<std::string>& log,
                       const PointInfo& at) {
    long first = 0;
    int seen = 0;
    for (size_t i = 0; i < requests.size() && first == 0; ++i) {
        const bool retry = i > 0 && requests[i].bytes == requests[i - 1].bytes;
        if (!retry && requests[i].command == at.command && ++seen == at.nth) first = requests[i].number;
    }
    std::set<long> noisy, replied;
    for (const std::string& line : log) {
        std::istringstream words(line);
        std::string tag;
        long number = 0;
        words >> tag >> number;
        if (tag == "NOISE") noisy.insert(number);
        if (tag == "REPLY") replied.insert(number);
    }
    for (long number : replied)
        if ((noisy.count(number) != 0) != (first != 0 && number >= first)) return false;
    return first != 0;
}

// ---- one cell, in its own process ----

int RunCell(Fault fault, Point point) {
    UseTestDisplay();
    const Expectation expected = Expect(fault, point);
    std::string result;
    try {
        SimulatedDevice device(expected.options, "COM3");
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        ToolWindow window;
        if (!window.ChoosePort("COM3") || !window.UpgradeShown()) {
            std::printf("RESULT status=no-port\n");
            return 1;
        }
        const auto start = Clock::now();
        const bool ended = window.RunUpdate(expected.boundMs + kKillGraceMs / 2);
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const std::string text = window.StatusText();
        const char* status = !ended                 ? "hang"
                             : text == kSuccessText ? "success"
                             : text == kErrorText   ? "error"
                                                    : "other";
        device.Stop();
        const std::vector<std::string> log = device.LogLines();
        const std::string requests = CompareWithLog(log, expected.steps);
        const bool noise = fault != Fault::Noise || NoiseFromThePoint(device.Requests(), log, Info(point));
        const std::string memory = CheckDeviceMemory(device.Memory());
        std::ostringstream line;
        line << "RESULT status=" << status << " colour=" << window.StatusColour()
             << " shown=" << (window.StatusShown() ? 1 : 0) << " progress=" << window.Progress() << " ms=" << ms
             << " requests=" << (requests.empty() ? "ok" : "bad")
             << " retries=" << (requests.empty() ? RetriesIn(log, expected.steps) : -1)
             << " noise=" << (noise ? "ok" : "bad") << " memory=" << (memory.empty() ? "ok" : "bad");
        result = line.str();
        if (!requests.empty()) {
            std::fprintf(stderr, "requests: %s\n", requests.c_str());
            // How the device ended, and any stop that another process sent it.
            for (const std::string& event : log)
                if (event.rfind("STRAY ", 0) == 0 || event.rfind("END ", 0) == 0)
                    std::fprintf(stderr, "device: %s\n", event.c_str());
        }
        if (!memory.empty()) std::fprintf(stderr, "memory: %s\n", memory.c_str());
    } catch (const std::exception& error) {
        std::printf("RESULT status=setup-failed\n");
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Printed once the window is gone: a crash while tearing down shows too.
    std::printf("%s\n", result.c_str());
    return 0;
}

// ---- the matrix ----

struct Cell {
    Fault fault = Fault::Silent;
    Point point = Point::Handshake;
    Expectation expected;
    pid_t pid = -1;
    std::string outputPath;
    Clock::time_point started;
    bool done = false;
    bool killed = false;
    int exitStatus = 0;
    std::map<std::string, std::string> fields;
    std::string output;
    std::vector<std::string> deviations;
};

std::map<std::string, std::string> ParseResult(const std::string& output) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("RESULT ", 0) != 0) continue;
        std::istringstream words(line.substr(7));
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

void Judge(Cell& cell) {
    auto& d = cell.deviations;
    const Expectation& e = cell.expected;
    if (cell.killed) d.push_back("killed: no end within " + std::to_string(e.boundMs + kKillGraceMs) + " ms");
    if (!WIFEXITED(cell.exitStatus) || WEXITSTATUS(cell.exitStatus) != 0) {
        if (WIFSIGNALED(cell.exitStatus))
            d.push_back(std::string("process ended by signal ") + strsignal(WTERMSIG(cell.exitStatus)));
        else
            d.push_back("process exit code " + std::to_string(WEXITSTATUS(cell.exitStatus)));
    }
    if (cell.fields.empty()) {
        d.push_back("no result line");
        return;
    }
    auto field = [&](const char* key) { return cell.fields.count(key) ? cell.fields.at(key) : std::string("?"); };
    auto expectField = [&](const char* key, const std::string& want) {
        if (field(key) != want) d.push_back(std::string(key) + " " + field(key) + ", expected " + want);
    };
    expectField("status", e.success ? "success" : "error");
    expectField("colour", e.success ? "blue" : "red");
    expectField("shown", "1");
    expectField("progress", std::to_string(e.progress));
    expectField("requests", "ok");
    expectField("noise", "ok");
    if (e.success) expectField("memory", "ok");
    const long ms = std::atol(field("ms").c_str());
    if (ms > e.boundMs) d.push_back("took " + field("ms") + " ms, bound " + std::to_string(e.boundMs) + " ms");
}

void StartCell(Cell& cell, const char* self) {
    char path[] = "/tmp/velko-matrix-cell-XXXXXX";
    const int fd = mkstemp(path);
    cell.outputPath = path;
    const std::string fault = Name(cell.fault);
    const std::string point = Info(cell.point).name;
    cell.started = Clock::now();
    cell.pid = fork();
    if (cell.pid == 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execl(self, self, "--cell", fault.c_str(), point.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
}

void FinishCell(Cell& cell, int status) {
    cell.done = true;
    cell.exitStatus = status;
    std::ifstream in(cell.outputPath);
    std::stringstream text;
    text << in.rdbuf();
    cell.output = text.str();
    unlink(cell.outputPath.c_str());
    cell.fields = ParseResult(cell.output);
    Judge(cell);
}

std::string CellText(const Cell& cell) {
    if (!cell.expected.applicable) return "n/a";
    auto field = [&](const char* key) { return cell.fields.count(key) ? cell.fields.at(key) : std::string("?"); };
    return field("status") + " " + field("colour") + " " + field("progress") + " " +
           (cell.deviations.empty() ? "\u2713" : "\u2717");
}

int RunMatrix(int jobs, const char* self) {
    if (LoadBuiltInImage() != 0) {
        std::fprintf(stderr, "fault-matrix: the built-in image does not load\n");
        return 1;
    }
    std::vector<Cell> cells;
    for (const FaultInfo& f : kFaults)
        for (const PointInfo& p : kPoints) {
            Cell cell;
            cell.fault = f.fault;
            cell.point = p.point;
            cell.expected = Expect(f.fault, p.point);
            cells.push_back(std::move(cell));
        }

    // Longest first, so the slow handshake cells overlap the rest.
    std::vector<Cell*> queue;
    for (Cell& cell : cells)
        if (cell.expected.applicable) queue.push_back(&cell);
    std::stable_sort(queue.begin(), queue.end(),
                     [](const Cell* a, const Cell* b) { return a->expected.boundMs > b->expected.boundMs; });

    const auto begin = Clock::now();
    std::vector<Cell*> running;
    size_t next = 0;
    while (next < queue.size() || !running.empty()) {
        while (next < queue.size() && static_cast<int>(running.size()) < jobs) {
            StartCell(*queue[next], self);
            running.push_back(queue[next++]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = running.begin(); it != running.end();) {
            Cell& cell = **it;
            int status = 0;
            if (waitpid(cell.pid, &status, WNOHANG) == cell.pid) {
                FinishCell(cell, status);
                std::fprintf(stderr, "  %-12s %-9s %-22s %6s ms (bound %d)\n", Name(cell.fault), Info(cell.point).name,
                             CellText(cell).c_str(), cell.fields.count("ms") ? cell.fields.at("ms").c_str() : "?",
                             cell.expected.boundMs);
                it = running.erase(it);
                continue;
            }
            const auto limit = std::chrono::milliseconds(cell.expected.boundMs + kKillGraceMs);
            if (!cell.killed && Clock::now() - cell.started > limit) {
                kill(cell.pid, SIGKILL);
                cell.killed = true;
            }
            ++it;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    std::printf("\n%-14s", "fault");
    for (const PointInfo& p : kPoints) std::printf(" | %-20s", p.name);
    std::printf("\n");
    int deviating = 0;
    for (const FaultInfo& f : kFaults) {
        std::printf("%-14s", f.name);
        for (const PointInfo& p : kPoints) {
            for (const Cell& cell : cells) {
                if (cell.fault != f.fault || cell.point != p.point) continue;
                // The check mark is one column wide but three bytes long.
                const std::string text = CellText(cell);
                const int pad = cell.expected.applicable ? 22 : 20;
                std::printf(" | %-*s", pad, text.c_str());
                deviating += cell.deviations.empty() ? 0 : 1;
            }
        }
        std::printf("\n");
    }
    std::printf("\n%zu cells in %.0f s, %d at a time, %d deviating\n", queue.size(), seconds, jobs, deviating);
    for (const Cell& cell : cells) {
        if (cell.deviations.empty()) continue;
        std::printf("%s at %s:", Name(cell.fault), Info(cell.point).name);
        for (const std::string& d : cell.deviations) std::printf(" %s;", d.c_str());
        std::printf("\n");
        std::istringstream lines(cell.output);
        std::string line;
        for (int shown = 0; std::getline(lines, line) && shown < 20; ++shown) std::printf("    | %s\n", line.c_str());
    }
    return deviating == 0 ? 0 : 1;
}

int CoresToRunOn() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: fault-matrix [--jobs N] | --cell FAULT POINT\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--cell") == 0) {
        for (const FaultInfo& f : kFaults)
            for (const PointInfo& p : kPoints)
                if (std::strcmp(argv[2], f.name) == 0 && std::strcmp(argv[3], p.name) == 0) {
                    // The expectations come from the built-in image; the
                    // window then loads its own copy into an empty table.
                    if (LoadBuiltInImage() != 0) return 1;
                    Expect(f.fault, p.point);
                    ClearImage();
                    return RunCell(f.fault, p.point);
                }
        Usage();
    }
    // A cell is the tool and its simulated device: one cell per core keeps
    // room for both, and for whatever else the machine runs. The cores are
    // those this process may run on (taskset and CPU sets narrow them), not
    // all the machine has.
    int jobs = CoresToRunOn();
    if (argc == 3 && std::strcmp(argv[1], "--jobs") == 0) {
        jobs = std::atoi(argv[2]);
        if (jobs < 1) Usage();
    } else if (argc != 1) {
        Usage();
    }
    return RunMatrix(jobs, "/proc/self/exe");
}

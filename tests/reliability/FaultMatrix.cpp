// fault-matrix: every line fault at every point of an update, end to end
// through the real window against the simulated bootloader, one process per
// cell. Prints the matrix and exits non-zero when any cell deviates from the
// outcome the tool must give.
//
//   fault-matrix [--jobs N]        runs the whole matrix, N cells at a time
//   fault-matrix --cell FAULT POINT  runs one cell, prints one RESULT line

#include <fcntl.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/SimulatedDevice.h"
#include "tests/reliability/ToolWindow.h"
#include "tests/support/TestImage.h"
#include "tests/ui/ToolkitDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- the time-outs the tool runs on ----
constexpr int kReadTimeoutMs = 280;
constexpr int kAttempts = 4;
constexpr int kHandshakeRounds = 20;
constexpr int kPauseMs = 200;
constexpr int kTimerMs = 1000;
// A babbling line: the receiver gives up after 1024 bytes, at 9600 baud.
constexpr int kBabbleAttemptMs = 1024 * 10 * 1000 / 9600 + 1;
constexpr int kLateMs = 400;
constexpr int kProgressMaximum = 1200;
constexpr int kEraseCommands = 120;

#ifdef __SANITIZE_ADDRESS__
// Some 2200 exchanges on a pty, and the window's work, under the sanitizers.
constexpr int kExchangeAllowanceMs = 40000;
#else
constexpr int kExchangeAllowanceMs = 15000;
#endif
// Beyond its bound a cell has hung: the child is killed this much later.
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
    int nth;               // which request of its command
};
const PointInfo kPoints[] = {
    {Point::Handshake, "handshake", "0:1", 1}, {Point::Erase, "erase", "3:1", 1},
    {Point::Program, "program", "2:10", 10},   {Point::Eeprom, "eeprom", "5:3", 3},
    {Point::Finish, "finish", "6:1", 1},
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
    RequestCounts counts;
    int noisyReplies = 0;
    int boundMs = 0;
    std::vector<std::string> options;
};

// The requests of an update that nothing disturbs: one handshake round, the
// version asked again at the tick, 120 erases, the two write passes, finish.
RequestCounts UndisturbedCounts(const PassPlan& program, const PassPlan& eeprom) {
    RequestCounts c;
    c.wakes = 1;
    c.version = 2;
    c.erase = kEraseCommands;
    c.program = static_cast<int>(program.blocks.size());
    c.eeprom = static_cast<int>(eeprom.blocks.size());
    c.finish = 1;
    return c;
}

int& CountOf(RequestCounts& c, Point p) {
    switch (p) {
    case Point::Handshake: return c.version;
    case Point::Erase: return c.erase;
    case Point::Program: return c.program;
    case Point::Eeprom: return c.eeprom;
    case Point::Finish: return c.finish;
    }
    return c.other;
}

// How many requests an undisturbed update sends from the nth of the point's
// command on.
int RequestsFrom(const RequestCounts& c, Point point, int nth) {
    int before = nth - 1;
    switch (point) {
    case Point::Finish: before += c.eeprom; [[fallthrough]];
    case Point::Eeprom: before += c.program; [[fallthrough]];
    case Point::Program: before += c.erase; [[fallthrough]];
    case Point::Erase: before += c.version; [[fallthrough]];
    case Point::Handshake: break;
    }
    return c.version + c.erase + c.program + c.eeprom + c.finish - before;
}

Expectation Expect(Fault fault, Point point) {
    static const PassPlan program = PlanProgramPass();
    static const PassPlan eeprom = PlanEepromPass();
    const PointInfo& at = Info(point);
    Expectation e;
    e.counts = UndisturbedCounts(program, eeprom);
    int faultMs = 0;

    switch (fault) {
    case Fault::Late:
        // Attempt 1 times out, attempt 2 repeats the request and takes the
        // late reply; from then on every request reads the reply to the one
        // before it. All acknowledgements look alike and the version reply is
        // still 5 bytes, so the update succeeds with one request more.
        e.options = {"--late-reply", at.selector, "--late-ms", std::to_string(kLateMs)};
        ++CountOf(e.counts, point);
        faultMs = kLateMs;
        break;
    case Fault::Drop:
    case Fault::Corrupt:
        // One missing or garbled reply costs one attempt; the repeated
        // request is answered and the update succeeds with one request more.
        e.options = {fault == Fault::Drop ? "--drop-reply" : "--corrupt-reply", at.selector};
        ++CountOf(e.counts, point);
        faultMs = kReadTimeoutMs;
        break;
    case Fault::Noise:
        // The receiver drops whatever comes before a start pair: no change.
        // Every reply from the selected request on comes behind noise.
        e.options = {"--noise-from", at.selector, "--noise", "100"};
        e.noisyReplies = RequestsFrom(e.counts, point, at.nth);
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
        e.counts = RequestCounts{kHandshakeRounds, kHandshakeRounds + 1, 0, 0, 0, 0, 0, true};
        faultMs = kHandshakeRounds * kPauseMs;
        break;
    case Fault::Silent:
    case Fault::Babble:
    case Fault::Hangup: {
        // From that request on nothing good comes back. Silence and babble
        // use up a command's 4 attempts; a line that is gone fails the read
        // at once, and every later write too.
        const int attemptMs = fault == Fault::Silent ? kReadTimeoutMs : fault == Fault::Babble ? kBabbleAttemptMs : 0;
        const int spent = fault == Fault::Hangup ? 1 : kAttempts;
        if (fault == Fault::Silent) e.options = {"--silent-from", at.selector};
        if (fault == Fault::Babble) e.options = {"--babble-from", at.selector};
        if (fault == Fault::Hangup) e.options = {"--hangup-after", at.selector};
        faultMs = kAttempts * attemptMs;
        switch (point) {
        case Point::Handshake:
            // 20 rounds without an answer, the tick's version request fails
            // too: error with the bar at 0 and no erase. A hung-up line
            // takes only the first request; the device logs nothing after.
            e.success = false;
            e.progress = 0;
            e.counts =
                fault == Fault::Hangup
                    ? RequestCounts{1, 1, 0, 0, 0, 0, 0, true}
                    : RequestCounts{kHandshakeRounds, kHandshakeRounds * kAttempts + kAttempts, 0, 0, 0, 0, 0, true};
            faultMs = kHandshakeRounds * (kPauseMs + kAttempts * attemptMs) + kAttempts * attemptMs;
            break;
        case Point::Erase:
            // The first erase fails before its step: bar at 0, no write pass.
            e.success = false;
            e.progress = 0;
            e.counts.erase = spent;
            e.counts.program = e.counts.eeprom = e.counts.finish = 0;
            break;
        case Point::Program:
            // One step per run walked, the failing run included; no EEPROM
            // pass, no finish.
            e.success = false;
            e.progress = std::min(kProgressMaximum, kEraseCommands + program.blocks.at(at.nth - 1).runsWalked);
            e.counts.program = at.nth - 1 + spent;
            e.counts.eeprom = e.counts.finish = 0;
            break;
        case Point::Eeprom:
            // The bar passed its maximum early in this pass and stays there.
            e.success = false;
            e.progress =
                std::min(kProgressMaximum, kEraseCommands + program.runs + eeprom.blocks.at(at.nth - 1).runsWalked);
            e.counts.eeprom = at.nth - 1 + spent;
            e.counts.finish = 0;
            break;
        case Point::Finish:
            // The success text goes up before the finish; its failure
            // changes nothing on screen, and the device holds the image.
            e.counts.finish = spent;
            break;
        }
        break;
    }
    }
    e.boundMs = kTimerMs + kPauseMs + faultMs + kExchangeAllowanceMs;
    return e;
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
        const RequestCounts c = CountRequests(device.Requests(), device.WakeStrings());
        int noisy = 0;
        for (const std::string& logged : device.LogLines()) noisy += logged.rfind("NOISE ", 0) == 0;
        const std::string memory = CheckDeviceMemory(device.Memory());
        std::ostringstream line;
        line << "RESULT status=" << status << " colour=" << window.StatusColour()
             << " shown=" << (window.StatusShown() ? 1 : 0) << " progress=" << window.Progress() << " ms=" << ms
             << " wakes=" << c.wakes << " version=" << c.version << " erase=" << c.erase << " program=" << c.program
             << " eeprom=" << c.eeprom << " finish=" << c.finish << " other=" << c.other << " noise=" << noisy
             << " order=" << (c.inOrder ? "ok" : "bad") << " memory=" << (memory.empty() ? "ok" : "bad");
        result = line.str();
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
    const RequestCounts& c = e.counts;
    expectField("wakes", std::to_string(c.wakes));
    expectField("version", std::to_string(c.version));
    expectField("erase", std::to_string(c.erase));
    expectField("program", std::to_string(c.program));
    expectField("eeprom", std::to_string(c.eeprom));
    expectField("finish", std::to_string(c.finish));
    expectField("other", "0");
    expectField("noise", std::to_string(e.noisyReplies));
    expectField("order", "ok");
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
    std::printf("\n%zu cells in %.0f s, %d deviating\n", queue.size(), seconds, deviating);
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
    // Most cells wait on the line, not on a core.
    int jobs = static_cast<int>(std::thread::hardware_concurrency()) + 1;
    if (argc == 3 && std::strcmp(argv[1], "--jobs") == 0) {
        jobs = std::atoi(argv[2]);
        if (jobs < 1) Usage();
    } else if (argc != 1) {
        Usage();
    }
    return RunMatrix(jobs, "/proc/self/exe");
}

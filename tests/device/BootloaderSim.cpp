// bootloader-sim: plays the device's serial bootloader on a pseudo-terminal.
// Options, reply bytes and the log format are described in SimulatedDevice.h.
//
// This decoder and encoder are written apart from the tool's own link code on
// purpose: the simulator cross-checks the tool's framing, so it must not share it.

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kStart = 0x0F;
constexpr uint8_t kEnd = 0x04;
constexpr uint8_t kEscape = 0x05;

// Longest body kept; the tool's requests are at most 255 bytes plus checksum.
constexpr size_t kMaxBody = 1024;
// Replies waiting for the line; more than this and a reply is dropped, so a
// flood of requests against a slow line cannot grow memory without bound.
constexpr size_t kMaxQueued = 64 * 1024;

constexpr char kWakeText[] = "#RADOV_UVODU\r\n";
constexpr size_t kWakeLength = sizeof kWakeText - 1;

constexpr uint32_t kProgramSize = 0x2000;
constexpr uint32_t kEraseRow = 64;
constexpr uint32_t kEepromBase = 0xF00000;
constexpr uint32_t kEepromSize = 0x100;
constexpr uint32_t kIdBase = 0x200000;
constexpr uint32_t kIdSize = 8;
constexpr uint32_t kConfigBase = 0x300000;
constexpr uint32_t kConfigSize = 14;

// An application printing its banner at the line's usual speed.
constexpr long kBabbleBaud = 9600;

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = ns / kNsPerSecond;
    ts.tv_nsec = ns % kNsPerSecond;
    return ts;
}

int64_t ByteNs(long baud) { return 10 * kNsPerSecond / baud; }

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Hex6(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", value & 0xFFFFFF);
    return text;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += " " + Hex2(b);
    return text;
}

// ---- options ----

struct Selector {
    bool byCommand = false;
    unsigned command = 0;
    long number = 0;  // K, or N of C:N
    long ms = -1;     // the time given after '@', if any
};

struct Options {
    std::string dir;
    std::string name = "COM1";
    std::string logPath;
    std::string memoryPath;
    std::string stopFile;
    long timeLimitS = 600;
    long owner = 0;
    long baud = 0;
    long byteGapMs = 0;
    bool logTimes = false;
    bool silent = false;
    long answerFrom = 0;
    std::vector<Selector> drop, corrupt, late, babble, hangup, failErase, failRequest, lose, silentFrom, noiseFrom,
        duplicate, deaf, slow;
    long lateMs = 400;
    long versionLength = -1;
    long replyLength = -1;
    long noise = -1;  // not given
};

// How often --stop-file is looked for: a program that cannot send signals
// (a Windows test under Wine) stops the device by creating that file.
constexpr int64_t kStopFilePollNs = 20 * kNsPerMs;

// Noise per reply when --noise-from is given without --noise.
constexpr long kDefaultNoise = 16;

constexpr char kHelp[] =
    "Usage: bootloader-sim --dir DIR [--name NAME] [OPTIONS...]\n"
    "Plays the device's serial bootloader on a pseudo-terminal, linked as DIR/NAME, until it is\n"
    "stopped (SIGTERM, SIGINT, --stop-file, --time-limit). Point the tool at it by the link's path\n"
    "(velko-firmware --port DIR/NAME), or with VELKO_COM_DIR=DIR as NAME (COM1 to COM11).\n"
    "\n"
    "  --dir DIR            folder of the port's link (required)\n"
    "  --name NAME          name of the link (default COM1)\n"
    "  --log FILE           a log of every event: requests, replies, faults\n"
    "  --memory-out FILE    the device's memory as Intel HEX when it ends\n"
    "  --time-limit S       ends by itself after S seconds (default 600)\n"
    "  --stop-file FILE     ends as on SIGTERM once FILE exists (looked for every 20 ms)\n"
    "  --owner PID          ends only on PID's SIGTERM or SIGINT (or a terminal's); logs others\n"
    "  --baud B             the line's speed, 10 bits a byte, both ways (default: no delay)\n"
    "  --byte-gap MS        every reply goes out byte by byte, MS apart, as from a device on its\n"
    "                       own USB port that hands on a byte per USB frame\n"
    "  --log-times          adds the times of arrivals and replies to the log\n"
    "Faults (SEL is K, the K-th request counted from 1, or C:N, the N-th request with command\n"
    "byte C, where a request with the bytes of the one before it is a retry of that one; those\n"
    "that take a SEL may be given again):\n"
    "  --silent             never answers\n"
    "  --silent-from SEL    no reply to that request nor to any later one\n"
    "  --answer-from K      no reply to requests numbered below K\n"
    "  --drop-reply SEL     no reply to that request\n"
    "  --corrupt-reply SEL  that reply goes out with a wrong checksum\n"
    "  --late-reply SEL[@MS] that reply goes out MS later (default --late-ms, 400)\n"
    "  --late-ms MS         how late a late reply is\n"
    "  --duplicate-reply SEL that reply goes out twice\n"
    "  --deaf-at SEL[@MS]   the device resets at that request: it neither carries it out nor\n"
    "                       answers, drops the replies not yet sent and hears nothing for MS\n"
    "                       (default 1000)\n"
    "  --slow-reply SEL[@MS] that reply goes out byte by byte, MS apart (default 40)\n"
    "  --version-length N   version replies carry N data bytes instead of 4\n"
    "  --reply-length N     every reply carries exactly N data bytes\n"
    "  --noise N            N noise bytes before every reply\n"
    "  --noise-from SEL     the noise begins with the reply to that request (16 bytes without --noise)\n"
    "  --babble-from SEL    from that request on, an endless text instead of replies\n"
    "  --hangup-after SEL   after that request, closes the line and ends\n"
    "  --fail-erase SEL     no reply to that erase request, nor to its retries\n"
    "  --fail-request SEL   that request neither carried out nor answered, now or when it comes again\n"
    "  --lose-request SEL   that request lost on its way; a retry of it is carried out\n"
    "  -h, --help           this text\n";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "bootloader-sim: %s (see bootloader-sim --help)\n", problem.c_str());
    std::exit(2);
}

long ParseNumber(const char* text, long low, long high, const char* option) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        Usage(std::string("bad value '") + text + "' for " + option);
    return value;
}

Selector ParseSelector(const char* given, const char* option) {
    Selector sel;
    std::string whole(given);
    if (const size_t at = whole.find('@'); at != std::string::npos) {
        sel.ms = ParseNumber(whole.c_str() + at + 1, 0, 3600000, option);
        whole.resize(at);
    }
    const char* text = whole.c_str();
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        sel.number = ParseNumber(text, 1, 1L << 40, option);
        return sel;
    }
    std::string command(text, colon);
    sel.byCommand = true;
    sel.command = static_cast<unsigned>(ParseNumber(command.c_str(), 0, 255, option));
    sel.number = ParseNumber(colon + 1, 1, 1L << 40, option);
    return sel;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage("missing value for " + arg);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "--dir")
            o.dir = value();
        else if (arg == "--name")
            o.name = value();
        else if (arg == "--log")
            o.logPath = value();
        else if (arg == "--memory-out")
            o.memoryPath = value();
        else if (arg == "--stop-file")
            o.stopFile = value();
        else if (arg == "--time-limit")
            o.timeLimitS = ParseNumber(value(), 1, 1000000, "--time-limit");
        else if (arg == "--owner")
            o.owner = ParseNumber(value(), 1, 1L << 30, "--owner");
        else if (arg == "--baud")
            o.baud = ParseNumber(value(), 1, 10000000, "--baud");
        else if (arg == "--byte-gap")
            o.byteGapMs = ParseNumber(value(), 0, 1000, "--byte-gap");
        else if (arg == "--log-times")
            o.logTimes = true;
        else if (arg == "--silent")
            o.silent = true;
        else if (arg == "--silent-from")
            o.silentFrom.push_back(ParseSelector(value(), "--silent-from"));
        else if (arg == "--answer-from")
            o.answerFrom = ParseNumber(value(), 1, 1L << 40, "--answer-from");
        else if (arg == "--drop-reply")
            o.drop.push_back(ParseSelector(value(), "--drop-reply"));
        else if (arg == "--corrupt-reply")
            o.corrupt.push_back(ParseSelector(value(), "--corrupt-reply"));
        else if (arg == "--late-reply")
            o.late.push_back(ParseSelector(value(), "--late-reply"));
        else if (arg == "--late-ms")
            o.lateMs = ParseNumber(value(), 0, 3600000, "--late-ms");
        else if (arg == "--version-length")
            o.versionLength = ParseNumber(value(), 0, 1024, "--version-length");
        else if (arg == "--reply-length")
            o.replyLength = ParseNumber(value(), 0, 4096, "--reply-length");
        else if (arg == "--noise")
            o.noise = ParseNumber(value(), 0, 4096, "--noise");
        else if (arg == "--noise-from")
            o.noiseFrom.push_back(ParseSelector(value(), "--noise-from"));
        else if (arg == "--babble-from")
            o.babble.push_back(ParseSelector(value(), "--babble-from"));
        else if (arg == "--hangup-after")
            o.hangup.push_back(ParseSelector(value(), "--hangup-after"));
        else if (arg == "--fail-erase")
            o.failErase.push_back(ParseSelector(value(), "--fail-erase"));
        else if (arg == "--fail-request")
            o.failRequest.push_back(ParseSelector(value(), "--fail-request"));
        else if (arg == "--lose-request")
            o.lose.push_back(ParseSelector(value(), "--lose-request"));
        else if (arg == "--duplicate-reply")
            o.duplicate.push_back(ParseSelector(value(), "--duplicate-reply"));
        else if (arg == "--deaf-at")
            o.deaf.push_back(ParseSelector(value(), "--deaf-at"));
        else if (arg == "--slow-reply")
            o.slow.push_back(ParseSelector(value(), "--slow-reply"));
        else
            Usage("unknown option " + arg);
    }
    if (o.dir.empty()) Usage("--dir DIR is required");
    if (o.name.empty() || o.name.find('/') != std::string::npos) Usage("bad port name '" + o.name + "'");
    return o;
}

// ---- log ----

int gLogFd = -1;

// One write per event and no user-space buffer: the log stays complete when
// the simulator is killed.
void LogLine(const std::string& line) {
    if (gLogFd < 0) return;
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(gLogFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// ---- the device's memory ----

struct Region {
    uint32_t base;
    uint32_t size;
    std::vector<uint8_t> bytes;
};

struct DeviceMemory {
    Region program{0, kProgramSize, {}};
    Region eeprom{kEepromBase, kEepromSize, std::vector<uint8_t>(kEepromSize, 0xFF)};
    Region id{kIdBase, kIdSize, std::vector<uint8_t>(kIdSize, 0xFF)};
    Region config{kConfigBase, kConfigSize, std::vector<uint8_t>(kConfigSize, 0xFF)};

    DeviceMemory() {
        // Old firmware that is not erased: a write without an erase before it
        // leaves a mix of old and new bits behind, which a test sees in the dump.
        uint32_t state = 0x2545F491u;
        program.bytes.resize(kProgramSize);
        for (uint8_t& b : program.bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = static_cast<uint8_t>(state >> 24);
        }
    }

    Region* Find(uint32_t address) {
        for (Region* r : {&program, &eeprom, &id, &config})
            if (address >= r->base && address - r->base < r->size) return r;
        return nullptr;
    }
};

// ---- framing ----

// Receives request frames byte by byte: two 0x0F start a body, 0x05 escapes
// the next byte, a lone 0x0F inside a body restarts, 0x04 ends it.
class FrameDecoder {
public:
    enum class Event { None, Frame, Overflow };

    Event Feed(uint8_t b) {
        switch (state_) {
        case State::Hunting:
            need_ = b == kStart ? need_ - 1 : 2;
            if (need_ == 0) StartBody();
            return Event::None;
        case State::Escape: state_ = State::Body; return Store(b);
        case State::Body:
            if (b == kEnd) {
                state_ = State::Hunting;
                need_ = 2;
                return Event::Frame;
            }
            if (b == kEscape) {
                state_ = State::Escape;
                return Event::None;
            }
            if (b == kStart) {
                // Abandoned body: one more 0x0F begins a fresh one.
                state_ = State::Hunting;
                need_ = 1;
                return Event::None;
            }
            return Store(b);
        }
        return Event::None;
    }

    bool Hunting() const { return state_ == State::Hunting; }
    const std::vector<uint8_t>& Stored() const { return stored_; }

private:
    enum class State { Hunting, Body, Escape };

    void StartBody() {
        state_ = State::Body;
        stored_.clear();
    }

    Event Store(uint8_t b) {
        if (stored_.size() >= kMaxBody) {
            state_ = State::Hunting;
            need_ = 2;
            stored_.clear();
            return Event::Overflow;
        }
        stored_.push_back(b);
        return Event::None;
    }

    State state_ = State::Hunting;
    int need_ = 2;
    std::vector<uint8_t> stored_;
};

void PutEscaped(std::vector<uint8_t>& out, uint8_t b) {
    if (b == kStart || b == kEnd || b == kEscape) out.push_back(kEscape);
    out.push_back(b);
}

std::vector<uint8_t> EncodeFrame(const std::vector<uint8_t>& data, bool corrupt) {
    std::vector<uint8_t> out = {kStart, kStart};
    unsigned sum = 0;
    for (uint8_t b : data) {
        PutEscaped(out, b);
        sum += b;
    }
    uint8_t checksum = static_cast<uint8_t>(0u - sum);
    if (corrupt) checksum = static_cast<uint8_t>(checksum + 1);
    PutEscaped(out, checksum);
    out.push_back(kEnd);
    return out;
}

// ---- memory dump ----

void PutRecord(std::string& text, uint8_t type, uint16_t offset, const uint8_t* data, size_t count) {
    unsigned sum = static_cast<unsigned>(count) + (offset >> 8) + (offset & 0xFF) + type;
    text += ":" + Hex2(static_cast<unsigned>(count)) + Hex2(offset >> 8) + Hex2(offset) + Hex2(type);
    for (size_t i = 0; i < count; ++i) {
        text += Hex2(data[i]);
        sum += data[i];
    }
    text += Hex2(0u - sum) + "\n";
}

bool WriteMemoryHex(const std::string& path, DeviceMemory& memory) {
    std::string text;
    for (Region* r : {&memory.program, &memory.eeprom, &memory.id, &memory.config}) {
        const uint8_t upper[2] = {static_cast<uint8_t>(r->base >> 24), static_cast<uint8_t>(r->base >> 16)};
        PutRecord(text, 4, 0, upper, 2);
        for (uint32_t at = 0; at < r->size; at += 16) {
            size_t count = std::min<uint32_t>(16, r->size - at);
            PutRecord(text, 0, static_cast<uint16_t>((r->base + at) & 0xFFFF), &r->bytes[at], count);
        }
    }
    PutRecord(text, 1, 0, nullptr, 0);
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// ---- the device ----

// The process whose SIGTERM or SIGINT ends the device (--owner), 0 for any.
// On a shared machine another test's kill of a process it no longer has, or
// a kill by name, may reach this device too: a real device plays on, and so
// does this one, logging it (STRAY).
pid_t gOwner = 0;
volatile sig_atomic_t gSignalled = 0;
volatile sig_atomic_t gStraySignal = 0;
volatile sig_atomic_t gStraySender = 0;

void OnSignal(int signal, siginfo_t* info, void*) {
    // si_code above 0: the kernel's, a terminal's interrupt among them.
    if (gOwner == 0 || info == nullptr || info->si_code > 0 || info->si_pid == gOwner) {
        gSignalled = 1;
        return;
    }
    gStraySignal = signal;
    gStraySender = info->si_pid;
}

struct OutByte {
    int64_t due;
    uint8_t byte;
    long lastOfReply;  // the request number whose reply this byte ends, else 0
};

class Simulator {
public:
    Simulator(const Options& options, int master) : o_(options), master_(master), noisy_(options.noiseFrom.empty()) {}

    // Runs until the time limit, a signal or a hang-up; returns the END reason.
    std::string Run(const sigset_t& waitMask);

private:
    // K counts every request; C:N counts the requests of command C and is
    // met only where the N-th arrives first, so that a fault meant for one
    // request stays with it whatever retries came before.
    bool Matches(const std::vector<Selector>& sels, long n, uint8_t command) const {
        return Match(sels, n, command) != nullptr;
    }
    const Selector* Match(const std::vector<Selector>& sels, long n, uint8_t command) const {
        for (const Selector& s : sels) {
            if (!s.byCommand && s.number == n) return &s;
            if (s.byCommand && !retry_ && s.command == command && s.number == perCommand_[command]) return &s;
        }
        return nullptr;
    }

    void OnByte(uint8_t b, int64_t arrival);
    void OnFrame(const std::vector<uint8_t>& stored, int64_t arrival);
    void OnRequest(const std::vector<uint8_t>& request, int64_t arrival);
    std::vector<uint8_t> Execute(long n, const std::vector<uint8_t>& request);
    void WriteBytes(long n, uint32_t address, const std::vector<uint8_t>& data, bool flash);
    void Queue(const std::vector<uint8_t>& bytes, int64_t start, long baud, long replyTo = 0, int64_t gap = 0);
    void QueueBabble(int64_t now);
    bool Pump(int64_t now);

public:
    DeviceMemory memory;

private:
    const Options& o_;
    int master_;
    FrameDecoder decoder_;
    size_t wakeMatched_ = 0;
    long requests_ = 0;
    long badFrames_ = 0;
    long perCommand_[256] = {};  // requests of each command, retries not counted
    std::vector<uint8_t> lastRequest_;
    bool retry_ = false;  // the request being handled repeats the one before
    // Requests never to be carried out nor answered, however often they come.
    std::set<std::vector<uint8_t>> failedErases_, failedRequests_;
    int64_t recvClock_ = 0;
    std::deque<OutByte> out_;
    int64_t lastDue_ = 0;
    bool babbling_ = false;
    long babbleLines_ = 0;
    bool silentNow_ = false;
    bool noisy_;
    bool hangupPending_ = false;
    int64_t hangupAt_ = 0;
    uint32_t noiseState_ = 0x9E3779B9u;
    int64_t deafUntil_ = 0;  // after a reset, bytes that arrive before this are not heard
};

void Simulator::OnByte(uint8_t b, int64_t arrival) {
    if (arrival < deafUntil_) return;
    if (decoder_.Hunting()) {
        // The wake-up text has a single '#', at its start, so a mismatch can
        // only restart the match at a '#'.
        if (static_cast<char>(b) == kWakeText[wakeMatched_])
            ++wakeMatched_;
        else
            wakeMatched_ = b == '#' ? 1 : 0;
        if (wakeMatched_ == kWakeLength) {
            wakeMatched_ = 0;
            LogLine("WAKE");
            if (o_.logTimes) LogLine("WOKEN " + std::to_string(arrival));
        }
    } else {
        wakeMatched_ = 0;
    }
    switch (decoder_.Feed(b)) {
    case FrameDecoder::Event::Frame: OnFrame(decoder_.Stored(), arrival); break;
    case FrameDecoder::Event::Overflow: LogLine("BADFRAME " + std::to_string(++badFrames_) + " OVERFLOW"); break;
    case FrameDecoder::Event::None: break;
    }
}

void Simulator::OnFrame(const std::vector<uint8_t>& stored, int64_t arrival) {
    unsigned sum = 0;
    for (uint8_t b : stored) sum += b;
    if ((sum & 0xFF) != 0) {
        LogLine("BADFRAME " + std::to_string(++badFrames_) + " CHECKSUM" + HexBytes(stored));
        return;
    }
    if (stored.size() < 2) {
        LogLine("BADFRAME " + std::to_string(++badFrames_) + " EMPTY");
        return;
    }
    OnRequest(std::vector<uint8_t>(stored.begin(), stored.end() - 1), arrival);
}

void Simulator::OnRequest(const std::vector<uint8_t>& request, int64_t arrival) {
    const long n = ++requests_;
    const uint8_t command = request[0];
    // A request with the same bytes as the one before it counts as a retry of
    // it, not as a request of its own, however late it comes: all the version
    // requests of an update, over all its handshake rounds, count as one.
    retry_ = request == lastRequest_;
    lastRequest_ = request;
    if (!retry_) ++perCommand_[command];
    const std::string tag = std::to_string(n);
    LogLine("REQ " + tag + HexBytes(request));
    if (o_.logTimes) LogLine("ARRIVED " + tag + " " + std::to_string(arrival));
    // Both take effect at the selected request, whatever becomes of its reply.
    silentNow_ = silentNow_ || Matches(o_.silentFrom, n, command);
    noisy_ = noisy_ || Matches(o_.noiseFrom, n, command);

    if (Matches(o_.hangup, n, command)) {
        LogLine("HANGUP " + tag);
        hangupPending_ = true;
        hangupAt_ = arrival;
        return;
    }
    if (babbling_ || Matches(o_.babble, n, command)) {
        if (!babbling_) LogLine("BABBLE " + tag);
        babbling_ = true;
        LogLine("NOREPLY " + tag + " babble");
        return;
    }
    if (o_.silent || silentNow_) {
        LogLine("NOREPLY " + tag + " silent");
        return;
    }
    if (n < o_.answerFrom) {
        LogLine("NOREPLY " + tag + " answer-from");
        return;
    }
    if (command == 0x03 && (failedErases_.count(request) != 0 || Matches(o_.failErase, n, command))) {
        failedErases_.insert(request);
        LogLine("NOREPLY " + tag + " fail-erase");
        return;
    }
    if (failedRequests_.count(request) != 0 || Matches(o_.failRequest, n, command)) {
        failedRequests_.insert(request);
        LogLine("NOREPLY " + tag + " fail-request");
        return;
    }
    if (const Selector* reset = Match(o_.deaf, n, command)) {
        const long ms = reset->ms >= 0 ? reset->ms : 1000;
        LogLine("NOREPLY " + tag + " reset");
        LogLine("DEAF " + tag + " " + std::to_string(ms));
        out_.clear();
        lastDue_ = 0;
        decoder_ = FrameDecoder();
        deafUntil_ = arrival + ms * kNsPerMs;
        return;
    }
    // Lost on its way: the device never saw it, so a retry is carried out.
    if (Matches(o_.lose, n, command)) {
        LogLine("NOREPLY " + tag + " lost");
        return;
    }

    std::vector<uint8_t> reply = Execute(n, request);
    // A dropped reply is lost on the line: the device did the work.
    if (Matches(o_.drop, n, command)) {
        LogLine("NOREPLY " + tag + " drop");
        return;
    }
    if (o_.replyLength >= 0) reply.resize(static_cast<size_t>(o_.replyLength), 0x00);

    const bool corrupt = Matches(o_.corrupt, n, command);
    int64_t start = arrival;
    if (const Selector* late = Match(o_.late, n, command)) {
        const long ms = late->ms >= 0 ? late->ms : o_.lateMs;
        LogLine("LATE " + tag + " " + std::to_string(ms));
        start += ms * kNsPerMs;
    }
    std::vector<uint8_t> wire;
    const long noise = !noisy_ ? 0 : o_.noise >= 0 ? o_.noise : o_.noiseFrom.empty() ? 0 : kDefaultNoise;
    for (long i = 0; i < noise; ++i) {
        noiseState_ = noiseState_ * 1664525u + 1013904223u;
        uint8_t b = static_cast<uint8_t>(noiseState_ >> 24);
        // Two 0x0F in a row, or one right before the frame's own pair, would
        // start a frame of their own.
        if (b == kStart && (i + 1 == noise || (!wire.empty() && wire.back() == kStart))) b = 0x55;
        wire.push_back(b);
    }
    std::vector<uint8_t> frame = EncodeFrame(reply, corrupt);
    wire.insert(wire.end(), frame.begin(), frame.end());
    if (out_.size() + wire.size() > kMaxQueued) {
        LogLine("NOREPLY " + tag + " overflow");
        return;
    }
    if (noise > 0) LogLine("NOISE " + tag + " " + std::to_string(noise));
    if (corrupt) LogLine("CORRUPT " + tag);
    LogLine("REPLY " + tag + HexBytes(reply));
    int64_t gap = o_.byteGapMs * kNsPerMs;
    if (const Selector* slow = Match(o_.slow, n, command)) {
        const long ms = slow->ms >= 0 ? slow->ms : 40;
        LogLine("SLOW " + tag + " " + std::to_string(ms));
        gap = ms * kNsPerMs;
    }
    Queue(wire, start, o_.baud, n, gap);
    if (Matches(o_.duplicate, n, command)) {
        LogLine("DUPLICATE " + tag);
        Queue(frame, start, o_.baud, n);
    }
}

std::vector<uint8_t> Simulator::Execute(long n, const std::vector<uint8_t>& request) {
    const uint8_t command = request[0];
    const std::vector<uint8_t> ack = {command, 0x00};
    const std::vector<uint8_t> error = {command, 0xFF};

    if (command == 0x00) {
        std::vector<uint8_t> version = {0x00, 0x02, 0x01, 0x0A};
        if (o_.versionLength >= 0) version.resize(static_cast<size_t>(o_.versionLength), 0x00);
        return version;
    }
    if (command == 0x06) return ack;
    if (command != 0x02 && command != 0x03 && command != 0x05 && command != 0x07) return error;
    if (request.size() < 5) return error;

    const uint32_t count = request[1];
    const uint32_t address = request[2] | request[3] << 8 | request[4] << 16;
    const std::vector<uint8_t> data(request.begin() + 5, request.end());

    switch (command) {
    case 0x02:
        if (data.size() != count * 8) return error;
        WriteBytes(n, address, data, true);
        return ack;
    case 0x05: {
        if (data.size() != count) return error;
        // The EEPROM's own address space: 12 bits, of which 256 bytes exist.
        WriteBytes(n, kEepromBase + (address & 0xFFF), data, false);
        return ack;
    }
    case 0x03: {
        if (data.size() != 0) return error;
        const uint32_t end = address + count;
        for (uint32_t row = address & ~(kEraseRow - 1); row < end && row < kProgramSize; row += kEraseRow)
            std::fill_n(memory.program.bytes.begin() + row, kEraseRow, 0xFF);
        if (end > kProgramSize && count > 0) {
            uint32_t from = std::max(address, kProgramSize);
            LogLine("IGNORED " + std::to_string(n) + " " + Hex6(from) + " " + std::to_string(end - from));
        }
        return ack;
    }
    default:
        // Block write: acknowledged, but nothing here says where its bytes belong.
        LogLine("IGNORED " + std::to_string(n) + " " + Hex6(address) + " " + std::to_string(data.size()));
        return ack;
    }
}

void Simulator::WriteBytes(long n, uint32_t address, const std::vector<uint8_t>& data, bool flash) {
    uint32_t ignoredFrom = 0;
    size_t ignored = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t at = (address + static_cast<uint32_t>(i)) & 0xFFFFFF;
        Region* r = memory.Find(at);
        if (r == nullptr) {
            if (ignored++ == 0) ignoredFrom = at;
            continue;
        }
        uint8_t& cell = r->bytes[at - r->base];
        // Program flash only clears bits; the byte-wide regions take the value.
        cell = flash && r == &memory.program ? static_cast<uint8_t>(cell & data[i]) : data[i];
    }
    if (ignored > 0) LogLine("IGNORED " + std::to_string(n) + " " + Hex6(ignoredFrom) + " " + std::to_string(ignored));
}

// Bytes leave in order; with a line speed each takes its 10 bit times after
// the previous one, on absolute deadlines so that pacing does not drift.
void Simulator::Queue(const std::vector<uint8_t>& bytes, int64_t start, long baud, long replyTo, int64_t gap) {
    const int64_t step = (baud > 0 ? ByteNs(baud) : 0) + gap;
    // A byte is whole at the far end only once its 10 bit times have passed.
    int64_t due = std::max(start, lastDue_) + step;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out_.push_back({due, bytes[i], i + 1 == bytes.size() ? replyTo : 0});
        lastDue_ = due;
        due += step;
    }
}

void Simulator::QueueBabble(int64_t now) {
    char line[64];
    int length = std::snprintf(line, sizeof line, "APP 1Z10 running, tick %05ld\r\n", ++babbleLines_ % 100000);
    std::vector<uint8_t> bytes(line, line + std::max(0, length));
    Queue(bytes, now, o_.baud > 0 ? o_.baud : kBabbleBaud);
}

// Writes the bytes that are due; false when the line takes no more for now.
bool Simulator::Pump(int64_t now) {
    while (!out_.empty() && out_.front().due <= now) {
        uint8_t chunk[512];
        size_t count = 0;
        while (count < out_.size() && count < sizeof chunk && out_[count].due <= now) {
            chunk[count] = out_[count].byte;
            ++count;
        }
        ssize_t written = write(master_, chunk, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (o_.logTimes) {
            const int64_t sentAt = NowNs();
            for (ssize_t i = 0; i < written; ++i)
                if (out_[i].lastOfReply != 0)
                    LogLine("SENT " + std::to_string(out_[i].lastOfReply) + " " + std::to_string(sentAt));
        }
        out_.erase(out_.begin(), out_.begin() + written);
    }
    return true;
}

std::string Simulator::Run(const sigset_t& waitMask) {
    const int64_t deadline = NowNs() + o_.timeLimitS * kNsPerSecond;
    bool lineFull = false;
    for (;;) {
        if (gStraySignal != 0) {
            LogLine("STRAY " + std::to_string(gStraySignal) + " " + std::to_string(gStraySender));
            gStraySignal = 0;
        }
        if (gSignalled) return "signal";
        if (!o_.stopFile.empty() && access(o_.stopFile.c_str(), F_OK) == 0) return "stop-file";
        int64_t now = NowNs();
        if (now >= deadline) return "time-limit";
        if (hangupPending_ && now >= hangupAt_) return "hangup";
        if (babbling_ && out_.size() < 64) QueueBabble(now);
        lineFull = !Pump(now);

        int64_t wake = deadline;
        if (hangupPending_) wake = std::min(wake, hangupAt_);
        if (!out_.empty() && !lineFull) wake = std::min(wake, out_.front().due);
        if (!o_.stopFile.empty()) wake = std::min(wake, now + kStopFilePollNs);

        pollfd pfd{master_, static_cast<short>(POLLIN | (lineFull ? POLLOUT : 0)), 0};
        timespec timeout = ToTimespec(std::max<int64_t>(0, wake - now));
        int ready = ppoll(&pfd, 1, &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "bootloader-sim: poll: %s\n", std::strerror(errno));
            return "error";
        }
        if (ready == 0) {
            // ppoll wakes on a relative time; finish on the absolute deadline.
            timespec at = ToTimespec(wake);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR && !gSignalled) {}
            continue;
        }
        if (pfd.revents & POLLIN) {
            uint8_t buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                const int64_t readAt = NowNs();
                const int64_t step = o_.baud > 0 ? ByteNs(o_.baud) : 0;
                for (ssize_t i = 0; i < got; ++i) {
                    // At line speed a byte is there only 10 bit times after
                    // the previous one, however fast the pty delivered it.
                    recvClock_ = std::max(readAt, recvClock_) + step;
                    OnByte(buffer[i], recvClock_);
                }
                continue;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        if (pfd.revents & (POLLHUP | POLLERR | POLLIN)) {
            // No slave open right now (cannot happen while we hold one, but
            // never spin on it): look again shortly.
            timespec pause = ToTimespec(10 * kNsPerMs);
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // Bytes at 9600 baud are about a millisecond apart: the default 50 us
    // of timer slack would show up in every emulated exchange.
    prctl(PR_SET_TIMERSLACK, 1000UL);

    // Signals are taken only while waiting in ppoll, so none is lost between
    // the check of the flag and the wait; set up before the port appears, so
    // that a stop right after start still writes the outputs.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    gOwner = static_cast<pid_t>(options.owner);
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!options.logPath.empty()) {
        gLogFd = open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (gLogFd < 0) {
            std::fprintf(stderr, "bootloader-sim: %s: %s\n", options.logPath.c_str(), std::strerror(errno));
            return 1;
        }
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "bootloader-sim: pty: %s\n", std::strerror(errno));
        return 1;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const char* slaveName = ptsname(master);
    const std::string slavePath = slaveName != nullptr ? slaveName : "";
    // Held open so that the master keeps working while the tool closes and
    // reopens the port; never read and never locked.
    int slave = slavePath.empty() ? -1 : open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        std::fprintf(stderr, "bootloader-sim: slave %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    const std::string link = options.dir + "/" + options.name;
    unlink(link.c_str());
    if (symlink(slavePath.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "bootloader-sim: symlink %s: %s\n", link.c_str(), std::strerror(errno));
        return 1;
    }

    Simulator sim(options, master);
    const std::string reason = sim.Run(waitMask);

    // The tool sees the line go away as soon as both ends of it are closed here.
    close(master);
    close(slave);
    unlink(link.c_str());

    int status = 0;
    if (!options.memoryPath.empty() && !WriteMemoryHex(options.memoryPath, sim.memory)) {
        std::fprintf(stderr, "bootloader-sim: %s: cannot write\n", options.memoryPath.c_str());
        status = 1;
    }
    LogLine("END " + reason);
    if (gLogFd >= 0) close(gLogFd);
    return reason == "error" ? 1 : status;
}

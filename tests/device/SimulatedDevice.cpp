#include "tests/device/SimulatedDevice.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

const char* BootloaderSimPath() { return VELKO_BOOTLOADER_SIM_PATH; }

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 5000;

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velko-sim-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("SimulatedDevice: mkdtemp " + pattern + ": " + std::strerror(errno));
    return buffer.data();
}

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written when a running device is read has no end yet.
        if (in.eof()) break;
        lines.push_back(line);
    }
    return lines;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int HexByte(const std::string& text, size_t at) {
    if (at + 2 > text.size()) return -1;
    int high = HexValue(text[at]);
    int low = HexValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

SimulatedDevice::SimulatedDevice(std::vector<std::string> options, std::string name)
    : dir_(MakeTempDir()), name_(std::move(name)) {
    logPath_ = dir_ + "/sim.log";
    memoryPath_ = dir_ + "/memory.hex";

    std::vector<std::string> args = {BootloaderSimPath(), "--dir",    dir_, "--name", name_, "--log", logPath_,
                                     "--memory-out",      memoryPath_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        std::filesystem::remove_all(dir_);
        throw std::runtime_error(std::string("SimulatedDevice: fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // The device must not outlive a test process that crashes or is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }

    const std::string port = PortPath();
    const long long deadline = NowMs() + kStartTimeoutMs;
    struct stat st {};
    while (lstat(port.c_str(), &st) != 0) {
        if (!Running() || NowMs() > deadline) {
            Kill();
            std::filesystem::remove_all(dir_);
            throw std::runtime_error("SimulatedDevice: " + std::string(BootloaderSimPath()) + " did not create " +
                                     port + " within 5 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

SimulatedDevice::~SimulatedDevice() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

const std::string& SimulatedDevice::ComDir() const { return dir_; }

const std::string& SimulatedDevice::PortName() const { return name_; }

std::string SimulatedDevice::PortPath() const { return dir_ + "/" + name_; }

bool SimulatedDevice::Running() const {
    if (exited_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

void SimulatedDevice::Reap(int signal) {
    if (!Running()) return;
    kill(pid_, signal);
    const long long deadline = NowMs() + kStopTimeoutMs;
    while (Running()) {
        if (NowMs() > deadline) {
            // A device that ignores SIGTERM must not hang the test run.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SimulatedDevice::Stop() { Reap(SIGTERM); }

void SimulatedDevice::Kill() { Reap(SIGKILL); }

std::vector<std::string> SimulatedDevice::LogLines() const { return ReadLines(logPath_); }

std::vector<SimRequest> SimulatedDevice::Requests() const {
    std::vector<SimRequest> requests;
    for (const std::string& line : LogLines()) {
        std::istringstream fields(line);
        std::string event;
        SimRequest request{};
        if (!(fields >> event) || event != "REQ" || !(fields >> request.number)) continue;
        std::string byte;
        while (fields >> byte) {
            int value = HexByte(byte, 0);
            if (value < 0) throw std::runtime_error("SimulatedDevice: malformed log line: " + line);
            request.bytes.push_back(static_cast<uint8_t>(value));
        }
        request.command = request.bytes.empty() ? 0 : request.bytes[0];
        requests.push_back(std::move(request));
    }
    return requests;
}

int SimulatedDevice::WakeStrings() const {
    int count = 0;
    for (const std::string& line : LogLines()) count += line == "WAKE";
    return count;
}

std::map<uint32_t, uint8_t> SimulatedDevice::Memory() const {
    std::ifstream in(memoryPath_);
    if (!in)
        throw std::runtime_error("SimulatedDevice: no memory dump at " + memoryPath_ +
                                 " (Memory() needs Stop() first)");
    std::map<uint32_t, uint8_t> memory;
    uint32_t upper = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':')
            throw std::runtime_error("SimulatedDevice: malformed memory dump line: " + line);
        int count = HexByte(line, 1);
        int high = HexByte(line, 3);
        int low = HexByte(line, 5);
        int type = HexByte(line, 7);
        if (count < 0 || high < 0 || low < 0 || type < 0 || line.size() < 11u + 2u * count)
            throw std::runtime_error("SimulatedDevice: malformed memory dump line: " + line);
        std::vector<uint8_t> data;
        for (int i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(HexByte(line, 9 + 2 * i)));
        if (type == 1) break;
        if (type == 4 && count == 2) upper = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        if (type == 0) {
            uint32_t offset = static_cast<uint32_t>(high << 8 | low);
            for (int i = 0; i < count; ++i) memory[upper + offset + i] = data[i];
        }
    }
    return memory;
}

// The simulated device's program as a child process on Linux.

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
#include <stdexcept>
#include <thread>

#include "tests/device/SimulatedDevice.h"

const char* BootloaderSimPath() { return VELKO_BOOTLOADER_SIM_PATH; }

std::string LocalPath(const std::string& simulatorPath) { return simulatorPath; }

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 5000;

// mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the pattern,
// and the buffer then holds the real name. An empty TMPDIR is treated like an unset one.
std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velko-sim-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("SimulatedDevice: mkdtemp " + pattern + ": " + std::strerror(errno));
    return buffer.data();
}

// The monotonic clock keeps the deadlines right when the system time is changed during a wait.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

SimulatedDevice::SimulatedDevice(std::vector<std::string> options, std::string name)
    : dir_(MakeTempDir()), files_(dir_), name_(std::move(name)) {
    logPath_ = files_ + "/sim.log";
    memoryPath_ = files_ + "/memory.hex";

    std::vector<std::string> args = {BootloaderSimPath(), "--dir",    dir_, "--name", name_, "--log", logPath_,
                                     "--memory-out",      memoryPath_, "--owner", std::to_string(getpid())};
    args.insert(args.end(), options.begin(), options.end());
    Start(args);
}

void SimulatedDevice::Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must stay unchanged until execv has used
    // them; execv also needs the closing null pointer.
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
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (getppid() != parent) _exit(127);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, and the parent's wait loop sees the child end.
        _exit(127);
    }

    const std::string port = PortPath();
    const long long deadline = NowMs() + kStartTimeoutMs;
    struct stat st {};
    // lstat looks at the link itself, so the wait ends once the link exists, whatever its target.
    // Running() is checked as well, so a program that exits early fails at once instead of after 5
    // s.
    while (lstat(port.c_str(), &st) != 0) {
        if (!Running() || NowMs() > deadline) {
            // The destructor does not run when the constructor throws, so the child and its
            // directory are cleaned up here, the child first.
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
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(dir_, ignored);
}

pid_t SimulatedDevice::Pid() const { return pid_; }

bool SimulatedDevice::Running() const {
    if (exited_ || pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That call
    // also reaps it, so the result is remembered: the pid may be reused and must not be waited for
    // or signalled again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

void SimulatedDevice::End(bool abruptly) {
    if (!Running()) return;
    kill(pid_, abruptly ? SIGKILL : SIGTERM);
    const long long deadline = NowMs() + kStopTimeoutMs;
    while (Running()) {
        if (NowMs() > deadline) {
            // A device that ignores SIGTERM must not hang the test run.
            kill(pid_, SIGKILL);
            // SIGKILL cannot be ignored, so a blocking wait is acceptable here. It reaps the child
            // outside Running(), hence exited_ is set by hand.
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

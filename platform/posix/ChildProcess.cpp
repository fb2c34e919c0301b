#include "platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/posix/AbandonSignal.h"
#include "platform/posix/PortLocks.h"

extern char** environ;

namespace {

// The running program itself, by the path it was started from, so that the
// process list and every message name it as the user knows it; by
// /proc/self/exe when that path no longer leads to it (the program replaced
// by an upgrade meanwhile).
std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    struct stat running {};
    struct stat named {};
    if (length > 0 && stat("/proc/self/exe", &running) == 0) {
        path[length] = '\0';
        if (stat(path, &named) == 0 && named.st_dev == running.st_dev && named.st_ino == running.st_ino) return path;
    }
    return "/proc/self/exe";
}

ProcessEnd EndFromStatus(int status) {
    ProcessEnd end;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace

ChildProcess::~ChildProcess() {
    CloseOutput();
    if (input_ >= 0) close(static_cast<int>(input_));
    if (process_ > 0) Wait();
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, std::string& error) {
    int pipeEnds[2];
    int inputEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Its input's write end stays with this process alone: when this
    // process ends, by any signal, the child reads the end of its input.
    if (pipe2(inputEnds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // A Ctrl+C or hang-up that comes before the worker has set them aside
    // waits until it has, and is then dropped; the abandon request likewise
    // waits for its handler. The worker takes the default action for the
    // rest, whatever this process does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t heldBack, defaults;
    sigemptyset(&heldBack);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, kAbandonSignal}) sigaddset(&heldBack, signal);
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, kAbandonSignal}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &heldBack);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words{"velko-firmware"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, ProgramPath().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    close(inputEnds[0]);
    if (failed != 0) {
        close(pipeEnds[0]);
        close(inputEnds[1]);
        error = std::strerror(failed);
        return false;
    }
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    process_ = pid;
    output_ = pipeEnds[0];
    input_ = inputEnds[1];
    return true;
}

bool ChildProcess::Tell(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        // MSG_NOSIGNAL is for sockets; a pipe whose reader has gone fails
        // with EPIPE where SIGPIPE is ignored, as the tool's parents do.
        const ssize_t n = write(static_cast<int>(input_), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

bool ReadParentLine(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

void ChildProcess::ReadAvailable(const std::vector<ChildProcess*>& processes, std::chrono::milliseconds wait) {
    std::vector<pollfd> watched;
    for (ChildProcess* process : processes)
        if (process->output_ >= 0) watched.push_back({static_cast<int>(process->output_), POLLIN, 0});
    if (watched.empty()) return;
    // An interrupt cuts the wait short (EINTR), so that the caller sees it at once.
    if (poll(watched.data(), watched.size(), static_cast<int>(wait.count())) <= 0) return;
    for (ChildProcess* process : processes) process->ReadMore();
}

void ChildProcess::ReadMore() {
    if (output_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(static_cast<int>(output_), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            CloseOutput();
            return;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

void ChildProcess::CloseOutput() {
    if (output_ >= 0) close(static_cast<int>(output_));
    output_ = -1;
}

void ChildProcess::AskToAbandon() {
    if (process_ > 0) kill(static_cast<pid_t>(process_), kAbandonSignal);
}

bool ChildProcess::EndsWithin(std::chrono::milliseconds wait) {
    if (process_ <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited != 0) {
            end_ = waited > 0 ? EndFromStatus(status) : ProcessEnd{};
            ended_ = true;
            process_ = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Kill() {
    if (process_ <= 0) return;
    const pid_t pid = static_cast<pid_t>(process_);
    kill(pid, SIGKILL);
    // Ended but not yet collected, its id is still its own: no other process
    // can have taken it and a lock file of its own.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    RemoveLockFilesNaming(pid);
    Wait();
}

ProcessEnd ChildProcess::Wait() {
    if (ended_ || process_ <= 0) return end_;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(static_cast<pid_t>(process_), &status, 0)) < 0 && errno == EINTR) {}
    process_ = -1;
    ended_ = true;
    if (waited > 0) end_ = EndFromStatus(status);
    return end_;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

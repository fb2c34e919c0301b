/*
 * Runs this same executable again as a child and gathers its standard output and error through one
 * pipe. Start keeps the read end and the pid; ReadMore then appends to pending_ until it returns
 * false, and Wait reaps the child. Read to the end before calling Wait, since a child that has
 * filled the pipe cannot exit.
 */
#include "platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

ChildProcess::~ChildProcess() {
    // Closed before Wait, so a child still writing gets a broken pipe instead of blocking forever
    // on a full one.
    if (output_ >= 0) close(static_cast<int>(output_));
    if (process_ > 0) Wait();
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, std::string& error) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<std::string> words{"velko-firmware"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which must stay unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The running program itself, whatever name or path it was started by.
    const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, read would never report end of file.
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        error = std::strerror(failed);
        return false;
    }
    process_ = pid;
    output_ = pipeEnds[0];
    return true;
}

bool ChildProcess::ReadMore() {
    if (output_ < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(static_cast<int>(output_), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(got));
        return true;
    }
}

int ChildProcess::Wait() {
    if (process_ <= 0) return -1;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(static_cast<pid_t>(process_), &status, 0)) < 0 && errno == EINTR) {}
    process_ = -1;
    // A child ended by a signal has no exit code and also gives -1.
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#pragma once
// This very program run once more, with other arguments, as a process of its
// own whose standard output and standard error are read line by line, so
// that the caller alone writes to its terminal. For work whose state is
// global to a process, several at once.

#include <cstdint>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with `arguments` (after the program's own name).
    // False, with `error` in words, when it cannot be started.
    bool Start(const std::vector<std::string>& arguments, std::string& error);

    // The next line of its output, without the line end; false once the
    // output has ended. Blocks until a line is whole.
    bool ReadLine(std::string& line);

    // Waits for the process to end; its exit status, or -1 when it was
    // ended by a signal or cannot be waited for.
    int Wait();

private:
    // Reads what the process wrote next into pending_; false once its output
    // has ended.
    bool ReadMore();

    intptr_t process_ = -1;  // a process id, or a Windows process handle
    intptr_t output_ = -1;   // the read end of its output: a descriptor or a handle
    std::string pending_;  // read, not yet handed out as a line
};

// The program's arguments after its own name, as UTF-8 text on every
// platform (on Windows taken from the system's own wide command line, so
// that any file name comes through).
std::vector<std::string> ProgramArguments(int argc, char** argv);

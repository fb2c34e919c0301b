#pragma once
// This very program run once more, with other arguments, as a process of its
// own whose standard output and standard error are read line by line, so
// that the caller alone writes to its terminal, and whose standard input
// comes from the caller alone: lines it tells, and its end when the caller
// ends, however it ends. For work whose state is global to a process,
// several at once, all watched from one thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// How a process ended.
struct ProcessEnd {
    int exitStatus = -1;  // its exit status; -1 when it did not exit
    int signal = 0;       // the signal that ended it; 0 for none
    // "ended with exit status 1", "ended by signal 9 (Killed)", ...
    std::string InWords() const;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with `arguments` (after the program's own name),
    // under the program's own name, with the interrupt signals held back
    // until it sets them aside (platform/Interrupts.h). False, with `error`
    // in words, when it cannot be started.
    bool Start(const std::vector<std::string>& arguments, std::string& error);

    // The next whole line of what it wrote that has been read, without the
    // line end; once its output has ended, the last line even without one.
    // False when there is none.
    bool NextLine(std::string& line);
    // Whether its output has ended and every line has been handed out.
    bool OutputEnded() const { return output_ == -1 && pending_.empty(); }

    // Writes `line` and a line end to its standard input. False when it
    // cannot (the process has ended).
    bool Tell(const std::string& line);

    // Waits at most `wait` until one of `processes` has written more or
    // ended its output, and reads what they wrote without blocking.
    static void ReadAvailable(const std::vector<ChildProcess*>& processes, std::chrono::milliseconds wait);

    // Asks it to abandon its work and end at once (a worker that has set its
    // interrupts aside, platform/Interrupts.h).
    void AskToAbandon();
    // Waits at most `wait` for it to end; true once it has.
    bool EndsWithin(std::chrono::milliseconds wait);
    // Ends it by force, and removes the port lock files that still name it.
    void Kill();

    // Waits for the process to end; how it did. Again after that, the same.
    ProcessEnd Wait();

private:
    // Reads what the process wrote, as much as is there, into pending_,
    // without blocking; closes the output once it has ended.
    void ReadMore();
    void CloseOutput();

    intptr_t process_ = -1;  // a process id, or a Windows process handle
    intptr_t output_ = -1;   // the read end of its output: a descriptor or a handle
    intptr_t input_ = -1;    // the write end of its input
    std::string pending_;    // read, not yet handed out as a line
    ProcessEnd end_;
    bool ended_ = false;  // end_ holds how it ended
};

// In a process started so: the next line its parent told, without the line
// end, waiting for it. False once its parent has ended (or closed its end):
// nothing more will come.
bool ReadParentLine(std::string& line);

// The program's arguments after its own name, as UTF-8 text on every
// platform (on Windows taken from the system's own wide command line, so
// that any file name comes through).
std::vector<std::string> ProgramArguments(int argc, char** argv);

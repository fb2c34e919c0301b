#pragma once
// The tool's options, for updates without the window:
//   velko-firmware --port COM5 [--port COM6 ...] [--image FILE | --append FILE ...] [--json]
//   velko-firmware --list-ports
//   velko-firmware --help | --version

#include <string>
#include <vector>

struct CommandLine {
    enum class Action {
        Update,     // the devices on `ports`
        ListPorts,  // COM1 to COM11 and what they stand for
        Help,
        Version,
        Worker,  // one device of an update, in a process of its own (the tool's own use)
    };
    Action action = Action::Update;
    std::vector<std::string> ports;
    std::string imageFile;                 // --image: instead of the built-in image
    std::vector<std::string> appendFiles;  // --append: behind the built-in image, as "open" does
    bool json = false;
    int traceSharers = 0;  // worker: the workers tracing into one file; past one, its lines carry its port
    // A usage error in one line; empty when the options are sound.
    std::string problem;
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether the arguments ask for the command line rather than the window:
// any at all, unless the first begins with a single '-' as the window
// toolkit's own options do (-platform xcb, -style fusion, ...).
bool WantsCommandLine(const std::vector<std::string>& arguments);

// The arguments that run one port's update as a worker.
std::vector<std::string> WorkerArguments(const CommandLine& update, const std::string& port);

extern const char kUsageText[];

#pragma once
// The tool's options, for updates without the window, as getopt takes
// them: long ones with their value after "=" or as the next argument, short
// ones bundled ("-lj") with the last one's value attached ("-pCOM5") or
// next, "--" ending them. Each is declared once, in CommandLine.cpp's
// table, from which the help is written.

#include <string>
#include <utility>
#include <vector>

#include "platform/PortNames.h"
#include "update/Handshake.h"

struct CommandLine {
    enum class Action {
        Update,     // the devices on `ports`
        ListPorts,  // every serial port, and what COM1 to COM11 stand for
        Help,
        Version,
        // What an update would write, and its SHA-256; no device touched.
        ShowImage,
        Worker,  // one device of an update, in a process of its own (the tool's own use)
    };
    Action action = Action::Update;
    // As given: COM names, device paths, and usb:VID:PID[:SERIAL], which
    // stands for every port of such an adapter (SelectUsbPorts).
    std::vector<std::string> ports;
    std::string imageFile;                 // --image: instead of the built-in image
    std::vector<std::string> appendFiles;  // --append: behind the built-in image, as "open" does
    std::string expectSha256;              // --expect-sha256, in lower case: the image's, or its one --image file's
    std::string checkedImage;              // worker: the checked image, handed over in this file
    bool json = false;
    // Updates each device as it is attached to one of `ports`, until Ctrl+C.
    bool station = false;
    std::string logFile;  // --log: a record of each update appended here
    int traceSharers = 0;  // worker: the workers tracing into one file; past one, its lines carry its port
    std::string traceFile;  // --trace: as VELKO_TRACE, which it stands before
    bool verbose = false;   // each request and reply on standard error
    bool quiet = false;     // nothing on standard error but errors
    int handshakeRounds = kDefaultHandshakeRounds;
    // --probe: each port's bootloader woken and asked its version, nothing
    // written; an update's worker does the same when given it.
    bool probe = false;
    // --tag KEY=VALUE, in the order given: fields of every record.
    std::vector<std::pair<std::string, std::string>> tags;
    // --ask-board-id: a station takes a line typed before Enter as the id of
    // the board that Enter starts.
    bool askBoardId = false;
    // A usage error in one line; empty when the options are sound.
    std::string problem;
};

// Whether a word is one of the window toolkit's own options (-platform,
// -style, ...): those stay the window's, never taken for bundled letters.
using ToolkitWord = bool (*)(const std::string& argument);

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, ToolkitWord isToolkitWord = nullptr);

// Puts the ports of the USB adapters that each usb:VID:PID[:SERIAL] of
// `update` names in its place, among the serial ports `present`; a port
// named twice stays once. False, with `problem` in one line, when one names
// no adapter that is there.
bool SelectUsbPorts(CommandLine& update, const std::vector<SerialPortInfo>& present, std::string& problem);

// The arguments that run one port's update as a worker.
std::vector<std::string> WorkerArguments(const CommandLine& update, const std::string& port);

// Which program runs the command line: the one that opens its window when
// started without options (Linux's velko-firmware), or a console program
// beside a window program of its own (Windows' velko-firmware-cli.exe).
enum class CommandLineProgram { WindowWithoutOptions, ConsoleBesideWindow };

// That program's name, as the user types it: "velko-firmware", "velko-firmware-cli".
const char* ProgramName(CommandLineProgram program);

// The help text, naming that program, in lines of at most `columns`.
std::string UsageText(CommandLineProgram program, size_t columns = 80);

// The ways of using that program, each in one line, as the help's synopsis.
std::vector<std::string> UsageForms(CommandLineProgram program);

// Every option users are told of, in its long form ("--port").
std::vector<std::string> OptionSpellings();

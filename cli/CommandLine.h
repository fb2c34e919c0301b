#pragma once
// The tool's options, for updates without the window:
//   velko-firmware -p PORT [-p PORT ...] [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j] [--log FILE]
//   velko-firmware --station -p PORT [-p PORT ...] [image options] [-j] [--log FILE] [--ask-board-id]
//   velko-firmware --probe -p PORT [-p PORT ...] [-j]
// updates, stations and probes also with [--handshake-rounds N] [--tag KEY=VALUE ...]
//   velko-firmware --show-image [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j]
//   velko-firmware -l [-j]
//   velko-firmware -h | -V
// each also in its long form (--port PORT or --port=PORT, ...).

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

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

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

// The help text, naming that program.
std::string UsageText(CommandLineProgram program);

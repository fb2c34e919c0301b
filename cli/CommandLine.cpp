#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/PrintableText.h"

namespace {

constexpr char kWorker[] = "--worker";
constexpr char kTraceSource[] = "--trace-source";
constexpr char kCheckedImage[] = "--checked-image";
constexpr char kExpectSha256[] = "--expect-sha256";
constexpr char kHandshakeRounds[] = "--handshake-rounds";
constexpr char kProbe[] = "--probe";

// Tag keys stay plain words, so that a log can be searched for them
// ("lot", "work-order", "operator_2").
constexpr size_t kLongestTagKey = 32;

bool IsTagKey(const std::string& key) {
    if (key.empty() || key.size() > kLongestTagKey || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// A whole number from `lowest` to `highest`, written in decimal digits alone.
bool ReadCount(const std::string& text, int lowest, int highest, int& count) {
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false;
    count = std::atoi(text.c_str());
    return count >= lowest && count <= highest;
}

// 64 hex digits, in lower case as the tool writes them; empty for anything else.
std::string Sha256Text(const std::string& value) {
    if (value.size() != 64) return {};
    std::string lower;
    for (const char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The short forms people type, for the long options. A value follows as
// the next argument: "-pCOM5" is no option, so that a word such as the
// window toolkit's "-platform" is told as unknown, not taken for a port.
struct ShortForm {
    const char* typed;
    const char* option;
};
constexpr ShortForm kShortForms[] = {
    {"-p", "--port"},       {"-i", "--image"}, {"-a", "--append"},  {"-j", "--json"},
    {"-l", "--list-ports"}, {"-h", "--help"},  {"-V", "--version"},
};

// "--name=value" and "--name value" alike, "-p value" for a short form.
// `name` is the long option, `typed` what the user wrote of it.
struct Option {
    std::string name;
    std::string typed;
    std::string value;
    bool hasValue = false;
};

Option Split(const std::string& argument) {
    for (const ShortForm& form : kShortForms)
        if (argument == form.typed) return {form.option, argument, {}, false};
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return {argument, argument, {}, false};
    return {argument.substr(0, equals), argument.substr(0, equals), argument.substr(equals + 1), true};
}

// Keeps the first problem; an argument's control characters in it stay on
// its one line.
bool Fail(CommandLine& line, const std::string& problem) {
    if (line.problem.empty()) line.problem = PrintableText(problem.c_str());
    // The constant false lets takeValue report a problem and return failure in one expression.
    return false;
}

bool IsPortName(const std::string& name) {
    UsbIdentity identity;
    return !PortDevicePath(name.c_str()).empty() || ParseUsbIdentity(name, identity);
}

// Two names of one port as the names say it: "COM5" and "com5". Names
// that lead to one device by links are told apart when the port is opened.
bool SamePortName(const std::string& a, const std::string& b) {
    const std::string device = PortDevicePath(a.c_str());
    return a == b || (!device.empty() && device == PortDevicePath(b.c_str()));
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool update = false, listPorts = false, help = false, version = false, worker = false, showImage = false;
    bool roundsGiven = false;
    for (size_t i = 0; i < arguments.size() && line.problem.empty(); ++i) {
        Option option = Split(arguments[i]);
        const auto takeValue = [&]() -> bool {
            if (option.hasValue) return !option.value.empty() || Fail(line, option.typed + " needs a value");
            if (i + 1 >= arguments.size()) return Fail(line, option.typed + " needs a value");
            option.value = arguments[++i];
            return true;
        };
        if (option.name == "--port" || option.name == kWorker) {
            if (!takeValue()) break;
            const auto given = [&](const std::string& port) { return SamePortName(port, option.value); };
            if (!IsPortName(option.value))
                Fail(line,
                     "\"" + option.value + "\" is no port; name " + PortNameForms() + "; --list-ports lists them");
            else if (std::any_of(line.ports.begin(), line.ports.end(), given))
                Fail(line, option.value + " is given twice");
            line.ports.push_back(option.value);
            (option.name == kWorker ? worker : update) = true;
        } else if (option.name == "--image") {
            if (!takeValue()) break;
            if (!line.imageFile.empty()) Fail(line, "--image is given twice");
            line.imageFile = option.value;
        } else if (option.name == "--append") {
            if (!takeValue()) break;
            line.appendFiles.push_back(option.value);
        } else if (option.name == kTraceSource) {
            if (!takeValue()) break;
            line.traceSharers = std::atoi(option.value.c_str());
        } else if (option.name == kExpectSha256) {
            if (!takeValue()) break;
            if (!line.expectSha256.empty()) Fail(line, std::string(kExpectSha256) + " is given twice");
            line.expectSha256 = Sha256Text(option.value);
            if (line.expectSha256.empty())
                Fail(line, std::string(kExpectSha256) + " takes the 64 hex digits of a SHA-256, not \"" + option.value +
                               "\"");
        } else if (option.name == "--log") {
            if (!takeValue()) break;
            if (!line.logFile.empty()) Fail(line, "--log is given twice");
            line.logFile = option.value;
        } else if (option.name == kCheckedImage) {
            if (!takeValue()) break;
            line.checkedImage = option.value;
        } else if (option.name == kHandshakeRounds) {
            if (!takeValue()) break;
            if (roundsGiven) Fail(line, std::string(kHandshakeRounds) + " is given twice");
            roundsGiven = true;
            if (!ReadCount(option.value, kFewestHandshakeRounds, kMostHandshakeRounds, line.handshakeRounds))
                Fail(line, std::string(kHandshakeRounds) + " takes a number from " +
                               std::to_string(kFewestHandshakeRounds) + " to " + std::to_string(kMostHandshakeRounds) +
                               ", not \"" + option.value + "\"");
        } else if (option.name == "--tag") {
            if (!takeValue()) break;
            const size_t equals = option.value.find('=');
            const std::string key = option.value.substr(0, equals);
            const auto named = [&](const auto& tag) { return tag.first == key; };
            if (equals == std::string::npos || !IsTagKey(key))
                Fail(line, "--tag takes KEY=VALUE, KEY a letter and up to " + std::to_string(kLongestTagKey - 1) +
                               " more letters, digits, '_', '-' or '.', not \"" + option.value + "\"");
            else if (std::any_of(line.tags.begin(), line.tags.end(), named))
                Fail(line, "--tag " + key + " is given twice");
            else
                line.tags.emplace_back(key, option.value.substr(equals + 1));
        } else if (option.hasValue) {
            Fail(line, option.typed + " takes no value");
        } else if (option.name == "--json") {
            line.json = true;
        } else if (option.name == "--station") {
            line.station = true;
        } else if (option.name == kProbe) {
            line.probe = true;
        } else if (option.name == "--ask-board-id") {
            line.askBoardId = true;
        } else if (option.name == "--list-ports") {
            listPorts = true;
        } else if (option.name == "--show-image") {
            showImage = true;
        } else if (option.name == "--help") {
            help = true;
        } else if (option.name == "--version") {
            version = true;
        } else {
            Fail(line, "unknown option \"" + option.name + "\"");
        }
    }
    if (!line.problem.empty()) return line;

    const bool imageOptions = !line.imageFile.empty() || !line.appendFiles.empty() || !line.expectSha256.empty() ||
                              showImage || line.station || !line.logFile.empty();
    const bool deviceOptions = roundsGiven || line.probe || !line.tags.empty() || line.askBoardId;
    if (help + version + listPorts > 1 || ((help || version) && line.json) ||
        ((help || version || listPorts) && (update || worker || imageOptions || deviceOptions)))
        Fail(line, "--help, --version and --list-ports stand alone (--list-ports with --json)");
    else if (showImage && (update || worker))
        Fail(line, "--show-image touches no device: it takes no --port");
    else if (showImage && (line.station || !line.logFile.empty() || deviceOptions))
        Fail(line, "--show-image touches no device: it takes no --station, --log, --probe, --tag, --ask-board-id nor " +
                       std::string(kHandshakeRounds));
    else if (line.probe && (imageOptions || line.askBoardId))
        Fail(line, "--probe writes nothing and keeps no log: it takes no image options, --station, --log nor "
                   "--ask-board-id");
    else if (line.askBoardId && !line.station)
        Fail(line, "--ask-board-id names the boards a station updates: it goes with --station");
    else if (worker && (!line.tags.empty() || line.askBoardId))
        Fail(line, "a worker keeps no record");
    else if (worker && (line.station || !line.logFile.empty()))
        Fail(line, "a worker updates one port and keeps no log");
    else if (line.station && !update)
        Fail(line, "no port given: name the ports of the station with --port");
    else if (!line.checkedImage.empty() && !worker)
        Fail(line, "unknown option \"" + std::string(kCheckedImage) + "\"");
    else if (worker && !line.probe && line.expectSha256.empty())
        Fail(line, "a worker is given the SHA-256 of its image");
    else if (!line.imageFile.empty() && !line.appendFiles.empty())
        Fail(line, "--image and --append cannot be given together");
    else if (worker && (update || line.ports.size() != 1))
        Fail(line, "a worker updates one port");
    else if (!help && !version && !listPorts && !showImage && line.ports.empty())
        Fail(line, "no port given: name the device's port with --port");

    line.action = help        ? CommandLine::Action::Help
                  : version   ? CommandLine::Action::Version
                  : listPorts ? CommandLine::Action::ListPorts
                  : showImage ? CommandLine::Action::ShowImage
                  : worker    ? CommandLine::Action::Worker
                              : CommandLine::Action::Update;
    return line;
}

bool SelectUsbPorts(CommandLine& update, const std::vector<SerialPortInfo>& present, std::string& problem) {
    std::vector<std::string> ports;
    const auto add = [&](const std::string& port) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    };
    for (const std::string& name : update.ports) {
        UsbIdentity identity;
        if (!ParseUsbIdentity(name, identity)) {
            add(name);
            continue;
        }
        const std::vector<SerialPortInfo> matching = PortsWithUsbIdentity(present, identity);
        if (matching.empty()) {
            problem = PrintableText(("no USB adapter " + name + " is plugged in (see --list-ports)").c_str());
            return false;
        }
        for (const SerialPortInfo& port : matching) add(port.device);
    }
    update.ports = ports;
    return true;
}

std::vector<std::string> WorkerArguments(const CommandLine& update, const std::string& port) {
    // The worker reads no file the user named: it takes the image that was
    // checked, and checks its SHA-256 before its port is touched.
    std::vector<std::string> arguments{kWorker, port};
    if (update.probe)
        arguments.push_back(kProbe);
    else
        arguments.insert(arguments.end(), {kExpectSha256, update.expectSha256});
    if (update.handshakeRounds != kDefaultHandshakeRounds)
        arguments.insert(arguments.end(), {kHandshakeRounds, std::to_string(update.handshakeRounds)});
    if (!update.checkedImage.empty()) arguments.insert(arguments.end(), {kCheckedImage, update.checkedImage});
    if (update.ports.size() > 1) arguments.insert(arguments.end(), {kTraceSource, std::to_string(update.ports.size())});
    return arguments;
}

const char* ProgramName(CommandLineProgram program) {
    return program == CommandLineProgram::ConsoleBesideWindow ? "velko-firmware-cli" : "velko-firmware";
}

std::string UsageText(CommandLineProgram program) {
    const bool console = program == CommandLineProgram::ConsoleBesideWindow;
    const std::string name = ProgramName(program);
    const std::string indent = "       ", under = indent + std::string(name.size(), ' ');
    std::string text = "Usage: " + name + " -p PORT [-p PORT ...] [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j]\n" +
                       under + " [--log FILE] [--handshake-rounds N] [--tag KEY=VALUE ...]\n" + indent + name +
                       " --station -p PORT [-p PORT ...] [the options above]\n" + under + " [--ask-board-id]\n" +
                       indent + name +
                       " --probe -p PORT [-p PORT ...] [-j] [--handshake-rounds N]\n" + under +
                       " [--tag KEY=VALUE ...]\n" + indent + name +
                       " --show-image [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j]\n" + indent + name +
                       " -l [-j]\n" + indent + name + " -h | -V\n";
    text += console ? "The window is velko-firmware.exe; this program updates from the console.\n"
                    : "Without options the tool opens its window.\n";
    text +=
        "\n"
        "Updates the firmware of the devices on the given ports, each in a process of its own, all at\n"
        "once, with the built-in image.\n"
        "\n";
#ifdef _WIN32
    text +=
        "  -p, --port PORT     a device's port: COM1 to COM256 (also \\\\.\\COM23), or usb:VID:PID[:SERIAL]\n"
        "                      for every adapter of that identity plugged in; may be given again\n";
#else
    text +=
        "  -p, --port PORT     a device's port: COM1 to COM11 (as in the window), the device's path\n"
        "                      (/dev/ttyUSB4, /dev/serial/by-id/...), or usb:VID:PID[:SERIAL] for\n"
        "                      every adapter of that identity plugged in; may be given again\n";
#endif
    text +=
        "  -i, --image FILE    writes this Intel HEX file instead of the built-in image\n"
        "  -a, --append FILE   appends this Intel HEX file behind the built-in image; may be given again\n"
        "  --expect-sha256 HEX touches no device unless the image's SHA-256 is HEX, or, for one\n"
        "                      --image file, the file's own as sha256sum prints it\n"
        "  --show-image        says what an update would write, and its SHA-256, touching no device\n"
        "  -j, --json          the record of each update (see --log) on standard output instead of\n"
        "                      the summary; with --list-ports, one JSON object per port\n"
        "  --log FILE          appends the record of each update to FILE, one JSON object a line,\n"
        "                      on the disk before the update is shown as done; several tools may\n"
        "                      append to one file at once\n"
        "  --station           keeps running, and updates each device once as it is attached to one\n"
        "                      of the ports (usb:VID:PID[:SERIAL] takes adapters plugged in later);\n"
        "                      a device left attached waits until it goes and comes back, or Enter\n"
        "                      starts every port that waits; Ctrl+C lets the updates under way\n"
        "                      finish, then ends with a summary\n"
        "  --ask-board-id      with --station: a line typed or scanned before Enter names the board\n"
        "                      of the update that Enter starts (boardId in its record)\n"
        "  --tag KEY=VALUE     adds KEY to every record, under \"tags\"; may be given again\n"
        "  --handshake-rounds N\n"
        "                      rounds of the wake-up text and the version request before a device\n"
        "                      counts as silent, 1 to 100 (20, as the window); about 1.4 s each\n"
        "  --probe             wakes each port's bootloader and asks its version, writing nothing\n"
        "                      (no erase, no write, no finish command); prints the version, the\n"
        "                      adapter and whether it answered; exit status 0 when all answered\n"
        "  -l, --list-ports    every serial port there is, with its USB adapter's identity, and what\n"
        "                      COM1 to COM11 stand for\n"
        "  -h, --help          this text\n"
        "  -V, --version       the tool's version\n"
        "Long options also take their value as --port=PORT.\n"
        "\n"
        "An image file must be whole before any device is touched, and the device must hold it as it\n"
        "says: every line a record up to an end record (types 00, 01 and 04, no segment or start\n"
        "addresses), no record cut short, nothing but blank lines after the end record, no address\n"
        "given twice (in a file, or by a file and the built-in image), nothing but 0xFF below 0x0200\n"
        "and no block of 8 begun there that runs past it, no program memory from 0x2000 up to\n"
        "0x1FFFFF (never erased), and something for program memory from 0x0200 to 0x1FFF. Record\n"
        "checksums are not checked: this device's firmware files are patched after their checksums\n"
        "are made. The image is named instead by the SHA-256 of the write requests an update sends;\n"
        "--show-image tells it, so that a line can pin the release it flashes with --expect-sha256.\n"
        "\n"
        "A record holds the start and end (UTC), the tool's version, the image, its size and SHA-256,\n"
        "the port, its device, the USB adapter's identity and serial number where it has them, the\n"
        "bootloader's version reply in hex, the result, the failing step and why, the blocks and\n"
        "bytes written, the attempts sent again, the seconds taken, the board's id (--ask-board-id)\n"
        "and the tags (--tag).\n"
        "\n"
        "Progress goes to standard error. A Ctrl+C lets the updates under way run to their end; a second\n"
        "one abandons them.\n"
        "\n"
        "Exit status: 0 when every device was updated, 1 when a port could not be opened, an update\n"
        "failed or a record could not be written, 2 for a usage error or an image refused, 3 when what\n"
        "the tool printed could not all be written (standard output or standard error closed, full or\n"
        "no longer read), 130 when a second Ctrl+C abandoned the updates under way.\n";
#ifndef _WIN32
    text +=
        "\n"
        "VELKO_COM_DIR=DIR makes COMn the entry DIR/COMn, a link to the device; VELKO_TRACE=FILE\n"
        "appends a trace of the conversation with the device to FILE.\n";
#endif
    return text;
}

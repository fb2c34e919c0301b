#include "cli/CommandLine.h"

#include <algorithm>

#include "update/ImageFile.h"

namespace {

constexpr char kWorker[] = "--worker";
constexpr char kTraceSource[] = "--trace-source";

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
    bool update = false, listPorts = false, help = false, version = false, worker = false;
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
        } else if (option.hasValue) {
            Fail(line, option.typed + " takes no value");
        } else if (option.name == "--json") {
            line.json = true;
        } else if (option.name == kTraceSource) {
            line.traceSource = true;
        } else if (option.name == "--list-ports") {
            listPorts = true;
        } else if (option.name == "--help") {
            help = true;
        } else if (option.name == "--version") {
            version = true;
        } else {
            Fail(line, "unknown option \"" + option.name + "\"");
        }
    }
    if (!line.problem.empty()) return line;

    const bool imageOptions = !line.imageFile.empty() || !line.appendFiles.empty();
    if (help + version + listPorts > 1 || ((help || version) && line.json) ||
        ((help || version || listPorts) && (update || worker || imageOptions)))
        Fail(line, "--help, --version and --list-ports stand alone (--list-ports with --json)");
    else if (!line.imageFile.empty() && !line.appendFiles.empty())
        Fail(line, "--image and --append cannot be given together");
    else if (worker && (update || line.ports.size() != 1))
        Fail(line, "a worker updates one port");
    else if (!help && !version && !listPorts && line.ports.empty())
        Fail(line, "no port given: name the device's port with --port");

    line.action = help        ? CommandLine::Action::Help
                  : version   ? CommandLine::Action::Version
                  : listPorts ? CommandLine::Action::ListPorts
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
    std::vector<std::string> arguments{kWorker, port};
    if (!update.imageFile.empty()) arguments.insert(arguments.end(), {"--image", update.imageFile});
    for (const std::string& file : update.appendFiles) arguments.insert(arguments.end(), {"--append", file});
    if (update.ports.size() > 1) arguments.push_back(kTraceSource);
    return arguments;
}

const char* ProgramName(CommandLineProgram program) {
    return program == CommandLineProgram::ConsoleBesideWindow ? "velko-firmware-cli" : "velko-firmware";
}

std::string UsageText(CommandLineProgram program) {
    const bool console = program == CommandLineProgram::ConsoleBesideWindow;
    const std::string name = ProgramName(program);
    std::string text = "Usage: " + name + " -p PORT [-p PORT ...] [-i FILE | -a FILE ...] [-j]\n" + "       " + name +
                       " -l [-j]\n" + "       " + name + " -h | -V\n";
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
        "  -j, --json          one JSON object per device on standard output instead of the summary;\n"
        "                      with --list-ports, one per port\n"
        "  -l, --list-ports    every serial port there is, with its USB adapter's identity, and what\n"
        "                      COM1 to COM11 stand for\n"
        "  -h, --help          this text\n"
        "  -V, --version       the tool's version\n"
        "Long options also take their value as --port=PORT.\n"
        "\n"
        "Progress goes to standard error. Exit status: 0 when every device was updated, 1 when a port\n"
        "could not be opened or an update failed, 2 for a usage error.\n";
#ifndef _WIN32
    text +=
        "\n"
        "VELKO_COM_DIR=DIR makes COMn the entry DIR/COMn, a link to the device; VELKO_TRACE=FILE\n"
        "appends a trace of the conversation with the device to FILE.\n";
#endif
    return text;
}

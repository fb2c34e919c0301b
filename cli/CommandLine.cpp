#include "cli/CommandLine.h"

#include <algorithm>

#include "platform/PortNames.h"
#include "platform/PrintableText.h"

const char kUsageText[] =
    "Usage: velko-firmware --port COM5 [--port COM6 ...] [--image FILE | --append FILE ...] [--json]\n"
    "       velko-firmware --list-ports\n"
    "       velko-firmware --help | --version\n"
    "Without options the tool opens its window.\n"
    "\n"
    "Updates the firmware of the devices on the given ports, each in a process of its own, all at\n"
    "once, with the built-in image.\n"
    "\n"
    "  --port NAME     a device's port, COM1 to COM11 (see --list-ports); may be given again\n"
    "  --image FILE    writes this Intel HEX file instead of the built-in image\n"
    "  --append FILE   appends this Intel HEX file behind the built-in image; may be given again\n"
    "  --json          one JSON object per device on standard output instead of the summary\n"
    "  --list-ports    COM1 to COM11, the device each stands for and whether it is there\n"
    "  --help          this text\n"
    "  --version       the tool's version\n"
    "\n"
    "Progress goes to standard error. Exit status: 0 when every device was updated, 1 when a port\n"
    "could not be opened or an update failed, 2 for a usage error.\n";

namespace {

constexpr char kWorker[] = "--worker";
constexpr char kTraceSource[] = "--trace-source";

// "--name=value" and "--name value" alike.
struct Option {
    std::string name;
    std::string value;
    bool hasValue = false;
};

Option Split(const std::string& argument) {
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return {argument, {}, false};
    return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

// Keeps the first problem; an argument's control characters in it stay on
// its one line.
bool Fail(CommandLine& line, const std::string& problem) {
    if (line.problem.empty()) line.problem = PrintableText(problem.c_str());
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool update = false, listPorts = false, help = false, version = false, worker = false;
    for (size_t i = 0; i < arguments.size() && line.problem.empty(); ++i) {
        Option option = Split(arguments[i]);
        const auto takeValue = [&]() -> bool {
            if (option.hasValue) return !option.value.empty() || Fail(line, option.name + " needs a value");
            if (i + 1 >= arguments.size()) return Fail(line, option.name + " needs a value");
            option.value = arguments[++i];
            return true;
        };
        if (option.name == "--port" || option.name == kWorker) {
            if (!takeValue()) break;
            if (PortDevicePath(option.value.c_str()).empty())
                Fail(line, "\"" + option.value + "\" is no port; the ports are COM1 to COM11");
            else if (std::find(line.ports.begin(), line.ports.end(), option.value) != line.ports.end())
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
            Fail(line, option.name + " takes no value");
        } else if (option.name == "--json") {
            line.json = true;
        } else if (option.name == kTraceSource) {
            line.traceSource = true;
        } else if (option.name == "--list-ports") {
            listPorts = true;
        } else if (option.name == "--help" || option.name == "-h") {
            help = true;
        } else if (option.name == "--version") {
            version = true;
        } else {
            Fail(line, "unknown option \"" + option.name + "\"");
        }
    }
    if (!line.problem.empty()) return line;

    const bool imageOptions = !line.imageFile.empty() || !line.appendFiles.empty() || line.json;
    if (help + version + listPorts > 1 || ((help || version || listPorts) && (update || worker || imageOptions)))
        Fail(line, "--help, --version and --list-ports stand alone");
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

bool WantsCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    const std::string& first = arguments.front();
    return first.size() < 2 || first[0] != '-' || first[1] == '-';
}

std::vector<std::string> WorkerArguments(const CommandLine& update, const std::string& port) {
    std::vector<std::string> arguments{kWorker, port};
    if (!update.imageFile.empty()) arguments.insert(arguments.end(), {"--image", update.imageFile});
    for (const std::string& file : update.appendFiles) arguments.insert(arguments.end(), {"--append", file});
    if (update.ports.size() > 1) arguments.push_back(kTraceSource);
    return arguments;
}

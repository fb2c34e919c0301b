// The options' table, their parsing and checks, the help written from the table.
#include "cli/options/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "cli/text/TerminalText.h"
#include "platform/PrintableText.h"

namespace {

// What the arguments asked for so far, beside the options' values.
struct Parsing {
    CommandLine line;
    bool update = false, listPorts = false, help = false, version = false, worker = false, showImage = false;
    bool roundsGiven = false;
};

// Keeps the first problem; an argument's control characters in it stay on
// its one line.
bool Fail(CommandLine& line, const std::string& problem) {
    if (line.problem.empty()) line.problem = PrintableText(problem.c_str());
    return false;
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

void TakePort(Parsing& parsing, const std::string& port, bool& given) {
    CommandLine& line = parsing.line;
    const auto same = [&](const std::string& named) { return SamePortName(named, port); };
    if (!IsPortName(port))
        Fail(line, "\"" + port + "\" is no port; name " + PortNameForms() + "; --list-ports lists them");
    else if (std::any_of(line.ports.begin(), line.ports.end(), same))
        Fail(line, port + " is given twice");
    line.ports.push_back(port);
    given = true;
}

// Tag keys stay plain words, so that a log can be searched for them
// ("lot", "work-order", "operator_2").
constexpr size_t kLongestTagKey = 32;

bool IsTagKey(const std::string& key) {
    if (key.empty() || key.size() > kLongestTagKey || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

void TakeTag(Parsing& parsing, const std::string& tag) {
    CommandLine& line = parsing.line;
    const size_t equals = tag.find('=');
    const std::string key = tag.substr(0, equals);
    const auto named = [&](const auto& given) { return given.first == key; };
    if (equals == std::string::npos || !IsTagKey(key))
        Fail(line, "--tag takes KEY=VALUE, KEY a letter and up to " + std::to_string(kLongestTagKey - 1) +
                       " more letters, digits, '_', '-' or '.', not \"" + tag + "\"");
    else if (std::any_of(line.tags.begin(), line.tags.end(), named))
        Fail(line, "--tag " + key + " is given twice");
    else
        line.tags.emplace_back(key, tag.substr(equals + 1));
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

void TakeHandshakeRounds(Parsing& parsing, const std::string& rounds) {
    if (parsing.roundsGiven) Fail(parsing.line, "--handshake-rounds is given twice");
    parsing.roundsGiven = true;
    if (!ReadCount(rounds, kFewestHandshakeRounds, kMostHandshakeRounds, parsing.line.handshakeRounds))
        Fail(parsing.line, "--handshake-rounds takes a number from " + std::to_string(kFewestHandshakeRounds) + " to " +
                               std::to_string(kMostHandshakeRounds) + ", not \"" + rounds + "\"");
}

// An option that names one file or value, given once.
void TakeOnce(Parsing& parsing, const char* option, std::string& field, const std::string& value) {
    if (!field.empty()) Fail(parsing.line, std::string(option) + " is given twice");
    field = value;
}

// Each option, once: its letter (none for 0), its long name, what its value
// is called (none for a flag), its help (none for the tool's own options,
// which it gives its workers), and what it does with its value.
struct Option {
    char letter;
    const char* name;
    const char* value;
    const char* help;
    void (*take)(Parsing&, const std::string& value);
};

constexpr Option kOptions[] = {
    {'p', "port", "PORT",
#ifdef _WIN32
     "a device's port: COM1 to COM256 (also \\\\.\\COM23), or usb:VID:PID[:SERIAL] for every adapter of that "
     "identity plugged in; may be given again",
#else
     "a device's port: COM1 to COM11 (as in the window), the device's path (/dev/ttyUSB4, /dev/serial/by-id/...), "
     "or usb:VID:PID[:SERIAL] for every adapter of that identity plugged in; may be given again",
#endif
     [](Parsing& p, const std::string& v) { TakePort(p, v, p.update); }},
    {'i', "image", "FILE", "writes this Intel HEX file instead of the built-in image",
     [](Parsing& p, const std::string& v) { TakeOnce(p, "--image", p.line.imageFile, v); }},
    {'a', "append", "FILE", "appends this Intel HEX file behind the built-in image; may be given again",
     [](Parsing& p, const std::string& v) { p.line.appendFiles.push_back(v); }},
    {0, "expect-sha256", "HEX",
     "touches no device unless the image's SHA-256 is HEX, or, for one --image file, the file's own as sha256sum "
     "prints it",
     [](Parsing& p, const std::string& v) {
         TakeOnce(p, "--expect-sha256", p.line.expectSha256, Sha256Text(v));
         if (p.line.expectSha256.empty())
             Fail(p.line, "--expect-sha256 takes the 64 hex digits of a SHA-256, not \"" + v + "\"");
     }},
    {0, "show-image", nullptr, "says what an update would write, and its SHA-256, touching no device",
     [](Parsing& p, const std::string&) { p.showImage = true; }},
    {'j', "json", nullptr,
     "the record of each update (see --log) on standard output instead of the summary; with --list-ports, one "
     "JSON object per port",
     [](Parsing& p, const std::string&) { p.line.json = true; }},
    {0, "log", "FILE",
     "appends the record of each update to FILE, one JSON object a line, on the disk before the update is shown "
     "as done; several tools may append to one file at once",
     [](Parsing& p, const std::string& v) { TakeOnce(p, "--log", p.line.logFile, v); }},
    {0, "station", nullptr,
     "keeps running, and updates each device once as it is attached to one of the ports (usb:VID:PID[:SERIAL] "
     "takes adapters plugged in later); a device left attached waits until it goes and comes back, or Enter "
     "starts every port that waits; Ctrl+C lets the updates under way finish, then ends with a summary",
     [](Parsing& p, const std::string&) { p.line.station = true; }},
    {0, "ask-board-id", nullptr,
     "with --station: a line typed or scanned before Enter names the board of the update that Enter starts "
     "(boardId in its record)",
     [](Parsing& p, const std::string&) { p.line.askBoardId = true; }},
    {0, "tag", "KEY=VALUE", "adds KEY to every record, under \"tags\"; may be given again", TakeTag},
    {0, "handshake-rounds", "N",
     "rounds of the wake-up text and the version request before a device counts as silent, 1 to 100 (20, as the "
     "window); about 1.4 s each",
     TakeHandshakeRounds},
    {0, "probe", nullptr,
     "wakes each port's bootloader and asks its version, writing nothing (no erase, no write, no finish "
     "command); prints the version, the adapter and whether it answered; exit status 0 when every port answered",
     [](Parsing& p, const std::string&) { p.line.probe = true; }},
    {'q', "quiet", nullptr, "prints nothing but the summary lines and errors",
     [](Parsing& p, const std::string&) { p.line.quiet = true; }},
    {'v', "verbose", nullptr,
     "prints each request and reply on standard error, as the trace has them; with several devices, each line "
     "after its port",
     [](Parsing& p, const std::string&) { p.line.verbose = true; }},
    {0, "trace", "FILE", "appends a trace of the conversation with each device to FILE, as VELKO_TRACE does",
     [](Parsing& p, const std::string& v) { TakeOnce(p, "--trace", p.line.traceFile, v); }},
    {'l', "list-ports", nullptr,
     "every serial port there is, with its USB adapter's identity, and what COM1 to COM11 stand for",
     [](Parsing& p, const std::string&) { p.listPorts = true; }},
    {'h', "help", nullptr, "this text", [](Parsing& p, const std::string&) { p.help = true; }},
    {'V', "version", nullptr, "the tool's version", [](Parsing& p, const std::string&) { p.version = true; }},
    // A worker: one port's update, in a process of its own.
    {0, "worker", "PORT", nullptr, [](Parsing& p, const std::string& v) { TakePort(p, v, p.worker); }},
    {0, "checked-image", "FILE", nullptr, [](Parsing& p, const std::string& v) { p.line.checkedImage = v; }},
    {0, "trace-source", "COUNT", nullptr,
     [](Parsing& p, const std::string& v) { p.line.traceSharers = std::atoi(v.c_str()); }},
};

// The ways the tool is used, for the help and the manual page; "NAME" is
// the program's name.
constexpr const char* kForms[] = {
    "NAME -p PORT [-p PORT ...] [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j] [-q | -v] [--trace FILE] "
    "[--log FILE] [--handshake-rounds N] [--tag KEY=VALUE ...]",
    "NAME --station -p PORT [-p PORT ...] [the options above] [--ask-board-id]",
    "NAME --probe -p PORT [-p PORT ...] [-j] [-q | -v] [--trace FILE] [--handshake-rounds N] [--tag KEY=VALUE ...]",
    "NAME --show-image [-i FILE | -a FILE ...] [--expect-sha256 HEX] [-j]",
    "NAME -l [-j]",
    "NAME -h | -V",
};

const Option* LongOption(std::string_view name) {
    for (const Option& option : kOptions)
        if (name == option.name) return &option;
    return nullptr;
}

const Option* ShortOption(char letter) {
    for (const Option& option : kOptions)
        if (letter != 0 && option.letter == letter) return &option;
    return nullptr;
}

// Edits (a letter added, dropped, changed, or two swapped) from one word to the other.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The option a user most likely meant by `name`: one a slip of the keys
// away, or the one it is the start of; empty when none is.
std::string NearestOption(std::string_view name) {
    std::string nearest;
    size_t best = std::max<size_t>(1, std::min<size_t>(2, name.size() / 3)) + 1;
    for (const Option& option : kOptions) {
        if (option.help == nullptr) continue;
        const std::string_view candidate = option.name;
        const size_t distance = candidate.rfind(name, 0) == 0 && name.size() >= 3 ? 1 : EditDistance(name, candidate);
        if (distance < best) {
            best = distance;
            nearest = "--" + std::string(candidate);
        }
    }
    return nearest;
}

bool Unknown(CommandLine& line, const std::string& typed, std::string_view name) {
    const std::string nearest = NearestOption(name);
    return Fail(line, "unknown option " + typed + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}

// The arguments, one word after the other, as getopt takes them.
class Reader {
public:
    Reader(const std::vector<std::string>& arguments, ToolkitWord isToolkitWord)
        : arguments_(arguments), isToolkitWord_(isToolkitWord) {}

    Parsing Read() {
        for (next_ = 0; next_ < arguments_.size() && parsing_.line.problem.empty();) TakeWord(arguments_[next_++]);
        return parsing_;
    }

private:
    void TakeWord(const std::string& word) {
        CommandLine& line = parsing_.line;
        if (optionsEnded_ || word.size() < 2 || word[0] != '-') {
            const std::string hint = IsPortName(word) ? "; did you mean -p " + word + "?" : "";
            Fail(line, "unexpected argument \"" + word + "\": the tool takes options only" + hint);
        } else if (isToolkitWord_ != nullptr && isToolkitWord_(word)) {
            Fail(line, word + " is an option of the window, which the command line's options do not open");
        } else if (word == "--") {
            optionsEnded_ = true;
        } else if (word.rfind("--", 0) == 0) {
            const size_t equals = word.find('=');
            const std::string typed = word.substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
            const Option* option = LongOption(std::string_view(typed).substr(2));
            if (option == nullptr) Unknown(line, typed, std::string_view(typed).substr(2));
            else Take(*option, typed, equals == std::string::npos ? nullptr : &value);
        } else if (word.size() > 2 && LongOption(std::string_view(word).substr(1)) != nullptr) {
            // "-port" is no bundle of letters anyone means.
            Unknown(line, word, std::string_view(word).substr(1));
        } else {
            TakeLetters(word);
        }
    }

    // Letters bundled ("-lj"), the last one's value attached ("-pCOM5").
    void TakeLetters(const std::string& word) {
        for (size_t at = 1; at < word.size() && parsing_.line.problem.empty(); ++at) {
            const Option* option = ShortOption(word[at]);
            const std::string typed = std::string("-") + word[at];
            if (option == nullptr) {
                Fail(parsing_.line, "unknown option " + typed);
            } else if (option->value != nullptr && at + 1 < word.size()) {
                const std::string attached = word.substr(at + 1);
                Take(*option, typed, &attached);
                return;
            } else {
                Take(*option, typed, nullptr);
            }
        }
    }

    // The option with its value: `attached` to it, or the next argument.
    void Take(const Option& option, const std::string& typed, const std::string* attached) {
        if (option.value == nullptr) {
            if (attached != nullptr) Fail(parsing_.line, typed + " takes no value");
            else option.take(parsing_, {});
            return;
        }
        if (attached == nullptr && next_ < arguments_.size()) attached = &arguments_[next_++];
        if (attached == nullptr || attached->empty()) Fail(parsing_.line, typed + " needs a value");
        else option.take(parsing_, *attached);
    }

    const std::vector<std::string>& arguments_;
    ToolkitWord isToolkitWord_;
    size_t next_ = 0;
    bool optionsEnded_ = false;
    Parsing parsing_;
};

// The options that cannot go together, or that need another.
void CheckTogether(Parsing& parsing) {
    CommandLine& line = parsing.line;
    const bool update = parsing.update, worker = parsing.worker, showImage = parsing.showImage;
    const bool help = parsing.help, version = parsing.version, listPorts = parsing.listPorts;
    const bool imageOptions = !line.imageFile.empty() || !line.appendFiles.empty() || !line.expectSha256.empty() ||
                              showImage || line.station || !line.logFile.empty();
    const bool talkOptions = line.quiet || line.verbose || !line.traceFile.empty();
    const bool deviceOptions = parsing.roundsGiven || line.probe || !line.tags.empty() || line.askBoardId;
    if (help + version + listPorts > 1 || ((help || version) && line.json) ||
        ((help || version || listPorts) && (update || worker || imageOptions || talkOptions || deviceOptions)))
        Fail(line, "--help, --version and --list-ports stand alone (--list-ports with --json)");
    else if (showImage && (update || worker))
        Fail(line, "--show-image touches no device: it takes no --port");
    else if (showImage && (line.station || !line.logFile.empty()))
        Fail(line, "--show-image touches no device: it takes no --station nor --log");
    else if (showImage && talkOptions)
        Fail(line, "--show-image touches no device: it takes no --quiet, --verbose nor --trace");
    else if (showImage && deviceOptions)
        Fail(line, "--show-image touches no device: it takes no --probe, --tag, --ask-board-id nor --handshake-rounds");
    else if (line.probe && (imageOptions || line.askBoardId))
        Fail(line, "--probe writes nothing and keeps no log: it takes no image options, --station, --log nor "
                   "--ask-board-id");
    else if (line.askBoardId && !line.station)
        Fail(line, "--ask-board-id names the boards a station updates: it goes with --station");
    else if (worker && (!line.tags.empty() || line.askBoardId))
        Fail(line, "a worker keeps no record");
    else if (line.quiet && line.verbose)
        Fail(line, "--quiet and --verbose cannot be given together");
    else if (worker && (line.station || !line.logFile.empty()))
        Fail(line, "a worker updates one port and keeps no log");
    else if (line.station && !update)
        Fail(line, "no port given: name the ports of the station with --port");
    else if (!line.checkedImage.empty() && !worker)
        Fail(line, "unknown option --checked-image");
    else if (worker && !line.probe && line.expectSha256.empty())
        Fail(line, "a worker is given the SHA-256 of its image");
    else if (!line.imageFile.empty() && !line.appendFiles.empty())
        Fail(line, "--image and --append cannot be given together");
    else if (worker && (update || line.ports.size() != 1))
        Fail(line, "a worker updates one port");
    else if (!help && !version && !listPorts && !showImage && line.ports.empty())
        Fail(line, "no port given: name the device's port with --port");
}

CommandLine::Action ActionOf(const Parsing& parsing) {
    using Action = CommandLine::Action;
    return parsing.help        ? Action::Help
           : parsing.version   ? Action::Version
           : parsing.listPorts ? Action::ListPorts
           : parsing.showImage ? Action::ShowImage
           : parsing.worker    ? Action::Worker
                               : Action::Update;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, ToolkitWord isToolkitWord) {
    Parsing parsing = Reader(arguments, isToolkitWord).Read();
    if (!parsing.line.problem.empty()) return parsing.line;
    CheckTogether(parsing);
    parsing.line.action = ActionOf(parsing);
    return parsing.line;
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
    std::vector<std::string> arguments{"--worker", port};
    if (update.probe)
        arguments.push_back("--probe");
    else
        arguments.insert(arguments.end(), {"--expect-sha256", update.expectSha256});
    if (update.handshakeRounds != kDefaultHandshakeRounds)
        arguments.insert(arguments.end(), {"--handshake-rounds", std::to_string(update.handshakeRounds)});
    if (!update.checkedImage.empty()) arguments.insert(arguments.end(), {"--checked-image", update.checkedImage});
    if (update.ports.size() > 1) arguments.insert(arguments.end(), {"--trace-source", std::to_string(update.ports.size())});
    if (!update.traceFile.empty()) arguments.insert(arguments.end(), {"--trace", update.traceFile});
    if (update.verbose) arguments.push_back("--verbose");
    return arguments;
}

const char* ProgramName(CommandLineProgram program) {
    return program == CommandLineProgram::ConsoleBesideWindow ? "velko-firmware-cli" : "velko-firmware";
}

std::vector<std::string> UsageForms(CommandLineProgram program) {
    std::vector<std::string> forms;
    for (const std::string form : kForms) forms.push_back(ProgramName(program) + form.substr(4));
    return forms;
}

std::vector<std::string> OptionSpellings() {
    std::vector<std::string> spellings;
    for (const Option& option : kOptions)
        if (option.help != nullptr) spellings.push_back("--" + std::string(option.name));
    return spellings;
}

std::string UsageText(CommandLineProgram program, size_t columns) {
    const bool console = program == CommandLineProgram::ConsoleBesideWindow;
    const std::string name = ProgramName(program);
    const auto paragraph = [&](const std::string& text) { return Wrapped(text, columns, 0); };
    std::string text;
    const std::vector<std::string> forms = UsageForms(program);
    for (size_t i = 0; i < forms.size(); ++i)
        text += Wrapped((i == 0 ? "Usage: " : "       ") + forms[i], columns, 8 + name.size());
    text += paragraph(console ? "The window is velko-firmware.exe; this program updates from the console."
                              : "Without options the tool opens its window.");
    text += "\n";
    text += paragraph("Updates the firmware of the devices on the given ports, each in a process of its own, all at "
                      "once, with the built-in image.");
    text += "\n";
    // The option, then its help beside it where the width leaves room, or
    // below it.
    constexpr size_t kHelpColumn = 22;
    const bool beside = columns >= 60;
    for (const Option& option : kOptions) {
        if (option.help == nullptr) continue;
        std::string label = "  ";
        if (option.letter != 0) label += std::string("-") + option.letter + ", ";
        label += std::string("--") + option.name;
        if (option.value != nullptr) label += std::string(" ") + option.value;
        if (beside && label.size() < kHelpColumn)
            text += Wrapped(Padded(label, kHelpColumn) + option.help, columns, kHelpColumn);
        else
            text += Wrapped(label, columns, 4) + Wrapped(std::string(8, ' ') + option.help, columns, 8);
    }
    text += paragraph(
        "A long option takes its value after = as well (--port=PORT); a short one takes it attached as well (-pCOM5), "
        "and short options without values go together (-lj). -- ends the options.");
    const char* const paragraphs[] = {
        "An image file must be whole before any device is touched, and the device must hold it as it says: every "
        "line a record up to an end record (types 00, 01 and 04, no segment or start addresses), no record cut "
        "short, nothing but blank lines after the end record, no address given twice (in a file, or by a file and "
        "the built-in image), nothing but 0xFF below 0x0200 and no block of 8 begun there that runs past it, no "
        "program memory from 0x2000 up to 0x1FFFFF (never erased), and something for program memory from 0x0200 to "
        "0x1FFF. Record checksums are not checked: this device's firmware files are patched after their checksums "
        "are made. The image is named instead by the SHA-256 of the write requests an update sends; --show-image "
        "tells it, so that a line can pin the release it flashes with --expect-sha256.",
        "A record holds the start and end (UTC), the tool's version, the image, its size and SHA-256, the port, its "
        "device, the USB adapter's identity and serial number where it has them, the bootloader's version reply in "
        "hex, the result, the failing step and why, the blocks and bytes written, the attempts sent again, the "
        "seconds taken, the board's id (--ask-board-id) and the tags (--tag).",
        "Progress goes to standard error. A Ctrl+C lets the updates whose erase has begun run to their end and "
        "stops the others, their devices not touched; a second one abandons them.",
        "Exit status: 0 when every device was updated (with --probe, when every bootloader answered), 1 when a port could not be opened, an update failed or a "
        "record could not be written, 2 for a usage error or an image refused, 3 when what the tool printed could "
        "not all be written (standard output or standard error closed, full or no longer read), 130 when a second "
        "Ctrl+C abandoned the updates under way.",
#ifndef _WIN32
        "VELKO_COM_DIR=DIR makes COMn the entry DIR/COMn, a link to the device; VELKO_TRACE=FILE appends a trace of "
        "the conversation with the device to FILE.",
#endif
    };
    for (const char* const words : paragraphs) {
        text += "\n";
        text += paragraph(words);
    }
    return text;
}

// The command line's options and the image it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options/ChosenImage.h"
#include "cli/options/CommandLine.h"
#include "cli/text/TerminalText.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "image/ImageTransfer.h"
#include "platform/HandOverFile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using Arguments = std::vector<std::string>;

// Tier of CommandLine: unit
TEST(CommandLine, OptionsAskForAnUpdateOrAList) {
    const CommandLine two = ParseCommandLine({"--port", "COM5", "--port=COM6", "--append", "a.hex", "--json"});
    EXPECT_EQ(two.problem, "");
    EXPECT_EQ(two.action, CommandLine::Action::Update);
    EXPECT_EQ(two.ports, (Arguments{"COM5", "COM6"}));
    EXPECT_EQ(two.appendFiles, Arguments{"a.hex"});
    EXPECT_TRUE(two.json);
    EXPECT_EQ(ParseCommandLine({"--list-ports"}).action, CommandLine::Action::ListPorts);
    EXPECT_TRUE(ParseCommandLine({"--list-ports", "--json"}).json);
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandLine::Action::Version);

    // A worker gets what its device needs: the checked image, never the
    // user's files, with the SHA-256 it must have; its port in its trace
    // lines when there are several.
    CommandLine checked = two;
    checked.checkedImage = "/tmp/velko-firmware-x/image";
    checked.expectSha256 = std::string(64, 'a');
    EXPECT_EQ(WorkerArguments(checked, "COM6"), (Arguments{"--worker", "COM6", "--expect-sha256", checked.expectSha256,
                                                           "--checked-image", checked.checkedImage, "--trace-source", "2"}));
    const CommandLine worker = ParseCommandLine(WorkerArguments(checked, "COM6"));
    EXPECT_EQ(worker.problem, "");
    EXPECT_EQ(worker.action, CommandLine::Action::Worker);
    EXPECT_EQ(worker.ports, Arguments{"COM6"});
    EXPECT_EQ(worker.checkedImage, checked.checkedImage);
    EXPECT_EQ(worker.expectSha256, checked.expectSha256);
    EXPECT_EQ(worker.traceSharers, 2);

    const CommandLine show = ParseCommandLine(
        {"--show-image", "--image", "a.hex", "--expect-sha256", std::string(32, 'A') + std::string(32, '0')});
    EXPECT_EQ(show.problem, "");
    EXPECT_EQ(show.action, CommandLine::Action::ShowImage);
    EXPECT_EQ(show.expectSha256, std::string(32, 'a') + std::string(32, '0'));
}

// The short forms mean what the long ones do, a value in the next argument.
TEST(CommandLine, ShortFormsAreTheLongOptions) {
    const CommandLine line = ParseCommandLine({"-p", "COM5", "-p", "com6", "-a", "a.hex", "-a", "b.hex", "-j"});
    EXPECT_EQ(line.problem, "");
    EXPECT_EQ(line.ports, (Arguments{"COM5", "com6"}));
    EXPECT_EQ(line.appendFiles, (Arguments{"a.hex", "b.hex"}));
    EXPECT_TRUE(line.json);
    EXPECT_EQ(ParseCommandLine({"-p", "COM5", "-i", "a.hex"}).imageFile, "a.hex");
    EXPECT_EQ(ParseCommandLine({"-l", "-j"}).action, CommandLine::Action::ListPorts);
    EXPECT_EQ(ParseCommandLine({"-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"-V"}).action, CommandLine::Action::Version);
}

// The options the help's synopsis names ("-p", "--station", ...).
std::vector<std::string> SynopsisOptions(CommandLineProgram program) {
    std::vector<std::string> options;
    for (const std::string& form : UsageForms(program)) {
        std::istringstream words(form);
        for (std::string word; words >> word;) {
            const size_t start = word.find_first_not_of('[');
            const std::string option = word.substr(start, word.find(']') - start);
            if (option.size() > 1 && option[0] == '-') options.push_back(option);
        }
    }
    return options;
}

// The spellings getopt takes, and what each means; those it refuses, and why.
TEST(CommandLine, OptionsAreSpelledAsGetoptTakesThem) {
#ifdef _WIN32
    const std::string path = "\\\\.\\COM23";
#else
    const std::string path = "/dev/ttyUSB0";
#endif
    struct Accepted {
        Arguments arguments;
        CommandLine::Action action;
        Arguments ports;
        std::string imageFile;
        bool json, quiet, verbose;
        std::string traceFile;
    };
    using A = CommandLine::Action;
    const Accepted accepted[] = {
        {{"-lj"}, A::ListPorts, {}, "", true, false, false, ""},
        {{"-pCOM1"}, A::Update, {"COM1"}, "", false, false, false, ""},
        {{"-p" + path}, A::Update, {path}, "", false, false, false, ""},
        {{"-ia.hex", "-pCOM1"}, A::Update, {"COM1"}, "a.hex", false, false, false, ""},
        // Letters without values together, the last one's value attached or next.
        {{"-jqpCOM1"}, A::Update, {"COM1"}, "", true, true, false, ""},
        {{"-jvp", "COM1", "--trace=t.log"}, A::Update, {"COM1"}, "", true, false, true, "t.log"},
        {{"--port=COM1", "--trace", "t.log", "--quiet"}, A::Update, {"COM1"}, "", false, true, false, "t.log"},
        // A value is the next argument, whatever it looks like.
        {{"-i", "-j.hex", "-p", "COM1"}, A::Update, {"COM1"}, "-j.hex", false, false, false, ""},
        {{"-p", "COM1", "--"}, A::Update, {"COM1"}, "", false, false, false, ""},
        {{"--", }, A::Update, {}, "", false, false, false, ""},
    };
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine line = ParseCommandLine(c.arguments);
        if (c.ports.empty() && c.action == A::Update) {
            EXPECT_EQ(line.problem, "no port given: name the device's port with --port");
            continue;
        }
        EXPECT_EQ(line.problem, "");
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.ports, c.ports);
        EXPECT_EQ(line.imageFile, c.imageFile);
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.verbose, c.verbose);
        EXPECT_EQ(line.traceFile, c.traceFile);
    }

    struct Refused {
        Arguments arguments;
        std::string problem;
    };
    const std::string notAPort = std::string("\" is no port; name ") + PortNameForms() + "; --list-ports lists them";
    const std::string standAlone = "--help, --version and --list-ports stand alone (--list-ports with --json)";
    const Refused refused[] = {
        {{"--prot", "COM1"}, "unknown option --prot; did you mean --port?"},
        {{"--jsno"}, "unknown option --jsno; did you mean --json?"},
        {{"--list"}, "unknown option --list; did you mean --list-ports?"},
        {{"--expect-sha265=00"}, "unknown option --expect-sha265; did you mean --expect-sha256?"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--worker-x"}, "unknown option --worker-x"},  // the tool's own options are never offered
        {{"-port", "COM1"}, "unknown option -port; did you mean --port?"},
        {{"-x"}, "unknown option -x"},
        {{"-ljx"}, "unknown option -x"},
        {{"-pj"}, "\"j" + notAPort},
        // Without the window's words known, as getopt would: -p latform.
        {{"-platform", "offscreen", "-p", "COM1"}, "\"latform" + notAPort},
        {{"-hV"}, standAlone},
        {{"-l", "-v"}, standAlone},
        {{"-pCOM1", "-q", "-v"}, "--quiet and --verbose cannot be given together"},
        {{"--show-image", "--trace", "t.log"}, "--show-image touches no device: it takes no --quiet, --verbose nor --trace"},
        {{"-pCOM1", "--trace"}, "--trace needs a value"},
        {{"-pCOM1", "--trace", "a", "--trace", "b"}, "--trace is given twice"},
        {{"-pCOM1", "--quiet=yes"}, "--quiet takes no value"},
        {{"-p", "COM1", "--", "-j"}, "unexpected argument \"-j\": the tool takes options only"},
        {{"COM1"}, "unexpected argument \"COM1\": the tool takes options only; did you mean -p COM1?"},
        {{"-"}, "unexpected argument \"-\": the tool takes options only"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(ParseCommandLine(c.arguments).problem, c.problem);
    }
}

// A word that is exactly one of the window toolkit's options stays the
// window's; any other is the command line's.
TEST(CommandLine, TheWindowsOwnWordsAreNeverTakenForLetters) {
    const ToolkitWord toolkit = [](const std::string& word) {
        return word == "-platform" || word == "-visual" || word == "--style=fusion";
    };
    EXPECT_EQ(ParseCommandLine({"-p", "COM1", "-platform", "offscreen"}, toolkit).problem,
              "-platform is an option of the window, which the command line's options do not open");
    EXPECT_EQ(ParseCommandLine({"-visual", "x", "-pCOM1"}, toolkit).problem,
              "-visual is an option of the window, which the command line's options do not open");
    EXPECT_EQ(ParseCommandLine({"--style=fusion", "-pCOM1"}, toolkit).problem,
              "--style=fusion is an option of the window, which the command line's options do not open");
    // Values are values, and words that merely begin like the toolkit's are letters.
    EXPECT_EQ(ParseCommandLine({"-i", "-platform", "-pCOM1"}, toolkit).imageFile, "-platform");
    EXPECT_EQ(ParseCommandLine({"-pla"}, toolkit).problem, "\"la\" is no port; name " + std::string(PortNameForms()) +
                                                               "; --list-ports lists them");
}

// Every line of the help within the width, and every option in it, in the
// synopsis too.
TEST(CommandLine, TheHelpFitsItsWidthAndNamesEveryOption) {
    for (const CommandLineProgram program :
         {CommandLineProgram::WindowWithoutOptions, CommandLineProgram::ConsoleBesideWindow}) {
        for (const size_t columns : {40u, 80u}) {
            SCOPED_TRACE(columns);
            const std::string help = UsageText(program, columns);
            std::istringstream lines(help);
            size_t count = 0;
            for (std::string line; std::getline(lines, line); ++count) {
                EXPECT_LE(line.size(), columns) << line;
                EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
            }
            EXPECT_GT(count, 40u);
            for (const std::string& option : OptionSpellings()) EXPECT_NE(help.find(option), std::string::npos) << option;
        }
        // The synopsis names each option, in its short form where it has one.
        const std::vector<std::string> synopsis = SynopsisOptions(program);
        for (const std::string& option : OptionSpellings()) {
            const std::string help = UsageText(program);
            const size_t at = help.find(", " + option);
            const std::string spelling = at != std::string::npos && at >= 2 ? help.substr(at - 2, 2) : option;
            EXPECT_NE(std::find(synopsis.begin(), synopsis.end(), spelling), synopsis.end()) << spelling;
        }
    }
    // At 80 columns the options' help stands beside them.
    EXPECT_NE(UsageText(CommandLineProgram::WindowWithoutOptions).find("\n  -l, --list-ports    every serial port"),
              std::string::npos);
}

TEST(CommandLine, WrappedLinesBreakAtSpacesAndCutWhatIsTooLong) {
    EXPECT_EQ(Wrapped("one two three", 9), "one two\n  three\n");
    EXPECT_EQ(Wrapped("  -j    keeps columns", 40, 8), "  -j    keeps columns\n");
    EXPECT_EQ(Wrapped("a 0123456789abcdef", 8, 2), "a\n  012345\n  6789ab\n  cdef\n");
    EXPECT_EQ(Wrapped("", 8), "\n");
    // Letters of any script are one column each.
    EXPECT_EQ(Wrapped("\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9\n  \xC3\xA9t\xC3\xA9\n");
}

#ifndef _WIN32
// What users read of the options in the manual page and the README agrees
// with the help: every option there, and the manual page's synopsis naming
// each as the help's does.
TEST(CommandLine, TheManualPageAndTheReadmeNameEveryOption) {
    const auto text = [](const char* name) {
        std::ifstream file(std::string(VELKO_SOURCE_DIR) + "/" + name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string manual = text("packaging/velko-firmware.1");
    const std::string readme = text("README.md");
    ASSERT_FALSE(manual.empty());
    const auto between = [](const std::string& all, const std::string& from, const std::string& to) {
        const size_t start = all.find(from);
        return start == std::string::npos ? std::string() : all.substr(start, all.find(to, start) - start);
    };
    // Roff writes each dash of an option as \-.
    const auto roff = [](const std::string& option) {
        std::string escaped;
        for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        return escaped;
    };
    // The option itself, not the start of a longer one.
    const auto names = [](const std::string& all, const std::string& option) {
        for (size_t at = all.find(option); at != std::string::npos; at = all.find(option, at + 1)) {
            const char next = at + option.size() < all.size() ? all[at + option.size()] : ' ';
            if (!std::isalnum(static_cast<unsigned char>(next)) && next != '\\') return true;
        }
        return false;
    };
    const std::string synopsis = between(manual, ".SH SYNOPSIS", ".SH DESCRIPTION");
    const std::string options = between(manual, ".SH OPTIONS", ".SH STATION");
    const std::string withoutWindow = between(readme, "## Updates without the window", "## Troubleshooting");
    for (const std::string& form : UsageForms(CommandLineProgram::WindowWithoutOptions))
        EXPECT_NE(withoutWindow.find(form + "\n"), std::string::npos) << "the README lacks " << form;
    for (const std::string& option : SynopsisOptions(CommandLineProgram::WindowWithoutOptions))
        EXPECT_TRUE(names(synopsis, roff(option))) << "the manual page's synopsis lacks " << option;
    for (const std::string& option : OptionSpellings()) {
        EXPECT_TRUE(names(options, roff(option))) << "the manual page lacks " << option;
        EXPECT_NE(withoutWindow.find(option), std::string::npos) << "the README lacks " << option;
    }
}
#endif

TEST(CommandLine, PortsAreNamedAsTheSystemNamesThem) {
#ifdef _WIN32
    const Arguments ports{"COM1", "com12", "COM256", "\\\\.\\COM23", "usb:0403:6001", "USB:0403:6001:A50285BI"};
    const Arguments noPorts{"COM257", "COM0", "COM012", "/dev/ttyUSB0", "usb:0403", "usb:04030:6001", "usb:0403:6001:"};
#else
    const Arguments ports{
        "COM1",         "com11",         "/dev/ttyUSB7",       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
        "./ports/COM1", "usb:0403:6001", "usb:2341:43:7533131"};
    const Arguments noPorts{"COM12", "COM0", "ttyUSB0", "usb:0403", "usb:xyz:6001", "usb:0403:6001:", "/dev/tty\n0"};
#endif
    for (const std::string& port : ports) EXPECT_EQ(ParseCommandLine({"--port", port}).problem, "") << port;
    for (const std::string& port : noPorts)
        EXPECT_NE(ParseCommandLine({"--port", port}).problem.find("\" is no port; name COM1 to COM"), std::string::npos)
            << port;
}

// usb:VID:PID stands for every port of such an adapter, each once, in the
// place it was given; one that names no adapter there says so.
TEST(CommandLine, AUsbIdentityStandsForEveryPortOfSuchAnAdapter) {
#ifdef _WIN32
    const Arguments devices{"COM5", "COM23", "COM9"};
#else
    const Arguments devices{"/dev/ttyUSB0", "/dev/ttyUSB4", "/dev/ttyACM0"};
#endif
    std::vector<SerialPortInfo> present(3);
    present[0] = {devices[0], "", "", "", "FT232R USB UART", "0403", "6001", "A1", "", ""};
    present[1] = {devices[1], "", "", "", "FT232R USB UART", "0403", "6001", "A2", "", ""};
    present[2] = {devices[2], "", "", "", "Arduino Uno", "2341", "0043", "75", "", ""};
    CommandLine update =
        ParseCommandLine({"-p", devices[1], "-p", "usb:0403:6001", "-p", "COM2", "-p", "usb:2341:0043:75"});
    ASSERT_EQ(update.problem, "");
    std::string problem;
    EXPECT_TRUE(SelectUsbPorts(update, present, problem));
    EXPECT_EQ(update.ports, (Arguments{devices[1], devices[0], "COM2", devices[2]}));

    update = ParseCommandLine({"-p", "COM2", "-p", "usb:2341:0043:76"});
    EXPECT_FALSE(SelectUsbPorts(update, present, problem));
    EXPECT_EQ(problem, "no USB adapter usb:2341:0043:76 is plugged in (see --list-ports)");
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongInOneLine) {
    const std::string kShowImageAlone =
        "--show-image touches no device: it takes no --probe, --tag, --ask-board-id nor --handshake-rounds";
    const std::string kProbeAlone =
        "--probe writes nothing and keeps no log: it takes no image options, --station, --log nor --ask-board-id";
    struct Case {
        Arguments arguments;
        std::string problem;
    };
    const Case cases[] = {
        {{"--json"}, "no port given: name the device's port with --port"},
        {{"--port"}, "--port needs a value"},
        {{"--port="}, "--port needs a value"},
        {{"-p"}, "-p needs a value"},
        {{"--port", "COM5", "--port", "COM5"}, "COM5 is given twice"},
        {{"--port", "COM5", "-p", "com5"}, "com5 is given twice"},
        {{"--port", "COM5", "--image", "a.hex", "--append", "b.hex"}, "--image and --append cannot be given together"},
        {{"--port", "COM5", "--image", "a.hex", "--image", "b.hex"}, "--image is given twice"},
        {{"--list-ports", "--port", "COM5"},
         "--help, --version and --list-ports stand alone (--list-ports with --json)"},
        {{"--help", "--json"}, "--help, --version and --list-ports stand alone (--list-ports with --json)"},
        {{"--json=yes", "--port", "COM5"}, "--json takes no value"},
        {{"--port", "COM\n5"},
         std::string("\"COM\\x0A5\" is no port; name ") + PortNameForms() + "; --list-ports lists them"},
        {{"--bo\ngus"}, "unknown option --bo\\x0Agus"},
        {{"--port", "COM5", "--expect-sha256", "abc"},
         "--expect-sha256 takes the 64 hex digits of a SHA-256, not \"abc\""},
        {{"--port", "COM5", "--expect-sha256", std::string(63, '0') + "g"},
         "--expect-sha256 takes the 64 hex digits of a SHA-256, not \"000000000000000000000000000000000000000000000"
         "000000000000000000g\""},
        {{"--show-image", "--port", "COM5"}, "--show-image touches no device: it takes no --port"},
        {{"--show-image", "--list-ports"}, "--help, --version and --list-ports stand alone (--list-ports with --json)"},
        {{"--worker", "COM5"}, "a worker is given the SHA-256 of its image"},
        {{"--port", "COM5", "--checked-image", "x"}, "unknown option --checked-image"},
        {{"--station"}, "no port given: name the ports of the station with --port"},
        {{"--station", "--list-ports"}, "--help, --version and --list-ports stand alone (--list-ports with --json)"},
        {{"--show-image", "--log", "a.log"}, "--show-image touches no device: it takes no --station nor --log"},
        {{"--show-image", "--handshake-rounds", "3"}, kShowImageAlone},
        {{"-p", "COM5", "--log", "a.log", "--log", "b.log"}, "--log is given twice"},
        {{"--list-ports", "--tag", "lot=1"}, "--help, --version and --list-ports stand alone (--list-ports with --json)"},
        {{"-p", "COM5", "--handshake-rounds", "5", "--handshake-rounds", "6"}, "--handshake-rounds is given twice"},
        {{"--probe"}, "no port given: name the device's port with --port"},
        {{"--probe", "-p", "COM5", "--log", "a.log"}, kProbeAlone},
        {{"--probe", "-p", "COM5", "--station"}, kProbeAlone},
        {{"--probe", "-p", "COM5", "-i", "a.hex"}, kProbeAlone},
        {{"-p", "COM5", "--ask-board-id"}, "--ask-board-id names the boards a station updates: it goes with --station"},
        {{"-p", "COM5", "--tag", "lot=1", "--tag", "lot=2"}, "--tag lot is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(ParseCommandLine(c.arguments).problem, c.problem);
    }
}

// The rounds a fixture may choose, and the fields it adds to its records;
// a probe's workers get the rounds and nothing of an image.
TEST(CommandLine, HandshakeRoundsTagsAndTheProbe) {
    const struct {
        std::string rounds;
        int taken;  // 0: refused
    } roundCases[] = {{"1", 1}, {"20", 20}, {"100", 100}, {"020", 20}, {"0", 0},     {"101", 0},
                      {"-1", 0}, {"+5", 0},  {"5x", 0},    {"", 0},     {"0020", 0}, {"99999999999", 0}};
    for (const auto& c : roundCases) {
        SCOPED_TRACE(c.rounds);
        const CommandLine line = ParseCommandLine({"-p", "COM5", "--handshake-rounds", c.rounds});
        if (c.taken == 0) {
            EXPECT_EQ(line.problem, c.rounds.empty() ? "--handshake-rounds needs a value"
                                                     : "--handshake-rounds takes a number from 1 to 100, not \"" +
                                                           c.rounds + "\"");
        } else {
            EXPECT_EQ(line.problem, "");
            EXPECT_EQ(line.handshakeRounds, c.taken);
        }
    }
    EXPECT_EQ(ParseCommandLine({"-p", "COM5"}).handshakeRounds, 20);

    // A key is a plain word; a value is anything, '=' and quotes included.
    const CommandLine tagged = ParseCommandLine(
        {"-p", "COM5", "--tag", "lot=4=2", "--tag=operator=Ann \"x\"\n", "--tag", "work-order.2_b=", "--station",
         "--ask-board-id"});
    EXPECT_EQ(tagged.problem, "");
    EXPECT_EQ(tagged.tags, (std::vector<std::pair<std::string, std::string>>{
                               {"lot", "4=2"}, {"operator", "Ann \"x\"\n"}, {"work-order.2_b", ""}}));
    EXPECT_TRUE(tagged.askBoardId);
    for (const std::string& bad : Arguments{"lot", "=x", "1lot=x", "lo t=x", "lot\"=x", "l\xc3\xa9=x", std::string(33, 'a') + "=x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ParseCommandLine({"-p", "COM5", "--tag", bad}).problem.rfind("--tag takes KEY=VALUE, KEY a letter", 0),
                  0u);
    }
    EXPECT_EQ(ParseCommandLine({"-p", "COM5", "--tag", std::string(32, 'a') + "=x"}).problem, "");

    CommandLine probe = ParseCommandLine({"--probe", "-p", "COM5", "-p", "COM6", "--handshake-rounds", "3", "-j"});
    EXPECT_EQ(probe.problem, "");
    EXPECT_TRUE(probe.probe);
    EXPECT_EQ(WorkerArguments(probe, "COM6"),
              (Arguments{"--worker", "COM6", "--probe", "--handshake-rounds", "3", "--trace-source", "2"}));
    const CommandLine worker = ParseCommandLine(WorkerArguments(probe, "COM6"));
    EXPECT_EQ(worker.problem, "");
    EXPECT_EQ(worker.action, CommandLine::Action::Worker);
    EXPECT_TRUE(worker.probe);
    EXPECT_EQ(worker.handshakeRounds, 3);
}

TEST(CommandLine, AnImageFileThatCannotBeUsedIsNamedInOneLine) {
    // A newline in the file's name stays inside the line, written out.
    for (const char* option : {"--image", "--append"}) {
        SCOPED_TRACE(option);
        const CommandLine options = ParseCommandLine({"--port", "COM5", option, "velko-no\nsuch.hex"});
        ASSERT_EQ(options.problem, "");
        ChosenImage image;
        std::string problem;
        EXPECT_FALSE(LoadChosenImage(options, image, problem));
        EXPECT_EQ(problem.rfind("cannot use velko-no\\x0Asuch.hex as an image: ", 0), 0u) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, AnAddressGivenTwiceIsNamedWhereverItWasFirstGiven) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("velko-chosen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    // Each behind the built-in image, past its ID locations where it has nothing.
    const std::string upper = ":020000040020DA\n";
    const std::string first = write("first.hex", upper + ":0400080001020304EA\n:00000001FF\n");
    const std::string second = write("second.hex", upper + ":02000A000909E2\n:00000001FF\n");
    const std::string itself = write("itself.hex", upper + ":0400080001020304EA\n:02000A000909E2\n:00000001FF\n");
    const struct {
        Arguments files;
        std::string problem;
    } cases[] = {
        {{"--append", first, "--append", second},
         "cannot use " + second + " as an image: line 2 gives address 0x20000A again, after line 2 of " + first +
             ": flash would keep the AND of both values, so the device would hold neither"},
        {{"--append", itself},
         "cannot use " + itself +
             " as an image: line 3 gives address 0x20000A again, after line 2: flash would "
             "keep the AND of both values, so the device would hold neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files));
        Arguments arguments{"--port", "COM5"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        ChosenImage image;
        std::string problem;
        EXPECT_FALSE(LoadChosenImage(ParseCommandLine(arguments), image, problem));
        EXPECT_EQ(problem, c.problem);
    }
    ChosenImage image;
    std::string problem;
    EXPECT_TRUE(LoadChosenImage(ParseCommandLine({"--port", "COM5", "--append", first}), image, problem)) << problem;
    EXPECT_EQ(image.source, "built-in + " + first);
    EXPECT_EQ(image.sent.blocks, 976);
    std::filesystem::remove_all(folder);
}

TEST(CommandLine, AWorkerTakesOnlyTheImageThatWasChecked) {
    ChosenImage image;
    std::string problem;
    ASSERT_TRUE(LoadChosenImage(ParseCommandLine({"--port", "COM5"}), image, problem)) << problem;
    EXPECT_EQ(image.source, "built-in");
    EXPECT_EQ(image.sent.blocks, 975);
    const int32_t entries = ImageCount;
    std::string folder;
    {
        HandOverFile handedOver;
        ASSERT_TRUE(handedOver.Create(EncodeImageTable(), problem)) << problem;
        const std::filesystem::path path = handedOver.Path();
        folder = path.parent_path().string();
#ifndef _WIN32
        // Closed to other users: what a device is given is the user's own.
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
        CommandLine worker = ParseCommandLine(
            {"--worker", "COM5", "--expect-sha256", image.sent.sha256, "--checked-image", handedOver.Path()});
        ASSERT_EQ(worker.problem, "");
        ClearImage();
        EXPECT_TRUE(LoadHandedOverImage(worker, problem)) << problem;
        EXPECT_EQ(ImageCount, entries);

        // One byte changed since it was checked, or the text damaged: the
        // worker refuses before its port is touched, with an empty table.
        std::string text = EncodeImageTable();
        const size_t digit = text.find("\n00000400 ") + 12;
        text[digit] = text[digit] == '0' ? '1' : '0';
        std::ofstream(handedOver.Path(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(LoadHandedOverImage(worker, problem));
        EXPECT_EQ(problem.rfind("the image handed over is not the one checked (SHA-256 ", 0), 0u) << problem;
        EXPECT_EQ(ImageCount, 0);
        std::ofstream(handedOver.Path(), std::ios::binary | std::ios::trunc) << text.substr(0, 100);
        EXPECT_FALSE(LoadHandedOverImage(worker, problem));
        EXPECT_EQ(problem, "the checked image was handed over damaged");

        // Without a file the worker's image is the built-in one, checked too.
        worker.checkedImage.clear();
        EXPECT_TRUE(LoadHandedOverImage(worker, problem)) << problem;
        worker.expectSha256 = std::string(64, '0');
        EXPECT_FALSE(LoadHandedOverImage(worker, problem));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace

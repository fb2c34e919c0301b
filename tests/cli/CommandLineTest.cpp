// The command line's options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ChosenImage.h"
#include "cli/CommandLine.h"
#include "image/HexReader.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, OptionsAskForAnUpdateOrAList) {
    const CommandLine two = ParseCommandLine({"--port", "COM5", "--port=COM6", "--append", "a.hex", "--json"});
    EXPECT_EQ(two.problem, "");
    EXPECT_EQ(two.action, CommandLine::Action::Update);
    EXPECT_EQ(two.ports, (Arguments{"COM5", "COM6"}));
    EXPECT_EQ(two.appendFiles, Arguments{"a.hex"});
    EXPECT_TRUE(two.json);
    EXPECT_EQ(ParseCommandLine({"--list-ports"}).action, CommandLine::Action::ListPorts);
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandLine::Action::Version);

    // A worker gets what its device needs, and its port in its trace lines
    // when there are several.
    EXPECT_EQ(WorkerArguments(two, "COM6"), (Arguments{"--worker", "COM6", "--append", "a.hex", "--trace-source"}));
    const CommandLine worker = ParseCommandLine(WorkerArguments(two, "COM6"));
    EXPECT_EQ(worker.action, CommandLine::Action::Worker);
    EXPECT_EQ(worker.ports, Arguments{"COM6"});
    EXPECT_TRUE(worker.traceSource);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        Arguments arguments;
        const char* problem;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--json"}, "no port given: name the device's port with --port"},
        {{"--port"}, "--port needs a value"},
        {{"--port="}, "--port needs a value"},
        {{"--port", "COM12"}, "\"COM12\" is no port; the ports are COM1 to COM11"},
        {{"--port", "/dev/ttyUSB0"}, "\"/dev/ttyUSB0\" is no port; the ports are COM1 to COM11"},
        {{"--port", "COM5", "--port", "COM5"}, "COM5 is given twice"},
        {{"--port", "COM5", "--image", "a.hex", "--append", "b.hex"}, "--image and --append cannot be given together"},
        {{"--port", "COM5", "--image", "a.hex", "--image", "b.hex"}, "--image is given twice"},
        {{"--list-ports", "--port", "COM5"}, "--help, --version and --list-ports stand alone"},
        {{"--json=yes", "--port", "COM5"}, "--json takes no value"},
        {{"COM5"}, "unknown option \"COM5\""},
        {{"--port", "COM\n5"}, "\"COM\\x0A5\" is no port; the ports are COM1 to COM11"},
        {{"--bo\ngus"}, "unknown option \"--bo\\x0Agus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(ParseCommandLine(c.arguments).problem, c.problem);
    }
}

TEST(CommandLine, AnImageFileThatCannotBeUsedIsNamedInOneLine) {
    // A newline in the file's name stays inside the line, written out.
    for (const char* option : {"--image", "--append"}) {
        SCOPED_TRACE(option);
        const CommandLine options = ParseCommandLine({"--port", "COM5", option, "velko-no\nsuch.hex"});
        ASSERT_EQ(options.problem, "");
        std::string problem;
        EXPECT_FALSE(LoadChosenImage(options, problem));
        EXPECT_EQ(problem, "cannot use velko-no\\x0Asuch.hex as an image: " + LastLoadFailure());
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, TheWindowTakesNoOptionsOrItsToolkitsOwn) {
    EXPECT_FALSE(WantsCommandLine({}));
    EXPECT_FALSE(WantsCommandLine({"-platform", "xcb"}));
    EXPECT_FALSE(WantsCommandLine({"-style", "fusion"}));
    EXPECT_TRUE(WantsCommandLine({"--port", "COM5"}));
    EXPECT_TRUE(WantsCommandLine({"COM5"}));
    EXPECT_TRUE(WantsCommandLine({"-"}));
}

}  // namespace

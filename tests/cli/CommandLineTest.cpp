// The command line's options, and how the workers' lines are taken and
// summed up.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/ChosenImage.h"
#include "cli/CommandLine.h"
#include "cli/Progress.h"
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
    EXPECT_EQ(WorkerArguments(two, "COM6"),
              (Arguments{"--worker", "COM6", "--append", "a.hex", "--trace-source", "2"}));
    const CommandLine worker = ParseCommandLine(WorkerArguments(two, "COM6"));
    EXPECT_EQ(worker.action, CommandLine::Action::Worker);
    EXPECT_EQ(worker.ports, Arguments{"COM6"});
    EXPECT_EQ(worker.traceSharers, 2);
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

// What was written to a temporary file, which is closed.
std::string Written(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[512];
    for (size_t length; (length = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, length);
    std::fclose(file);
    return text;
}

TEST(Progress, WorkerLinesMakeTheDevicesStateAndItsSummary) {
    DeviceProgress device;
    device.port = "COM5";
    for (const char* line :
         {"device /dev/tty USB0", "step program", "progress 1200 2238", "result failed program 12.3 100 800"})
        EXPECT_TRUE(TakeWorkerLine(device, line)) << line;
    EXPECT_FALSE(TakeWorkerLine(device, "velko-firmware: a line of its standard error"));
    EXPECT_EQ(device.device, "/dev/tty USB0");
    EXPECT_EQ(device.done, 1200);
    EXPECT_EQ(device.total, 2238);
    EXPECT_TRUE(device.ended);
    EXPECT_FALSE(device.updated);
    EXPECT_EQ(device.failedStep, "program");
    EXPECT_EQ(device.blocks, 100);

    // JSON with the reason's quotes, backslash and control character escaped.
    device.reason = "in use by \"minicom\"\\\t";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Summarise(out, {device}, true);
    EXPECT_EQ(Written(out),
              "{\"port\":\"COM5\",\"device\":\"/dev/tty USB0\",\"result\":\"failed\",\"step\":\"program\","
              "\"reason\":\"in use by \\\"minicom\\\"\\\\\\u0009\",\"seconds\":12.3,\"blocks\":100,\"bytes\":800}\n");
}

// Lines that come together, as a busy machine hands them over, are told
// each on its own: a step as short as the finish is not lost behind the
// result that follows it at once.
TEST(Progress, EveryStepIsToldHoweverTheLinesCame) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ProgressView view(out, false);
    std::vector<DeviceProgress> devices(2);
    devices[0].port = "COM1";
    devices[1].port = "COM2";
    for (const auto& [device, line] :
         std::vector<std::pair<size_t, std::string>>{{0, "step handshake"},
                                                     {1, "step handshake"},
                                                     {0, "step erase"},
                                                     {0, "progress 1 10"},
                                                     {0, "step program"},
                                                     {0, "step eeprom"},
                                                     {1, "velko-firmware: a line of its standard error"},
                                                     {0, "step finish"},
                                                     {0, "result updated - 1.2 975 7800"}})
        view.Take(devices, device, line);
    EXPECT_EQ(Written(out),
              "COM1: handshake\nCOM2: handshake\nCOM1: erase\nCOM1: program\nCOM1: eeprom\n"
              "velko-firmware: a line of its standard error\nCOM1: finish\nCOM1: updated\n");
}

}  // namespace

// The devices' progress on a terminal and elsewhere, the block of lines it
// redraws in place, the closing summary, and text as JSON.

#include <gtest/gtest.h>

#include <sstream>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/report/WorkerReport.h"
#include "cli/text/JsonText.h"
#include "cli/view/ProgressLine.h"
#include "cli/view/ProgressView.h"
#include "cli/view/RedrawnLines.h"
#include "cli/view/Summary.h"
#include "platform/PrintableText.h"

namespace {

// What was written to a temporary file, which is closed.
std::string Written(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[512];
    for (size_t length; (length = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, length);
    std::fclose(file);
    return text;
}

size_t CodePoints(const std::string& text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) {
        const size_t length = Utf8SequenceLength(text, at);
        EXPECT_NE(length, 0u) << "not UTF-8 at " << at << ": " << text;
        at += length == 0 ? 1 : length;
    }
    return count;
}

// Lines that come together, as a busy machine hands them over, are told
// each on its own: a step as short as the finish is not lost behind the
// result that follows it at once.
// Tier of Progress: unit
TEST(Progress, EveryStepIsToldHoweverTheLinesCame) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ProgressView view(out, false);
    std::vector<DeviceProgress> devices(2);
    devices[0].port = "COM1";
    devices[1].port = "COM2";
    const std::string updated = ResultReportLine({.updated = true, .step = "", .seconds = 1.2, .blocks = 975,
                                                  .bytes = 7800, .reason = "", .device = "holds the image"});
    for (const auto& [device, line] : std::vector<std::pair<size_t, std::string>>{
             {0, StepReportLine("handshake")},
             {1, StepReportLine("handshake")},
             {1, RoundReportLine(1, 3)},
             {0, StepReportLine("erase")},
             {1, RoundReportLine(2, 3)},
             {1, RoundReportLine(3, 3)},
             {0, ProgressReportLine(1, 10, 0, 0)},
             {0, StepReportLine("program")},
             {0, StepReportLine("eeprom")},
             {1, "velko-firmware: a line of its \x1b[31mstandard error"},
             {1, ProblemReportLine("no trace is written to /tmp/t\x1b: a folder")},
             {0, StepReportLine("finish")},
             {0, updated}})
        view.ShowTaken(devices, TakeWorkerLine(devices[device], line));
    EXPECT_EQ(Written(out),
              "COM1: handshake\nCOM2: handshake\nCOM1: erase\nCOM2: waiting for the bootloader: round 2 of 3\n"
              "COM2: waiting for the bootloader: round 3 of 3\nCOM1: program\nCOM1: eeprom\n"
              "velko-firmware: a line of its \\x1B[31mstandard error\n"
              "velko-firmware: COM2: no trace is written to /tmp/t\\x1B: a folder\n"
              "COM1: finish\nCOM1: updated\n");
}

// The figure and the time left follow the line time the worker tells, and
// every line fits the terminal, however narrow, so that a redraw in place
// never wraps.
TEST(Progress, ALineFollowsTheLineTimeAndFitsTheTerminal) {
    const auto now = ProgressClock::now();
    DeviceProgress device;
    device.port = "COM1";
    device.step = "program";
    device.started = true;
    device.startedAt = now - std::chrono::seconds(10);
    device.lineDone = 2500;
    device.lineTotal = 10000;
    EXPECT_EQ(ProgressLine(device, 4, 79, now), "COM1  program    [######------------------]  25%  0:30 left");

    // A device that keeps the tool waiting: its round, no figure that would
    // stand still for half a minute; a new step leaves the rounds behind.
    DeviceProgress waiting = device;
    waiting.step = "handshake";
    waiting.round = 3;
    waiting.rounds = 20;
    EXPECT_EQ(ProgressLine(waiting, 4, 79, now), "COM1  waiting for the bootloader: round 3 of 20");
    waiting.round = 1;
    EXPECT_EQ(ProgressLine(waiting, 4, 79, now).rfind("COM1  handshake  ", 0), 0u);
    waiting.round = 2;
    TakeWorkerLine(waiting, StepReportLine("handshake"));
    EXPECT_EQ(ProgressWords(waiting), "handshake");

    device.port = "/dev/serial/by-id/usb-Ünïcode_Adapter_A10K2B3C-if00-port0\x1b[2J";
    const size_t portWidth = CodePoints(PrintableText(device.port));
    for (const size_t columns : {200u, 79u, 39u, 20u, 1u}) {
        SCOPED_TRACE(columns);
        const std::string line = ProgressLine(device, portWidth, columns, now);
        EXPECT_LE(CodePoints(line), columns) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_NE(ProgressLine(device, portWidth, 200, now).find("25%  0:30 left"), std::string::npos);

    // Only "updated" is 100 %, and an ended device has no time left.
    device.lineDone = device.lineTotal;
    EXPECT_NE(ProgressLine(device, 4, 200, now).find(" 99%"), std::string::npos);
    device.ended = device.updated = true;
    EXPECT_EQ(ProgressLine(device, 4, 200, now).find("left"), std::string::npos);
}

TEST(Progress, TheSummarySaysWhyAndWhatBecameOfTheDevice) {
    DeviceProgress failed;
    failed.port = "COM5";
    failed.device = "/dev/tty\xff\x1b[2J";
    failed.ended = true;
    failed.failedStep = "program";
    failed.reason = "no valid reply to the program-memory write of block 177 of 975 at 0x1A40 after 4 attempts";
    failed.deviceState = "erased and partly written: update it again";
    failed.seconds = 8.4;
    failed.blocks = 176;
    failed.bytes = 1408;
    DeviceProgress updated;
    updated.port = "COM6";
    updated.device = "/dev/ttyUSB1";
    updated.ended = updated.updated = true;
    updated.deviceState = "holds the image";

    std::FILE* text = std::tmpfile();
    ASSERT_NE(text, nullptr);
    Summarise(text, {failed, updated});
    // Within 80 columns, the reason on lines of its own below.
    EXPECT_EQ(Written(text),
              "COM5  /dev/tty\\xFF\\x1B[2J  failed at program     8.4 s   176 blocks  (no valid\n"
              "  reply to the program-memory write of block 177 of 975 at 0x1A40 after 4\n"
              "  attempts; the device is erased and partly written: update it again)\n"
              "COM6  /dev/ttyUSB1         updated               0.0 s     0 blocks\n");
    // At 40, the image's SHA-256 too is cut to fit.
    DeviceProgress withImage = failed;
    withImage.image.source = "built-in";
    withImage.image.sent.blocks = 975;
    withImage.image.sent.bytes = 7800;
    withImage.image.sent.sha256 = std::string(64, 'a');
    std::FILE* narrow = std::tmpfile();
    ASSERT_NE(narrow, nullptr);
    Summarise(narrow, {withImage, updated}, 40);
    const std::string lines = Written(narrow);
    const std::string imageLines = "image built-in: 975 blocks, 7800 bytes,\n  SHA-256\n  " + std::string(38, 'a') +
                                   "\n  " + std::string(26, 'a') + "\n";
    EXPECT_EQ(lines.substr(0, imageLines.size()), imageLines);
    std::istringstream each(lines);
    for (std::string line; std::getline(each, line);) EXPECT_LE(line.size(), 40u) << line;

}

// Tier of JsonText: unit
// Bytes that are no UTF-8 come out as U+FFFD: strict parsers take every
// record.
TEST(JsonText, IsAlwaysValidUtf8) {
    const std::string device = Json("/dev/tty\xff\x1b[2J");
    const std::string reason = Json("in use by \"mini\\com\"\t\x80");
    CodePoints(device + reason);
    EXPECT_EQ(device, "\"/dev/tty\\ufffd\\u001b[2J\"");
    EXPECT_EQ(reason, "\"in use by \\\"mini\\\\com\\\"\\u0009\\ufffd\"");
}

// Tier of RedrawnLines: unit
// Each redraw climbs exactly the lines that stand between the block's top
// and the cursor.
TEST(RedrawnLines, EachRedrawClimbsOverWhatStandsBelowTheBlocksTop) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    RedrawnLines block(stream);
    EXPECT_TRUE(block.Due(false));  // nothing drawn yet
    block.Draw({"COM1 erase", "COM2 program"});
    EXPECT_TRUE(block.Due(true));
    block.Draw({"COM1 verify", "COM2 program"}, true);
    block.Lift();  // a line of its own where the block stood
    std::fputs("COM1: a problem\n", stream);
    block.Draw({"COM1 verify"});
    block.Echoed(2);  // the operator pressed Enter twice below it
    block.Draw({"COM1 updated"});
    block.Leave();
    block.Draw({"next"});
    EXPECT_EQ(Written(stream),
              "\r\x1b[KCOM1 erase\n\r\x1b[KCOM2 program\n"
              "\x1b[2A\r\x1b[KCOM1 verify\n\r\x1b[KCOM2 program\n\x1b[J"
              "\x1b[2A\r\x1b[J"
              "COM1: a problem\n"
              "\r\x1b[KCOM1 verify\n"
              "\x1b[3A\r\x1b[KCOM1 updated\n"
              "\r\x1b[Knext\n");
}

TEST(RedrawnLines, KeepsOffTheTerminalsLastColumn) {
    RedrawnLines block(stdout);
    EXPECT_EQ(block.Width(60), 59u);
    EXPECT_EQ(block.Width(1), 1u);
}

}  // namespace

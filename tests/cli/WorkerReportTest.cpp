// The lines between a worker and the process that started it: values that
// cannot split or forge a line, and a device that counts as updated only on
// one well-formed result.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/report/DeviceProgress.h"
#include "cli/report/WorkerReport.h"

namespace {

using Kind = WorkerReportLine::Kind;

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// What a pipe hands over: the text cut at its line ends.
std::vector<std::string> PipeLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string kHostile[] = {
    "",
    "/tmp/ports\nresult updated  9.9 975 7800  ",
    "a b  c ",
    "100% %41 %",
    "\x1b[2J\xff\xfe\r\n",
    AllBytes(),
};

// Tier of WorkerReport: unit
TEST(WorkerReport, HostileValuesStayInTheirLineAndComeBackAsTheyWere) {
    for (const std::string& value : kHostile) {
        SCOPED_TRACE(testing::PrintToString(value));
        const WorkerResult result{.updated = false,
                                  .step = value.empty() ? "program" : value,
                                  .seconds = 12.3,
                                  .blocks = 177,
                                  .bytes = 1416,
                                  .reason = value,
                                  .device = value};
        for (const std::string& line : {DeviceReportLine(value), StepReportLine(value), ProblemReportLine(value),
                                        ResultReportLine(result)}) {
            ASSERT_EQ(PipeLines(line).size(), 1u) << line;
            const WorkerReportLine read = ReadWorkerReportLine(line);
            ASSERT_NE(read.kind, Kind::Garbled) << line;
            if (read.kind == Kind::Result) {
                EXPECT_EQ(read.result.step, result.step);
                EXPECT_EQ(read.result.reason, value);
                EXPECT_EQ(read.result.device, value);
                EXPECT_EQ(read.result.blocks, 177);
                EXPECT_DOUBLE_EQ(read.result.seconds, 12.3);
            } else {
                EXPECT_EQ(read.text, value);
            }
        }
    }
    const WorkerReportLine progress = ReadWorkerReportLine(ProgressReportLine(7, 30000, 12, 96));
    EXPECT_EQ(progress.kind, Kind::Progress);
    EXPECT_EQ(progress.done, 7);
    EXPECT_EQ(progress.total, 30000);
    EXPECT_EQ(progress.result.blocks, 12);
    EXPECT_EQ(progress.result.bytes, 96);
    const WorkerReportLine round = ReadWorkerReportLine(RoundReportLine(3, 20));
    EXPECT_EQ(round.kind, Kind::Round);
    EXPECT_EQ(round.done, 3);
    EXPECT_EQ(round.total, 20);
    for (const char* version : {"0002010A", ""}) {
        const WorkerReportLine link = ReadWorkerReportLine(LinkReportLine(version, 3));
        EXPECT_EQ(link.kind, Kind::Link);
        EXPECT_EQ(link.text, version);
        EXPECT_EQ(link.done, 3);
    }
}

// What the parent tells its worker: a log's name and an image's name come
// back whole, in one line; anything else is no word at all.
TEST(WorkerReport, TheParentsWordsComeBackAsTheyWere) {
    for (const std::string& value : kHostile) {
        SCOPED_TRACE(testing::PrintToString(value));
        const RecordTags tags{{"lot", value}, {"operator", "ann"}};
        const std::string line = RecordPlaceLine(value, value, 1767398400123, value, tags);
        EXPECT_EQ(PipeLines(line + "\n").size(), 1u);
        const ParentWord word = ReadParentWord(line);
        EXPECT_EQ(word.kind, ParentWord::Kind::RecordPlace);
        EXPECT_EQ(word.logPath, value);
        EXPECT_EQ(word.imageName, value);
        EXPECT_EQ(word.startMs, 1767398400123);
        EXPECT_EQ(word.boardId, value);
        EXPECT_EQ(word.tags, tags);
    }
    EXPECT_EQ(ReadParentWord(kStopWord).kind, ParentWord::Kind::Stop);
    EXPECT_EQ(ReadParentWord(kKeptWord).kind, ParentWord::Kind::Kept);
    EXPECT_TRUE(ReadParentWord(RecordPlaceLine("/log", "built-in", 5)).tags.empty());
    for (const char* line : {"record /log built-in", "record /log built-in -5", "record /l%zz b 5", "record /log b 5 id lot",
                             "record /log b 5 id lot%zz 7", "stop now", ""})
        EXPECT_EQ(ReadParentWord(line).kind, ParentWord::Kind::Unknown) << line;
}

TEST(WorkerReport, ALineThatDoesNotParseIsGarbledNeverAResult) {
    for (const char* line : {
             "result updated",
             "result updated - 1.2 975 7800",  // the old form
             "result updated program 1.2 975 7800  ",
             "result failed  1.2 975 7800 a b",
             "result done  1.2 975 7800  ",
             "result updated  1,2 975 7800  ",
             "result updated  1.2 -975 7800  ",
             "result updated  1.2 975 7800x  ",
             "result updated  1.2 975 7800   ",
             "result failed program 1.2 975 7800 no%2 b",
             "progress 5",
             "progress 10 5",
             "progress 5 10",
             "progress 5 10 3 -24",
             "device a b",
             "step %zz",
             "link 0002010A",
             "link 0002010A -1",
             "round 0 20",
             "round 21 20",
             "round 3",
             "result answered handshake 1.2 0 0  ",  // answered, yet failed somewhere
         }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ReadWorkerReportLine(line).kind, Kind::Garbled);
    }
    EXPECT_EQ(ReadWorkerReportLine("velko-firmware: a line of its standard error").kind, Kind::NotReport);
    EXPECT_EQ(ReadWorkerReportLine("").kind, Kind::NotReport);
}

// The parent's verdict on a device from what its worker told and how it ended.
TEST(WorkerReport, OnlyOneWellFormedResultAndExitStatusZeroMeanUpdated) {
    const std::string updated = ResultReportLine({.updated = true, .step = "", .seconds = 30.1, .blocks = 975,
                                                  .bytes = 7800, .reason = "", .device = "holds the image"});
    const std::string failed =
        ResultReportLine({.updated = false, .step = "program", .seconds = 8.4, .blocks = 176, .bytes = 1408,
                          .reason = "no valid reply", .device = "erased and partly written: update it again"});
    const std::string answered = ResultReportLine({.updated = false, .answered = true, .step = "", .seconds = 0.4,
                                                   .blocks = 0, .bytes = 0, .reason = "", .device = "not touched"});
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ProcessEnd end;
        bool updated;
        std::string reason;
        bool answered = false;  // a probe's bootloader
    };
    const Case cases[] = {
        {"a whole update", {StepReportLine("finish"), updated}, {0, 0}, true, ""},
        {"a failure told", {failed}, {1, 0}, false, "no valid reply"},
        {"killed mid-update", {StepReportLine("program"), ProgressReportLine(100, 200, 3, 24)}, {-1, 9}, false,
         "before telling its result"},
        {"killed with a forged path", {DeviceReportLine("/p\nresult updated - 9.9 975 7800"), StepReportLine("erase")},
         {-1, 9}, false, "before telling its result"},
        {"a garbled line before its result", {"step %", updated}, {0, 0}, false, "a line that cannot be read"},
        {"a garbled result", {"result updated - 9.9 975 7800"}, {0, 0}, false, "a line that cannot be read"},
        {"two results", {updated, updated}, {0, 0}, false, "more after its result"},
        {"updated, but exit status 1", {updated}, {1, 0}, false, "exit status 1 after telling its result"},
        {"a probe answered", {RoundReportLine(1, 20), answered}, {0, 0}, false, "", true},
        {"answered, but exit status 1", {answered}, {1, 0}, false, "exit status 1 after telling its result"},
        {"answered, then more", {answered, StepReportLine("erase")}, {0, 0}, false, "more after its result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProgress device;
        device.port = "COM1";
        for (const std::string& written : c.lines)
            for (const std::string& line : PipeLines(written + "\n")) TakeWorkerLine(device, line);
        SettleDevice(device, c.end);
        EXPECT_TRUE(device.ended);
        EXPECT_EQ(device.updated, c.updated);
        EXPECT_EQ(device.answered, c.answered);
        EXPECT_NE(device.reason.find(c.reason), std::string::npos) << device.reason;
        if (!c.updated && !c.answered) {
            EXPECT_FALSE(device.deviceState.empty());
        }
    }
}

}  // namespace

// The trace's lines for what goes on and comes off the line, on an in-memory
// line: bytes as written and as read, faults, and the file it goes to.

#include "link/Trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "link/BootloaderCommands.h"
#include "link/FrameCodec.h"
#include "tests/link/ScriptedLine.h"

namespace {

using Lines = std::vector<std::string>;

// Gives each test a temporary file of its own to trace into, and reads the trace back as lines
// without their time stamps. The trace is one per process, so it has to be ended between tests, or
// the next test would inherit it.
class TraceFile : public ::testing::Test {
protected:
    std::string path;

    void SetUp() override {
        char pattern[] = "/tmp/velko-trace-XXXXXX";
        // mkstemp fills in the X's in place, so the pattern is a writable array. It makes the file
        // with mode 0600; the trace refuses a file that others may read or write.
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
    }
    void TearDown() override {
        EndTrace();
        unlink(path.c_str());
    }

    // Starts a trace into the file, emptied.
    void Start() {
        // Ended before the file is emptied, so that no line of an earlier case can land in it
        // afterwards.
        EndTrace();
        std::ofstream(path, std::ios::trunc);
        std::string error;
        // A failed ASSERT here returns from Start alone; the calling test goes on.
        ASSERT_TRUE(StartTrace(path.c_str(), error)) << error;
    }

    // The lines written so far, each checked for its time stamp, which is
    // then left out.
    Lines Written() {
        // Lines may still be held in memory, and the file is read through a separate stream.
        FlushTrace();
        static const std::regex kStamp(R"(^[0-9]+\.[0-9]{3} )");
        std::ifstream file(path);
        Lines lines;
        for (std::string line; std::getline(file, line);) {
            EXPECT_TRUE(std::regex_search(line, kStamp)) << line;
            // The stamp holds no space, so the first one ends it: "12.345 ! time-out" becomes "!
            // time-out".
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }
};

uint8_t buffer[256];

struct Case {
    const char* what;
    std::function<void(ScriptedLine&)> prepare;
    std::function<void(HANDLE)> act;
    Lines expected;
};

void Receive(HANDLE port) { ReceiveFrame(port, buffer, sizeof buffer); }

// Replaces whatever was queued; the bytes can be read at once, without a request being written
// first.
void Put(ScriptedLine& line, std::vector<uint8_t> bytes) { line.input.assign(bytes.begin(), bytes.end()); }

// The payload alone. SendFrame adds the two 0F start bytes, the checksum and the end byte 04: 00 +
// 02 + FE is 0 modulo 256.
const uint8_t kReadVersion[] = {0x00, 0x02};

// Tier of TraceFile: unit
TEST_F(TraceFile, EachEventIsOneLineOfItsKind) {
    const Case cases[] = {
        {"a request as written",
         [](ScriptedLine&) {},
         [](HANDLE port) { SendFrame(port, kReadVersion, 2); },
         {"> 0F 0F 00 02 FE 04"}},
        {"the wake-up text",
         [](ScriptedLine&) {},
         [](HANDLE port) { SendWakeString(port); },
         {"> 23 52 41 44 4F 56 5F 55 56 4F 44 55 0D 0A"}},
        {"a reply with the noise before it, as it came",
         [](ScriptedLine& line) {
             // AA is noise before the start bytes. 05 escapes the 0F after it and is not summed:
             // 00 + 02 + 01 + 0F + EE = 0x100, so the checksum holds. The trace keeps both the
             // noise and the escape.
             Put(line, {0xAA, 0x0F, 0x0F, 0x00, 0x02, 0x01, 0x05, 0x0F, 0xEE, 0x04});
         },
         Receive,
         {"< AA 0F 0F 00 02 01 05 0F EE 04"}},
        {"silence", [](ScriptedLine&) {}, Receive, {"! time-out"}},
        {"half a reply, then silence",
         [](ScriptedLine& line) {
             Put(line, {0x0F, 0x0F, 0x01});
         },
         Receive,
         {"< 0F 0F 01", "! time-out"}},
        {"a bad checksum",
         [](ScriptedLine& line) {
             // 01 would need the checksum FF; with 02 the sum is 3, not 0.
             Put(line, {0x0F, 0x0F, 0x01, 0x02, 0x04});
         },
         Receive,
         {"< 0F 0F 01 02 04", "! bad checksum"}},
        {"a hang-up", [](ScriptedLine& line) { line.failWhenEmpty = true; }, Receive, {"! hang-up (read failed)"}},
        {"a reply too long for the buffer",
         [](ScriptedLine& line) {
             // Three bytes for a buffer of two, with no end byte: reading has to stop at the
             // third, or the empty line would add a time-out.
             Put(line, {0x0F, 0x0F, 0x01, 0x02, 0x03});
         },
         [](HANDLE port) { ReceiveFrame(port, buffer, 2); },
         {"< 0F 0F 01 02 03", "! reply too long"}},
        {"a write that fails inside a frame",
         [](ScriptedLine& line) { line.failWriteAt = 3; },
         [](HANDLE port) { SendFrame(port, kReadVersion, 2); },
         {"> 0F 0F 00", "! write failed"}},
        {"a wake-up text that cannot be written",
         [](ScriptedLine& line) { line.failWriteAt = 0; },
         [](HANDLE port) { SendWakeString(port); },
         {"! write failed"}},
        {"notes", [](ScriptedLine&) {}, [](HANDLE) { TraceNote("stage 1 started"); }, {"# stage 1 started"}},
    };
    for (const Case& traced : cases) {
        SCOPED_TRACE(traced.what);
        Start();
        ScriptedLine line;
        traced.prepare(line);
        // Declared after the line, so it is unregistered before the line is destroyed.
        LineHandle port(line);
        traced.act(port);
        EXPECT_EQ(Written(), traced.expected);
    }
}

TEST_F(TraceFile, ALineThatNeverFormsAFrameIsGivenUpOnAsSuch) {
    Start();
    ScriptedLine line;
    line.babble = true;
    LineHandle port(line);
    EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), kNoReply);
    const Lines lines = Written();
    ASSERT_EQ(lines.size(), 2u);
    // One '<', then a space and two hex digits for each byte read.
    EXPECT_EQ(lines[0].size(), 1 + 3 * kMaxFrameReadBytes);
    EXPECT_EQ(lines[1], "! no frame in the bytes read");
}

TEST_F(TraceFile, AppendsToWhatTheFileHeldAndWritesNothingOnceEnded) {
    std::ofstream(path) << "earlier\n";
    std::string error;
    ASSERT_TRUE(StartTrace(path.c_str(), error)) << error;
    TraceNote("one");
    EndTrace();
    ScriptedLine line;
    LineHandle port(line);
    SendFrame(port, kReadVersion, 2);
    TraceNote("two");
    FlushTrace();
    std::ifstream file(path);
    Lines lines;
    for (std::string text; std::getline(file, text);) lines.push_back(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_NE(lines[1].find(" # one"), std::string::npos);
}

// --verbose: each line as it ends, with or without a file, without the
// source that names a worker's port in a shared file; the file keeps it.
Lines echoed;
void Echo(const std::string& line) { echoed.push_back(line.substr(line.find(' ') + 1)); }

TEST_F(TraceFile, EachLineIsHandedOnAsItEndsWithOrWithoutAFile) {
    ScriptedLine line;
    LineHandle port(line);
    echoed.clear();
    EchoTrace(Echo);
    EXPECT_TRUE(TraceEnabled);
    SendFrame(port, kReadVersion, 2);
    TraceFault("time-out");
    EXPECT_EQ(echoed, (Lines{"> 0F 0F 00 02 FE 04", "! time-out"}));
    EndTrace();
    EXPECT_FALSE(TraceEnabled);

    echoed.clear();
    Start();
    EchoTrace(Echo);
    SetTraceSource("COM7", 2);
    TraceNote("stage 0 started");
    EXPECT_EQ(echoed, Lines{"# stage 0 started"});
    EXPECT_EQ(Written(), Lines{"COM7 # stage 0 started"});
    SetTraceSource("", 0);
}

#ifndef _WIN32  // file modes and FIFOs are POSIX
TEST_F(TraceFile, IsMadeForItsOwnerAloneAndOnlyAsARegularFile) {
    unlink(path.c_str());
    std::string error;
    ASSERT_TRUE(StartTrace(path.c_str(), error)) << error;
    EndTrace();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    char folder[] = "/tmp/velko-trace-dir-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& notAFile : {std::string(folder), fifo, std::string("/dev/null"), std::string("")}) {
        std::string error;
        EXPECT_FALSE(StartTrace(notAFile.c_str(), error)) << notAFile;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(TraceEnabled);
    }
    unlink(fifo.c_str());
    rmdir(folder);
}
#endif

}  // namespace

// "open" on whatever a user may pick: a pipe or a terminal returns at once
// instead of waiting for bytes for good, and a load that fails says why on
// standard error and in the trace, with what became of the image.

#include "update/ImageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "image/ImageTable.h"
#include "link/Trace.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestImage.h"

namespace {

// A call that would wait for good ends the test program instead of hanging it.
class HangGuard {
public:
    HangGuard() { alarm(20); }
    // Cancels the pending alarm. Left armed, it would end the program in the middle of a later
    // test, up to 20 seconds on.
    ~HangGuard() { alarm(0); }
};

std::string LastLine(const std::string& path) {
    std::ifstream file(path);
    // Stays empty when the file is missing or has no lines, so an empty result means nothing was
    // written.
    std::string line, last;
    while (std::getline(file, line)) last = line;
    return last;
}

class AppendImage : public ::testing::Test {
protected:
    TestFolder temporary;
    // Built from the member above, and the trace path from this one, so the order of the three
    // declarations matters.
    const std::string folder = temporary.Root().string();
    const std::string trace = folder + "/trace";

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartTrace(trace.c_str(), error)) << error;
    }
    void TearDown() override { EndTrace(); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the caller gets the path.
        std::ofstream(path) << text;
        return path;
    }
};

// Tier of AppendImage: device
TEST_F(AppendImage, WhatIsNoHexFileFailsAtOnceAndSaysWhy) {
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Pty terminal;
    const std::string loop = folder + "/loop";
    // A link that points at itself, so resolving it never reaches a file.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    std::string records;
    // 1500 records of 16 data bytes make 24000, which alone would fit in 31999. The limit is
    // passed only on top of the built-in image, which must therefore hold more than 7999 bytes.
    for (int i = 0; i < 1500; ++i) records += ":10000000000102030405060708090A0B0C0D0E0F78\n";
    const std::string kEmptied =
        "the image is now empty, the built-in firmware too: updates are refused until the tool is restarted or "
        "another file is appended";
    struct Case {
        std::string path;
        std::string shown;  // the path as the message shows it
        std::string reason;
        std::string image;  // what became of it
    };
    // The first five fail before a record is read and leave the image alone; the last two fail
    // while reading and empty it. The line break in the fifth name must come out as \x0A, or the
    // message would span two lines and LastLine would see only its end.
    const Case cases[] = {
        {fifo, fifo, "it is a pipe, not a file", "the image is as it was"},
        {terminal.SlavePath(), terminal.SlavePath(), "it is a device, not a file", "the image is as it was"},
        {folder, folder, "it is a folder", "the image is as it was"},
        {loop, loop, "its path leads round a loop of symbolic links", "the image is as it was"},
        {folder + "/new\nline.hex", folder + "/new\\x0Aline.hex", "no such file", "the image is as it was"},
        {Write("comment.hex", ":0100000055AA\n; a comment\n:00000001FF\n"), folder + "/comment.hex",
         "line 2 does not begin with ':'", kEmptied},
        {Write("huge.hex", records), folder + "/huge.hex",
         "the image would grow past the 31999 bytes the tool can hold", kEmptied},
    };
    for (const Case& failed : cases) {
        SCOPED_TRACE(failed.shown);
        // Loaded afresh for each case, because a case before it may have emptied the image.
        ASSERT_EQ(LoadBuiltInImage(), 0);
        const int32_t before = ImageCount;
        StandardErrorCapture standardError;
        {
            HangGuard guard;
            EXPECT_EQ(AppendImageFile(failed.path.c_str()), -1);
        }
        const std::string report = failed.shown + ": " + failed.reason + "; " + failed.image;
        EXPECT_EQ(standardError.Text(), "velko-firmware: cannot append " + report + "\n");
        const std::string traced = LastLine(trace);
        // Drops the first word of the trace line, up to its first space, and compares the rest.
        EXPECT_EQ(traced.substr(traced.find(' ') + 1), "! HEX file not appended: " + report);
        EXPECT_EQ(ImageCount, failed.image == kEmptied ? 0 : before);
    }
}

TEST_F(AppendImage, AFileThatLoadsSaysNothing) {
    ASSERT_EQ(LoadBuiltInImage(), 0);
    const int32_t before = ImageCount;
    StandardErrorCapture standardError;
    // The record carries two data bytes, 55 and AA, hence the count of two more below.
    EXPECT_EQ(AppendImageFile(Write("extra.hex", ":0200000055AAFF\n:00000001FF\n").c_str()), 0);
    EXPECT_EQ(ImageCount, before + 2);
    EXPECT_EQ(standardError.Text(), "");
    EXPECT_EQ(LastLine(trace), "");
}

}  // namespace

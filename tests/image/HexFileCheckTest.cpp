// What a HEX file must be before the command line writes it: whole, with an
// end record and nothing after it, records the reader places as the file
// means them, and no address given twice.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "image/BuiltInImage.h"
#include "image/HexFileCheck.h"
#include "image/ImageTable.h"
#include "tests/image/ImageTestSupport.h"

namespace {

std::string FirmwareText() {
    std::ifstream file(VELKO_FIRMWARE_HEX_PATH, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void AppendBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t byte : bytes) AppendImageEntry(address++, byte, 1);
}

// The first `lines` lines of the built-in image's file, as `head -n` cuts them.
std::string Head(const std::string& text, int lines) {
    size_t at = 0;
    for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// Tier of HexFileCheck: unit
TEST(HexFileCheck, TheBuiltInImageIsSoundStaleChecksumsAndAllAndLoadsAsTheWindowLoadsIt) {
    const HexFileCheck check = CheckHexFile(FirmwareText());
    ASSERT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.records.size(), 535u);
    ClearImage();
    ASSERT_EQ(LoadCheckedRecords(check.records), 0);
    const std::vector<Entry> fromFile = Entries();
    ClearImage();
    ASSERT_EQ(LoadImageFromMemo(BuiltInImageLines{}), 0);
    EXPECT_EQ(fromFile, Entries());
}

TEST(HexFileCheck, AFileThatIsNotWholeIsRefusedNamingTheLineAndWhy) {
    const std::string firmware = FirmwareText();
    const std::string data = Record(0x0400, 0, {1, 2, 3, 4}) + "\n";
    const std::string end = ":00000001FF\n";
    const struct {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"cut after a whole line", Head(firmware, 267),
         "the file ends at line 267 without an end record: it is cut short"},
        {"cut in the middle of a record", Head(firmware, 266) + firmware.substr(Head(firmware, 266).size(), 20),
         "line 267 is cut short: a record of 16 data bytes takes 43 characters, the line has 20"},
        {"a record without its checksum", ":0404000001020304\n" + end,
         "line 1 is cut short: a record of 4 data bytes takes 19 characters, the line has 17"},
        {"a record of a count and nothing else", ":10\n" + end,
         "line 1 is cut short: a record of 16 data bytes takes 43 characters, the line has 3"},
        {"a lone colon", data + ":\n" + end,
         "line 2 is cut short: a record of its data bytes takes 11 characters, the line has 1"},
        {"a digit that is none", ":0404000001020X04EE\n" + end,
         "line 1: character 15 is no hex digit, where the record needs one"},
        {"two records run together", data.substr(0, data.size() - 1) + end + end,
         "line 1 goes on past the 19 characters its count says"},
        {"a blank line before the end", data + "\n" + end, "line 2 does not begin with ':'"},
        {"a second image after the end record", data + end + data + end,
         "line 3 follows the end record of line 2: the file holds more than one image, or text that is no record"},
        {"an empty file", "", "the file is empty"},
        {"a record longer than a line may be", Record(0x0400, 0, std::vector<uint8_t>(200, 0x11)) + "\n" + end,
         "line 1 is longer than the 398 characters a record's line may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HexFileCheck check = CheckHexFile(c.text);
        EXPECT_FALSE(check.sound);
        EXPECT_EQ(check.problem, c.problem);
    }
}

TEST(HexFileCheck, RecordsTheReaderWouldPlaceOtherwiseAreRefusedNamingTheLine) {
    const std::string data = Record(0x0400, 0, {1, 2, 3, 4}) + "\n";
    const std::string end = ":00000001FF\n";
    const std::string noPlace =
        "the tool places no segment or start addresses, so the device would not hold the image as the file means it";
    const struct {
        const char* what;
        std::string record;
        std::string problem;
    } cases[] = {
        // The data after it would land at 0x0400 instead of 0xE0400.
        {"a segment address", Record(0, 2, {0xE0, 0x00}), "line 2 is a record of type 02 (extended segment address): " + noPlace},
        {"a start segment address", Record(0, 3, {0, 0, 0x12, 0x34}),
         "line 2 is a record of type 03 (start segment address): " + noPlace},
        {"a start linear address", Record(0, 5, {0, 0, 0x12, 0x34}),
         "line 2 is a record of type 05 (start linear address): " + noPlace},
        {"a type Intel HEX does not have", Record(0, 0x1A, {1}),
         "line 2 is a record of type 1A, which Intel HEX does not have"},
        // The reader takes the upper digits from the four data digits.
        {"an upper address without its digits", Record(0, 4, {}),
         "line 2 gives the upper address in 0 bytes, not 2: the data after it would land elsewhere"},
        {"an upper address of three bytes", Record(0, 4, {0, 0x30, 0}),
         "line 2 gives the upper address in 3 bytes, not 2: the data after it would land elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HexFileCheck check = CheckHexFile(data + c.record + "\n" + data + end);
        EXPECT_FALSE(check.sound);
        EXPECT_EQ(check.problem, c.problem);
    }
}

// What the check passes, "open" loads as the command line does; what it
// refuses for its line ends or lengths, "open" fails too.
TEST(HexFileCheck, TheCheckAndTheFileReaderAgreeOnLineEndsAndTheLongestLine) {
    const std::string data = Record(0x0400, 0, {1, 2, 3, 4});
    const std::string upper = Record(0, 4, {0x00, 0xF0});
    const std::string end = ":00000001FF";
    // 11 characters around the data digits: 397 with 193 bytes, 399 with 194.
    const std::string record397 = Record(0x0600, 0, std::vector<uint8_t>(193, 0x11));
    const std::string record399 = Record(0x0600, 0, std::vector<uint8_t>(194, 0x11));
    const struct {
        const char* what;
        std::string text;
        bool sound;
    } cases[] = {
        {"lone CRs", data + "\r" + upper + "\r" + data + "\r" + end + "\r", true},
        {"LF, CR LF and a lone CR mixed", data + "\n" + upper + "\r\n" + data + "\r" + end, true},
        {"a record of 397 characters and a blank", data + "\n" + record397 + " \r\n" + end + "\n", true},
        {"a record of 399 characters", data + "\n" + record399 + "\n" + end + "\n", false},
        {"a record of 399 characters before CR LF", data + "\r\n" + record399 + "\r\n" + end + "\r\n", false},
        {"a CR before CR LF", data + "\r\r\n" + end + "\r\n", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HexFileCheck check = CheckHexFile(c.text);
        EXPECT_EQ(check.sound, c.sound) << check.problem;
        ClearImage();
        const int opened = LoadImageFromFile(dir.Write("image.hex", c.text).c_str());
        const std::vector<Entry> openedEntries = Entries();
        EXPECT_EQ(opened, c.sound ? 0 : -1);
        if (!check.sound) continue;
        ClearImage();
        ASSERT_EQ(LoadCheckedRecords(check.records), 0);
        EXPECT_EQ(Entries(), openedEntries);
        EXPECT_FALSE(openedEntries.empty());
    }
}

TEST(HexFileCheck, LineEndsBlankLinesAfterTheEndAndCaseDoNotMatter) {
    for (const std::string text :
         {":0404000001020304EE\r\n:00000001FF\r\n\r\n  \n", ":0404000001020304ee  \n:00000001ff"}) {
        SCOPED_TRACE(text);
        const HexFileCheck check = CheckHexFile(text);
        EXPECT_TRUE(check.sound) << check.problem;
        EXPECT_EQ(check.records.size(), 2u);
    }
}

TEST(HexFileCheck, AnAddressGivenTwiceIsFoundWithBothEntries) {
    ClearImage();
    AppendBytes(0x0400, {1, 2, 3, 4});
    AppendBytes(0x0500, {5, 6});
    EXPECT_EQ(FindRepeatedAddress(0).again, -1);
    const int32_t secondLoad = ImageCount;
    AppendBytes(0x0600, {7, 8});
    AppendBytes(0x0402, {9, 9});
    const RepeatedAddress repeated = FindRepeatedAddress(secondLoad);
    EXPECT_EQ(repeated.first, 2);
    EXPECT_EQ(repeated.again, 8);
    // A repeat that lies wholly before `from` is an earlier load's, not this one's.
    EXPECT_EQ(FindRepeatedAddress(ImageCount).again, -1);
}

}  // namespace

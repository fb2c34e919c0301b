#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/BuiltInImage.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/image/ImageTestSupport.h"

namespace {

// Without the clearing, entries left by an earlier test would stay in front and shift every index
// and count expected below.
int LoadBuiltIn() {
    ClearImage();
    return LoadImageFromMemo(BuiltInLineList());
}

// Tier of BuiltInImage: unit
TEST(BuiltInImage, EmbeddedLinesEqualTheFileOnDisk) {
    std::ifstream file(VELKO_FIRMWARE_HEX_PATH, std::ios::binary);
    // Binary mode keeps the line ends as they are on disk, so the comparison covers them too.
    ASSERT_TRUE(file) << VELKO_FIRMWARE_HEX_PATH;
    std::stringstream disk;
    disk << file.rdbuf();
    ASSERT_EQ(kBuiltInImageLineCount, 535);
    EXPECT_EQ(disk.str(), Join({kBuiltInImageLines, kBuiltInImageLines + kBuiltInImageLineCount}));
}

TEST(BuiltInImage, RecordsAndChecksumsHaveTheStoredShape) {
    std::vector<int> wrongChecksums;
    for (int i = 0; i < kBuiltInImageLineCount; ++i) {
        const std::string line = kBuiltInImageLines[i];
        const int number = i + 1;
        // A record of n data bytes has 1 + 2 * (n + 5) characters: 43 for 16 bytes, 39 for 14, 27
        // for 8, 15 for 2 and 11 for none.
        size_t length = 43;
        if (number == 1 || number == 514 || number == 531 || number == 533)
            length = 15;
        else if (number == 532)
            length = 39;
        else if (number == 534)
            length = 27;
        else if (number == 535)
            length = 11;
        ASSERT_EQ(line.size(), length) << "line " << number;
        ASSERT_EQ(line[0], ':');
        // Must come before the sum, because std::stoul throws on a pair that starts with no hex
        // digit.
        ASSERT_EQ(line.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << "line " << number;
        unsigned sum = 0;
        for (size_t p = 1; p < line.size(); p += 2) sum += std::stoul(line.substr(p, 2), nullptr, 16);
        // A correct record sums to 0 mod 256, as 02+00+00+04+00+00+FA = 0x100 does. Wrong sums are
        // expected here, and the load accepts them.
        if (sum & 0xFF) wrongChecksums.push_back(number);
    }
    EXPECT_EQ(wrongChecksums.size(), 466u);
    EXPECT_GE(wrongChecksums.front(), 34);
    EXPECT_LE(wrongChecksums.back(), 513);
    EXPECT_EQ(std::string(kBuiltInImageLines[0]), ":020000040000FA");
    EXPECT_EQ(std::string(kBuiltInImageLines[513]), ":0200000400F00A");
    EXPECT_EQ(std::string(kBuiltInImageLines[530]), ":020000040030CA");
    EXPECT_EQ(std::string(kBuiltInImageLines[532]), ":020000040020DA");
    EXPECT_EQ(std::string(kBuiltInImageLines[534]), ":00000001FF");
}

TEST(BuiltInImage, LoadsIntoTheTableInRecordOrder) {
    ASSERT_EQ(LoadBuiltIn(), 0);
    ASSERT_EQ(ImageCount, 8470);
    struct Segment {
        int32_t first;
        int32_t count;
        uint32_t address;
        int32_t firstLine;
        int32_t bytesPerLine;
    };
    for (const Segment& s : {Segment{0, 8192, 0x000000, 2, 16}, Segment{8192, 256, 0xF00000, 515, 16},
                             Segment{8448, 14, 0x300000, 532, 14}, Segment{8462, 8, 0x200000, 534, 8}}) {
        for (int32_t i = 0; i < s.count; ++i) {
            const ImageEntry& e = ImageTable[s.first + i];
            ASSERT_EQ(e.address, s.address + static_cast<uint32_t>(i)) << "entry " << s.first + i;
            ASSERT_EQ(e.line, s.firstLine + i / s.bytesPerLine) << "entry " << s.first + i;
            ASSERT_LE(e.value, 0xFF);
        }
    }
    // Erased areas.
    for (uint32_t a : {0x0000u, 0x01FFu, 0x1BB0u, 0x1C6Fu}) EXPECT_EQ(ImageTable[a].value, 0xFF) << std::hex << a;
}

TEST(BuiltInImage, EndsAtItsEndRecord) {
    std::vector<std::string> lines(kBuiltInImageLines, kBuiltInImageLines + kBuiltInImageLineCount);
    // Two more data bytes behind the end record: reading on would give 8472 entries.
    lines.push_back(":02000000AABB99");
    ClearImage();
    EXPECT_EQ(LoadImageFromMemo(ListLines(lines)), 0);
    EXPECT_EQ(ImageCount, 8470);
}

TEST(BuiltInImage, GivesTheRunsAndBlocksTheUpdateWrites) {
    ASSERT_EQ(LoadBuiltIn(), 0);
    int runs = 0, eightByteRuns = 0, programBlocks = 0, eepromRegionBlocks = 0, configBlocks = 0;
    std::vector<uint32_t> eepromBlocks;
    int eepromBlank = 0;
    uint32_t shortRunStart = 0;
    for (int32_t c = 0; c < ImageCount;) {
        const ImageRun run = CollectRun(c);
        c += run.length;
        ++runs;
        if (run.length == 8)
            ++eightByteRuns;
        else
            shortRunStart = run.startAddress;
        // A run shorter than 8 bytes is padded with 0xFF, so its missing bytes don't stop it from
        // counting as blank.
        uint8_t block[8];
        std::fill(std::begin(block), std::end(block), 0xFF);
        std::copy(run.bytes, run.bytes + run.length, block);
        const bool blank = std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == 0xFF; });
        if (run.startAddress >= 0x0200 && !blank) {
            ++programBlocks;
            if (run.startAddress >= 0xF00000 && run.startAddress <= 0xF000FF) ++eepromRegionBlocks;
            if (run.startAddress >= 0x300000 && run.startAddress <= 0x3000FF) ++configBlocks;
        }
        if (run.startAddress >= 0xF00080 && run.startAddress <= 0xF000FF) {
            eepromBlocks.push_back(run.startAddress & 0xFFF);
            eepromBlank += blank ? 1 : 0;
        }
    }
    // The segments split into 1024 + 32 + 2 + 1 runs. Only the 14-byte one leaves a short run, 6
    // bytes at 0x300008.
    EXPECT_EQ(runs, 1059);
    EXPECT_EQ(eightByteRuns, 1058);
    EXPECT_EQ(shortRunStart, 0x300008u);
    EXPECT_EQ(programBlocks, 959);
    EXPECT_EQ(eepromRegionBlocks, 21);
    EXPECT_EQ(configBlocks, 2);
    std::vector<uint32_t> expectedEeprom;
    for (uint32_t a = 0x080; a <= 0x0F8; a += 8) expectedEeprom.push_back(a);
    EXPECT_EQ(eepromBlocks, expectedEeprom);
    EXPECT_EQ(eepromBlank, 11);
}

TEST(BuiltInImage, FileLoadedBehindItLoadsTheSameAsLfCrLfOrMemo) {
    TempDir dir;
    const std::vector<std::string> lines(kBuiltInImageLines, kBuiltInImageLines + kBuiltInImageLineCount);
    ASSERT_EQ(LoadBuiltIn(), 0);
    // Copied before the table is cleared for the file loads. Entries carry their line number, so
    // line counting must agree as well.
    const std::vector<Entry> memo = Entries();
    for (const char* end : {"\n", "\r\n"}) {
        ClearImage();
        EXPECT_EQ(LoadImageFromFile(dir.Write("copy.hex", Join(lines, end)).c_str()), 0);
        EXPECT_EQ(Entries(), memo);
    }
}

TEST(BuiltInImage, LeavesRoomForAFileOf23528Bytes) {
    TempDir dir;
    struct Case {
        int bytes;
        int result;
        int32_t count;
    };
    // 8470 + 23529 = 31999 entries still fit. One byte more fills the table, which fails the load
    // and empties it, built-in entries included.
    for (const Case& c : {Case{23528, 0, 31998}, Case{23529, 0, 31999}, Case{23530, -1, 0}}) {
        ASSERT_EQ(LoadBuiltIn(), 0);
        std::vector<std::string> lines = DataRecords(c.bytes);
        lines.push_back(":00000001FF");
        EXPECT_EQ(LoadImageFromFile(dir.Write("big.hex", Join(lines)).c_str()), c.result) << c.bytes;
        EXPECT_EQ(ImageCount, c.count) << c.bytes;
    }
}

}  // namespace

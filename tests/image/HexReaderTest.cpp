#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/image/ImageTestSupport.h"

namespace {

const std::string kEnd = ":00000001FF";

struct Loaded {
    int result;
    std::vector<Entry> entries;
};

Loaded LoadMemo(const std::vector<std::string>& lines, int32_t preload = 0) {
    Preload(preload);
    const int result = LoadImageFromMemo(ListLines(lines));
    return {result, Entries()};
}

Loaded LoadFile(const TempDir& dir, const std::string& content, int32_t preload = 0) {
    const std::string path = dir.Write("image.hex", content);
    Preload(preload);
    const int result = LoadImageFromFile(path.c_str());
    return {result, Entries()};
}

#ifndef _WIN32
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
#endif

// The record rules are the same in both readers: every case loads through
// the memo and through a file and must give the same entries.
struct RuleCase {
    const char* name;
    std::vector<std::string> lines;  // an end-of-file record follows
    std::vector<Entry> entries;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RecordRules : public testing::TestWithParam<RuleCase> {
protected:
    TempDir dir;
};

TEST_P(RecordRules, BothReadersLoadTheSameEntries) {
    std::vector<std::string> lines = GetParam().lines;
    lines.push_back(kEnd);
    const int expected = GetParam().entries.empty() ? -1 : 0;

    const Loaded memo = LoadMemo(lines);
    EXPECT_EQ(memo.result, expected);
    EXPECT_EQ(memo.entries, GetParam().entries);

    const Loaded file = LoadFile(dir, Join(lines));
    EXPECT_EQ(file.result, expected);
    EXPECT_EQ(file.entries, GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRules,
    testing::Values(
        RuleCase{"OffsetBeforeAnyUpperDigits", {":02123400AABB66"}, {{0x1234, 0xAA, 1}, {0x1235, 0xBB, 1}}},
        RuleCase{
            "UpperDigitsThenData", {":020000040001F9", ":02001000AABB89"}, {{0x10010, 0xAA, 2}, {0x10011, 0xBB, 2}}},
        RuleCase{"OddCountLoadsItsLastByte", {":03000000AABBCCCC"}, {{0, 0xAA, 1}, {1, 0xBB, 1}, {2, 0xCC, 1}}},
        RuleCase{"CountZeroLoadsNothingCountOneLoadsOneByte", {":0000000000", ":01000200AA53"}, {{2, 0xAA, 2}}},
        RuleCase{"RecordStartingExactlyAt0x30000IsSkipped",
                 {":020000040003F7", ":02000000AABB99", ":02000200CCDD53", ":020000040030CA", ":02000000EEFF11"},
                 {{0x30002, 0xCC, 3}, {0x30003, 0xDD, 3}, {0x300000, 0xEE, 5}, {0x300001, 0xFF, 5}}},
        RuleCase{"OtherTypesSkippedAndUpperDigitsKept",
                 {":020000040001F9", ":020000021000EC", ":0400000300001234B3", ":04000005000012349E", ":02000007AABB92",
                  ":02001000AABB89"},
                 {{0x10010, 0xAA, 6}, {0x10011, 0xBB, 6}}},
        // Two type-4 records in a row, as assemblers write them for an image
        // with nothing below 0x10000: the second one sets the upper digits.
        RuleCase{"UpperAddressRecordsInARow",
                 {":020000040000FA", ":0200000400F00A", ":020000001234B8"},
                 {{0xF00000, 0x12, 3}, {0xF00001, 0x34, 3}}},
        RuleCase{"WrongChecksumAndLowerCaseDigits",
                 {":02000000aabb00", ":020002000a0B00"},
                 {{0, 0xAA, 1}, {1, 0xBB, 1}, {2, 0x0A, 2}, {3, 0x0B, 2}}},
        RuleCase{"ShortLineLoadsOnlyCompleteBytes", {":10000000AABBC"}, {{0, 0xAA, 1}, {1, 0xBB, 1}}},
        RuleCase{"CountPastTheLineStopsAtItsEnd", {":FF000000AABBCC"}, {{0, 0xAA, 1}, {1, 0xBB, 1}, {2, 0xCC, 1}}},
        RuleCase{"ShortUpperAddressRecordKeepsTheDigits",
                 {":020000040001F9", ":0200000400F", ":02000000AABB99"},
                 {{0x10000, 0xAA, 3}, {0x10001, 0xBB, 3}}},
        // Fields that begin with no hex digit keep their last value in the
        // call, and start at 0.
        RuleCase{"CountWithoutDigitsKeepsTheLastCount",
                 {":02000000AABB99", ":ZZ001000CCDD00"},
                 {{0, 0xAA, 1}, {1, 0xBB, 1}, {0x10, 0xCC, 2}, {0x11, 0xDD, 2}}},
        RuleCase{"FirstCountWithoutDigitsIsZero", {":ZZ000000AABB99"}, {}},
        RuleCase{"AddressWithoutDigitsContinuesFromTheLastByte",
                 {":02010000AABB98", ":02000004ZZZZ00", ":02000000CCDD00"},
                 {{0x100, 0xAA, 1}, {0x101, 0xBB, 1}, {0x102, 0xCC, 3}, {0x103, 0xDD, 3}}},
        RuleCase{
            "FirstAddressWithoutDigitsIsZero", {":02000004ZZZZ00", ":02001000CCDD00"}, {{0, 0xCC, 2}, {1, 0xDD, 2}}},
        RuleCase{
            "ByteWithoutDigitsRepeatsTheLastByte", {":03000000AAZZ-100"}, {{0, 0xAA, 1}, {1, 0xAA, 1}, {2, 0xAA, 1}}},
        RuleCase{"FirstByteWithoutDigitsIsZeroAndSpacesAreSkipped",
                 {":03000000ZZ A B00"},
                 {{0, 0x00, 1}, {1, 0x0A, 1}, {2, 0x0B, 1}}},
        RuleCase{"TypeWithoutDigitsIsData", {":020000ZZAABB00"}, {{0, 0xAA, 1}, {1, 0xBB, 1}}},
        RuleCase{"ANulEndsTheLinesFields", {std::string(":03000000AA\0CCDD", 16)}, {{0, 0xAA, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// How each reader ends, and what it leaves in the table.
struct EndCase {
    const char* name;
    std::vector<std::string> lines;
    int32_t preload;
    int memoResult;
    int32_t memoCount;
    int fileResult;
    int32_t fileCount;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ReaderEnds : public testing::TestWithParam<EndCase> {
protected:
    TempDir dir;
};

TEST_P(ReaderEnds, GiveTheirResultAndCount) {
    const EndCase& c = GetParam();
    const Loaded memo = LoadMemo(c.lines, c.preload);
    EXPECT_EQ(memo.result, c.memoResult);
    EXPECT_EQ(static_cast<int32_t>(memo.entries.size()), c.memoCount);

    const Loaded file = LoadFile(dir, Join(c.lines), c.preload);
    EXPECT_EQ(file.result, c.fileResult);
    EXPECT_EQ(static_cast<int32_t>(file.entries.size()), c.fileCount);
}

const std::string kData = ":02000000AABB99";
const std::string kUpper = ":020000040001F9";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderEnds,
    testing::Values(EndCase{"EndRecordOnEmptyTable", {kEnd}, 0, -1, 0, -1, 0},
                    EndCase{"EndRecordAfterAnEarlierLoad", {kEnd}, 4, 0, 4, 0, 4},
                    EndCase{"LinesRunOutOnEmptyTable", {}, 0, 0, 0, -1, 0},
                    EndCase{"LinesRunOutAfterData", {kData}, 0, 0, 2, 0, 2},
                    EndCase{"UpperAddressOnTheLastLineOfAnEmptyTable", {kUpper}, 0, 0, 0, -1, 0},
                    EndCase{"UpperAddressOnTheLastLine", {kData, kUpper}, 0, 0, 2, 0, 2},
                    // The end record after a type-4 record ends the load; the data
                    // behind it is never read.
                    EndCase{"EndRecordAfterUpperAddress", {kUpper, kEnd, kData}, 0, -1, 0, -1, 0},
                    EndCase{"EmptyLine", {kData, "", kData, kEnd}, 4, 0, 8, -1, 0},
                    EndCase{"CommentLine", {kData, "; comment", kEnd}, 4, 0, 6, -1, 0},
                    EndCase{"LineWithoutColonAfterUpperAddress", {kUpper, "0200000012340A", kEnd}, 4, 0, 4, -1, 0},
                    EndCase{"TableFills", {kData, kEnd}, kImageCapacity - 2, -1, 0, -1, 0},
                    EndCase{"TableFillsOnAnOddByte", {":03000000AABBCCCC", kEnd}, kImageCapacity - 3, -1, 0, -1, 0},
                    EndCase{"OddCountLeavesOneEntryFree",
                            {":01000000AA55", kEnd},
                            kImageCapacity - 3,
                            0,
                            kImageCapacity - 2,
                            0,
                            kImageCapacity - 2}),
    [](const auto& info) { return std::string(info.param.name); });

// 399 characters: the first piece of a longer line.
std::string FullPiece() {
    std::string piece = ":FF000000";
    for (int i = 0; i < 195; ++i) piece += "5A";
    return piece;
}

TEST(LongLines, AreReadInPiecesOfAtMost399CharactersByBothReaders) {
    const std::vector<std::string> lines{FullPiece() + ":02001000ABCD66", ":02002000EEFF11", kEnd};
    std::vector<Entry> expected;
    for (uint32_t a = 0; a < 195; ++a) expected.push_back({a, 0x5A, 1});
    expected.insert(expected.end(), {{0x10, 0xAB, 2}, {0x11, 0xCD, 2}, {0x20, 0xEE, 3}, {0x21, 0xFF, 3}});

    const Loaded memo = LoadMemo(lines);
    EXPECT_EQ(memo.result, 0);
    EXPECT_EQ(memo.entries, expected);

    TempDir dir;
    for (const char* end : {"\n", "\r\n"}) {
        const Loaded file = LoadFile(dir, Join(lines, end));
        EXPECT_EQ(file.result, 0) << "line end " << (end[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(file.entries, expected);
    }
}

TEST(LongLines, FileLineOf399CharactersFailsOnItsLineEnd) {
    TempDir dir;
    const std::string line398 = FullPiece().substr(0, 398);  // 194 bytes and a lone digit
    for (const char* end : {"\n", "\r\n"}) {
        const Loaded fits = LoadFile(dir, line398 + end + kEnd + end);
        EXPECT_EQ(fits.result, 0);
        EXPECT_EQ(fits.entries.size(), 194u);
        // The line end comes as a piece of its own, an empty line.
        const Loaded split = LoadFile(dir, FullPiece() + end + kEnd + end, 4);
        EXPECT_EQ(split.result, -1);
        EXPECT_TRUE(split.entries.empty());
    }
    // The memo has no line end to split off: 399 characters fit.
    EXPECT_EQ(LoadMemo({FullPiece(), kEnd}).entries.size(), 195u);
}

TEST(LongLines, OversizedMemoLineNeverReadsPastItsEnd) {
    // 600 characters, count FF: only the digits inside each piece load.
    std::string line = ":FF000000";
    while (line.size() < 600) line += "01";
    const Loaded memo = LoadMemo({line});
    EXPECT_EQ(memo.result, 0);
    EXPECT_EQ(memo.entries.size(), 195u);  // the second piece reads as type 0x10
}

TEST(FileReader, CrLfLoadsLikeLf) {
    TempDir dir;
    // The short line's CR would otherwise pass for a third byte's second digit.
    const std::vector<std::string> lines{":020000040001F9", ":03001000AABBCC", ":10002000AABBC", kEnd};
    const Loaded lf = LoadFile(dir, Join(lines, "\n"));
    const Loaded crlf = LoadFile(dir, Join(lines, "\r\n"));
    ASSERT_EQ(lf.result, 0);
    EXPECT_EQ(crlf.result, 0);
    EXPECT_EQ(crlf.entries, lf.entries);
    EXPECT_EQ(lf.entries.size(), 5u);
}

TEST(FileReader, ACrAtTheEndOfTheFileEndsTheLastLineAsCrLfDoes) {
    TempDir dir;
    const Loaded loaded = LoadFile(dir, ":03000000AABBC\r");
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.entries, (std::vector<Entry>{{0, 0xAA, 1}, {1, 0xBB, 1}}));
}

TEST(FileReader, ByteOfValue1AIsDataNotTheEndOfTheFile) {
    // After a record's checksum, where nothing is read; a reader that opened
    // the file in text mode would stop there on Windows.
    TempDir dir;
    const Loaded loaded = LoadFile(dir, Join({":0100000055AA\x1A", ":0100010066", kEnd}));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.entries, (std::vector<Entry>{{0x0000, 0x55, 1}, {0x0001, 0x66, 2}}));
}

TEST(FileReader, PathThatCannotBeReadLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.hex").string();
    const std::string folder = dir.path().string();
    for (const char* path : {missing.c_str(), folder.c_str(), static_cast<const char*>(nullptr)}) {
        Preload(4);
        const std::vector<Entry> before = Entries();
        EXPECT_EQ(LoadImageFromFile(path), -1) << (path ? path : "null");
        EXPECT_EQ(Entries(), before);
    }
}

TEST(FileReader, ClosesTheFileOnEveryPath) {
    TempDir dir;
    struct Path {
        std::string content;
        int32_t preload;
    };
    const std::vector<Path> paths{
        {Join({kData, kEnd}), 0},                   // end record
        {Join({kData}), 0},                         // lines run out
        {"", 0},                                    // empty file
        {Join({kData, "x", kEnd}), 0},              // no ':'
        {Join({kData, kEnd}), kImageCapacity - 2},  // table fills
        {Join({kData, kUpper}), 0},                 // type-4 record last
    };
#ifdef _WIN32
    // Windows keeps a file that is still open from being deleted.
    for (const Path& p : paths) {
        LoadFile(dir, p.content, p.preload);
        EXPECT_TRUE(std::filesystem::remove(dir.path() / "image.hex")) << p.content;
    }
#else
    const int before = OpenDescriptors();
    for (const Path& p : paths) LoadFile(dir, p.content, p.preload);
    Preload(0);
    LoadImageFromFile(dir.path().string().c_str());  // a folder: read error
    EXPECT_EQ(OpenDescriptors(), before);
#endif
}

}  // namespace

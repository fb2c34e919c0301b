// What the operator types or scans before Enter, cut into lines however the
// bytes come: a scanner's CR, LF or CR LF, a read that ends mid-line, a
// backspace over a letter of several bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TypedInput.h"

namespace {

using Lines = std::vector<std::string>;

// Tier of TypedLineSplitter: unit
TEST(TypedLineSplitter, LinesEndAtAnyLineEndAndABackspaceTakesBackALetter) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // as the reads hand them over
        Lines lines;
    };
    const Case cases[] = {
        {"Enter alone", {"\n"}, {""}},
        {"a scanner's CR LF is one Enter", {"PCB-0042\r\n"}, {"PCB-0042"}},
        {"CR LF cut between two reads", {"PCB-0042\r", "\nPCB-0043\r"}, {"PCB-0042", "PCB-0043"}},
        {"CR alone, LF alone", {"A\rB\nC\r\rD"}, {"A", "B", "C", ""}},
        {"a line over several reads", {"PC", "B-00", "42\n"}, {"PCB-0042"}},
        {"a backspace over a letter of two bytes", {"Gr\xc3\xbc\b\xc3\xb6\x7f" "o\n"}, {"Gro"}},
        {"a backspace on nothing", {"\b\bA\n"}, {"A"}},
        {"no line end yet", {"PCB"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedLineSplitter splitter;
        Lines lines;
        for (const std::string& read : c.reads) splitter.Take(read.data(), read.size(), lines);
        EXPECT_EQ(lines, c.lines);
    }

    // Input that never ends a line cannot take the memory.
    TypedLineSplitter splitter;
    Lines lines;
    const std::string flood(100000, 'x');
    splitter.Take(flood.data(), flood.size(), lines);
    splitter.Take("\n", 1, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(TypedLineSplitter::kLongest, 'x'));
}

}  // namespace

// What the operator types or scans before Enter, cut into lines however the
// bytes come: a scanner's CR, LF or CR LF, a read that ends mid-line, a
// backspace over a letter of several bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/TypedInput.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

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

// Tier of TypedInput: unit
// Standard input a pipe, as a script or another program gives it: every
// line comes whole, and its end is told, the lines before it kept.
TEST(TypedInput, LinesFromAPipeComeWholeAndItsEndIsTold) {
    const std::string typed = "PCB-0042\r\n\nPCB-0043\rpart";
#ifdef _WIN32
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HANDLE ownInput = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    DWORD written = 0;
    WriteFile(writeEnd, typed.data(), static_cast<DWORD>(typed.size()), &written, nullptr);
    CloseHandle(writeEnd);
#else
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int ownInput = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    ASSERT_EQ(write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(ends[1]);
#endif
    std::vector<std::string> lines;
    bool open = true;
    for (int look = 0; open && look < 1000; ++look) {
        open = TakeTypedLines(lines);
        if (open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#ifdef _WIN32
    SetStdHandle(STD_INPUT_HANDLE, ownInput);
#else
    dup2(ownInput, STDIN_FILENO);
    close(ownInput);
#endif
    EXPECT_FALSE(open);
    EXPECT_EQ(lines, (Lines{"PCB-0042", "", "PCB-0043"}));
}

}  // namespace

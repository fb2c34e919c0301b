#pragma once
// What the operator types on standard input while a program runs on its own,
// read without waiting: a station's Enter, which starts the ports that wait,
// and the line typed or scanned before it (a barcode scanner types its label
// and then Enter).

#include <cstddef>
#include <string>
#include <vector>

// The lines that came on standard input since the last call, each without
// its line end, appended to `lines`, without waiting for any. False once
// standard input has ended, is closed, or cannot be read (with the lines that
// came before), so that the caller stops looking.
bool TakeTypedLines(std::vector<std::string>& lines);

// Whether the terminal itself shows each line end typed there as a new line
// (a terminal's echo), which moves whatever is drawn below it.
bool TypedLinesEcho();

// Bytes as they come from a pipe, a file or a terminal, cut into lines: a
// line ends at LF, CR or CR LF (scanners send any of them); a backspace or
// DEL takes back the letter before it. A line longer than kLongest bytes
// keeps its first kLongest.
class TypedLineSplitter {
public:
    static constexpr size_t kLongest = 1024;
    void Take(const char* bytes, size_t count, std::vector<std::string>& lines);

private:
    std::string pending_;
    bool afterCr_ = false;
};

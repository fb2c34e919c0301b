#pragma once
// Text laid out for a terminal: its width in columns, one per code point
// (the text is escaped already), and lines that keep within it.

#include <cstdio>
#include <string>

// Columns the text takes.
size_t Columns(const std::string& text);
// The first `columns` columns of the text.
std::string FirstColumns(const std::string& text, size_t columns);
// The text, spaces behind it up to `columns`.
std::string Padded(std::string text, size_t columns);

// "12:05": whole seconds as minutes and seconds.
std::string MinutesAndSeconds(long long seconds);

// How wide the lines a person reads on `stream` may be: 80 columns, or the
// terminal's width when it is narrower.
size_t LineColumns(std::FILE* stream);

// The text in lines of at most `columns` columns, each ending with a line
// end, broken at spaces; the lines after the first begin with `indent`
// spaces. A word too long for a line is cut where the line ends.
std::string Wrapped(const std::string& text, size_t columns, size_t indent = 2);

// Text laid out within a terminal's width.
#include "cli/text/TerminalText.h"

#include <algorithm>

#include "platform/PrintableText.h"
#include "platform/Terminal.h"

namespace {

constexpr size_t kReadableColumns = 80;

// Where the code point after the one at `at` begins.
size_t NextCodePoint(const std::string& text, size_t at) {
    return at + std::max<size_t>(1, Utf8SequenceLength(text, at));
}

}  // namespace

size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t at = 0; at < text.size(); ++columns) at = NextCodePoint(text, at);
    return columns;
}

std::string FirstColumns(const std::string& text, size_t columns) {
    size_t at = 0;
    for (size_t taken = 0; at < text.size() && taken < columns; ++taken) at = NextCodePoint(text, at);
    return text.substr(0, at);
}

std::string Padded(std::string text, size_t columns) {
    const size_t have = Columns(text);
    if (have < columns) text.append(columns - have, ' ');
    return text;
}

std::string MinutesAndSeconds(long long seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

size_t LineColumns(std::FILE* stream) {
    const int terminal = TerminalColumns(stream);
    return terminal > 0 ? std::min(kReadableColumns, static_cast<size_t>(terminal)) : kReadableColumns;
}

std::string Wrapped(const std::string& text, size_t columns, size_t indent) {
    columns = std::max<size_t>(columns, 1);
    // A line must hold something beside its indent.
    indent = std::min(indent, columns - 1);
    std::string lines, line;
    size_t lineColumns = 0;
    bool lineHasWord = false;
    const auto endLine = [&] {
        lines += line + "\n";
        line.assign(indent, ' ');
        lineColumns = indent;
        lineHasWord = false;
    };
    // Spaces between words are kept as they are within a line (the help's
    // columns), and dropped where the line breaks.
    size_t at = 0;
    while (at < text.size()) {
        const size_t wordStart = std::min(text.find_first_not_of(' ', at), text.size());
        const size_t gap = wordStart - at;
        if (wordStart == text.size()) break;
        const size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
        std::string word = text.substr(wordStart, wordEnd - wordStart);
        at = wordEnd;
        size_t wordColumns = Columns(word);
        if (lineHasWord && lineColumns + gap + wordColumns > columns) {
            endLine();
        } else if (gap <= columns - lineColumns) {
            line.append(gap, ' ');
            lineColumns += gap;
        }
        while (lineColumns + wordColumns > columns) {
            const std::string part = FirstColumns(word, columns - lineColumns);
            line += part;
            word.erase(0, part.size());
            wordColumns = Columns(word);
            endLine();
        }
        line += word;
        lineColumns += wordColumns;
        lineHasWord = true;
    }
    if (lineHasWord || lines.empty()) lines += line + "\n";
    return lines;
}

#include "image/HexFileCheck.h"

#include <unordered_map>

#include "image/HexReader.h"
#include "image/ImageTable.h"

namespace {

// The reader handles lines in pieces of this many characters; a longer
// record would be read as two lines, the second no record at all.
constexpr size_t kLongestLine = 399;
// ':', count, address, type and checksum around the data digits.
constexpr size_t kRecordFrame = 11;
constexpr int kTypeEnd = 1;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllBlank(const std::string& line, size_t from) {
    for (size_t i = from; i < line.size(); ++i)
        if (!IsBlank(line[i])) return false;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Empty when the line is a whole record; otherwise what is wrong with it.
std::string RecordProblem(const std::string& line, const std::string& name, int& type) {
    if (line.empty() || line[0] != ':') return name + " does not begin with ':'";
    size_t needed = kRecordFrame;
    for (size_t i = 1; i < line.size() && i < needed; ++i) {
        if (HexValue(line[i]) < 0)
            return name + ": character " + std::to_string(i + 1) + " is no hex digit, where the record needs one";
        if (i == 2) needed += 2 * static_cast<size_t>(HexValue(line[1]) * 16 + HexValue(line[2]));
    }
    if (line.size() < needed) {
        const std::string count =
            line.size() > 2 ? std::to_string((needed - kRecordFrame) / 2) + " data bytes" : "its data bytes";
        return name + " is cut short: a record of " + count + " takes " + std::to_string(needed) +
               " characters, the line has " + std::to_string(line.size());
    }
    if (!AllBlank(line, needed))
        return name + " goes on past the " + std::to_string(needed) + " characters its count says";
    if (line.size() > kLongestLine)
        return name + " is longer than the " + std::to_string(kLongestLine) + " characters a line may have";
    type = HexValue(line[7]) * 16 + HexValue(line[8]);
    return {};
}

class RecordLines : public MemoLines {
public:
    explicit RecordLines(const std::vector<std::string>& records) : records_(records) {}
    int Count() const override { return static_cast<int>(records_.size()); }
    std::string Line(int index) const override { return records_[static_cast<size_t>(index)]; }

private:
    const std::vector<std::string>& records_;
};

}  // namespace

HexFileCheck CheckHexFile(const std::string& text) {
    HexFileCheck check;
    const std::vector<std::string> lines = SplitLines(text);
    size_t endLine = 0;  // counted from 1; 0 before the end record
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name = "line " + std::to_string(i + 1);
        if (endLine != 0) {
            if (AllBlank(lines[i], 0)) continue;
            check.problem = name + " follows the end record of line " + std::to_string(endLine) +
                            ": the file holds more than one image, or text that is no record";
            return check;
        }
        int type = -1;
        check.problem = RecordProblem(lines[i], name, type);
        if (!check.problem.empty()) return check;
        if (type == kTypeEnd) endLine = i + 1;
    }
    if (endLine == 0) {
        check.problem = lines.empty() ? std::string("the file is empty")
                                      : "the file ends at line " + std::to_string(lines.size()) +
                                            " without an end record: it is cut short";
        return check;
    }
    check.records.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(endLine));
    check.sound = true;
    return check;
}

int LoadCheckedRecords(const std::vector<std::string>& records) { return LoadImageFromMemo(RecordLines(records)); }

RepeatedAddress FindRepeatedAddress(int32_t from) {
    std::unordered_map<uint32_t, int32_t> firstEntry;
    firstEntry.reserve(static_cast<size_t>(ImageCount));
    for (int32_t i = 0; i < ImageCount; ++i) {
        const auto [at, added] = firstEntry.emplace(ImageTable[i].address, i);
        if (!added && i >= from) return {at->second, i};
    }
    return {};
}

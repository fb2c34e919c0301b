#include "image/HexFileCheck.h"

#include <cstdio>
#include <unordered_map>

#include "image/HexReader.h"
#include "image/ImageTable.h"

namespace {

// The reader takes a line and its line end in 399 characters at most; a
// longer record leaves its end, or more, for a line of its own that is no
// record at all.
constexpr size_t kLongestLine = 398;
// ':', count, address, type and checksum around the data digits.
constexpr size_t kRecordFrame = 11;
constexpr int kTypeData = 0;
constexpr int kTypeEnd = 1;
constexpr int kTypeUpperAddress = 4;
// The upper address digits: the four data digits of a type-4 record.
constexpr int kUpperAddressBytes = 2;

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

// LF, CR LF and a lone CR end a line alike, as in the reader.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Empty when the reader loads a record of this type as the file means it.
// It skips segment and start addresses (types 2, 3 and 5): data meant for a
// segment's base plus its offset would land at the offset alone, and start
// addresses belong to processors that run from them.
std::string TypeProblem(const std::string& name, int type, int count) {
    char typeText[8];
    std::snprintf(typeText, sizeof typeText, "%02X", static_cast<unsigned>(type));
    const auto noAddressOf = [&](const char* what) {
        return name + " is a record of type " + typeText + " (" + what +
               "): the tool places no segment or start addresses, so the device would not hold the image as the "
               "file means it";
    };
    switch (type) {
    case kTypeData:
    case kTypeEnd: return {};
    case kTypeUpperAddress:
        if (count == kUpperAddressBytes) return {};
        return name + " gives the upper address in " + std::to_string(count) + " bytes, not " +
               std::to_string(kUpperAddressBytes) + ": the data after it would land elsewhere";
    case 2: return noAddressOf("extended segment address");
    case 3: return noAddressOf("start segment address");
    case 5: return noAddressOf("start linear address");
    default: return name + " is a record of type " + typeText + ", which Intel HEX does not have";
    }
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
        return name + " is longer than the " + std::to_string(kLongestLine) + " characters a record's line may have";
    type = HexValue(line[7]) * 16 + HexValue(line[8]);
    return TypeProblem(name, type, static_cast<int>((needed - kRecordFrame) / 2));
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

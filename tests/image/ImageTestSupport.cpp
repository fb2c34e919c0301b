/*
 * Builds what the image tests feed in and reads back what they check: HEX record text, table
 * contents and files on disk. DataRecords cuts a byte pattern into pieces and has Record format
 * each one, and Join can turn such a list into the text of a file. Preload and Entries write and
 * read the global ImageTable directly, with ImageCount as the limit. A TempDir owns its directory
 * from constructor to destructor, so files written through it last only as long as the object.
 */
#include "tests/image/ImageTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "image/BuiltInImage.h"

ListLines BuiltInLineList() { return ListLines({kBuiltInImageLines, kBuiltInImageLines + kBuiltInImageLineCount}); }

// The length field is one byte, so data may hold at most 255 bytes. Record(0, 0, {0x01}) sums 01
// 00 00 00 01 to 2 and gives ":0100000001FE".
std::string Record(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset & 0xFF), type};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = ":";
    char digits[3];
    for (uint8_t b : body) {
        sum += b;
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 becomes 00 and still fits
    // the two digits.
    std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return text + digits;
}

std::vector<std::string> DataRecords(int count) {
    std::vector<std::string> lines;
    // A count of 20 gives 16 bytes at offset 0 and 4 at offset 0x10; a count of 0 gives no
    // records.
    for (int start = 0; start < count; start += 16) {
        std::vector<uint8_t> data;
        for (int i = start; i < count && i < start + 16; ++i) data.push_back(static_cast<uint8_t>(i & 0xFF));
        lines.push_back(Record(static_cast<uint16_t>(start), 0, data));
    }
    return lines;
}

std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    for (int32_t i = 0; i < ImageCount; ++i)
        entries.push_back({ImageTable[i].address, ImageTable[i].value, ImageTable[i].line});
    return entries;
}

void Preload(int32_t count) {
    ClearImage();
    // Entries are stored without AppendImageEntry, so nothing here checks count against the table
    // size and ImageCount has to be set by hand.
    for (int32_t i = 0; i < count; ++i) ImageTable[i] = ImageEntry{static_cast<uint32_t>(i), 0x55, 1};
    ImageCount = count;
}

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(random()));
        // create_directory gives false when the name is already taken, and another random name is
        // tried.
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // With an error_code remove_all reports a failure there and does not throw it out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    // Binary mode keeps line ends as given. The stream closes on return, so the caller finds the
    // complete file.
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file.string();
}

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

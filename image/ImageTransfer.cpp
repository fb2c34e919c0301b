#include "image/ImageTransfer.h"

#include <cstdio>

#include "image/ImageTable.h"

namespace {

constexpr char kHeader[] = "velko-image ";
constexpr int kBytesPerLine = 32;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly `digits` upper-case hex digits at `at`, as the encoder writes them.
bool ReadHex(const std::string& text, size_t& at, int digits, uint32_t& value) {
    if (text.size() - at < static_cast<size_t>(digits)) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[at + static_cast<size_t>(i)]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    at += static_cast<size_t>(digits);
    return true;
}

bool Decode(const std::string& text) {
    size_t at = sizeof kHeader - 1;
    if (text.compare(0, at, kHeader) != 0) return false;
    const size_t headerEnd = text.find('\n', at);
    if (headerEnd == std::string::npos || headerEnd == at || headerEnd - at > 5) return false;
    uint32_t entries = 0;
    for (; at < headerEnd; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        entries = entries * 10 + static_cast<uint32_t>(text[at] - '0');
    }
    // A data record of an odd count loads all its bytes, so any count may
    // come; the readers never leave a full table.
    if (entries >= static_cast<uint32_t>(kImageCapacity)) return false;
    at = headerEnd + 1;
    while (at < text.size()) {
        uint32_t address = 0;
        if (!ReadHex(text, at, 8, address) || at >= text.size() || text[at++] != ' ') return false;
        int bytes = 0;
        for (; at < text.size() && text[at] != '\n'; ++bytes, ++address) {
            uint32_t value = 0;
            if (bytes == kBytesPerLine || !ReadHex(text, at, 2, value)) return false;
            if (static_cast<uint32_t>(ImageCount) >= entries) return false;
            AppendImageEntry(address, static_cast<uint16_t>(value), 0);
        }
        if (bytes == 0 || at >= text.size()) return false;
        ++at;
    }
    return static_cast<uint32_t>(ImageCount) == entries;
}

}  // namespace

std::string EncodeImageTable() {
    std::string text = kHeader + std::to_string(ImageCount) + "\n";
    char digits[16];
    for (int32_t index = 0; index < ImageCount;) {
        std::snprintf(digits, sizeof digits, "%08X ", static_cast<unsigned>(ImageTable[index].address));
        text += digits;
        int bytes = 0;
        do {
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(ImageTable[index].value & 0xFF));
            text += digits;
            ++index;
            ++bytes;
        } while (index < ImageCount && bytes < kBytesPerLine &&
                 ImageTable[index].address == ImageTable[index - 1].address + 1);
        text += '\n';
    }
    return text;
}

bool DecodeImageTable(const std::string& text) {
    ClearImage();
    // Only the encoder's own text, to the letter: a count written with a
    // leading zero, or a run cut where the encoder would not cut it, is not
    // what the parent handed over.
    if (Decode(text) && EncodeImageTable() == text) return true;
    ClearImage();
    return false;
}

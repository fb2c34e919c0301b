#include "platform/PrintableText.h"

#include <cstdio>

namespace {

unsigned char Byte(std::string_view text, size_t at) { return static_cast<unsigned char>(text[at]); }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendEscaped(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t at) {
    const unsigned char lead = Byte(text, at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned long codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(Byte(text, at + i))) return 0;
        codePoint = codePoint << 6 | (Byte(text, at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = Byte(text, at);
        const size_t length = Utf8SequenceLength(text, at);
        // U+0080 to U+009F, C2 80 to C2 9F: a terminal may take U+009B as
        // the start of an escape sequence.
        const bool c1Control = length == 2 && byte == 0xC2 && Byte(text, at + 1) < 0xA0;
        if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F)) || c1Control) {
            for (size_t i = 0; i < (c1Control ? 2u : 1u); ++i) AppendEscaped(out, Byte(text, at + i));
            at += c1Control ? 2 : 1;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

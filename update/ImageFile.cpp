#include "update/ImageFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "link/Trace.h"

std::string PrintableText(const char* path) {
    if (path == nullptr) return "\"\"";
    std::string text;
    for (const char* c = path; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte != 0x7F) {
            text += *c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
    }
    return text;
}

namespace {

// A failed file load leaves the table as it was, with the bytes read before
// a failing disk stopped it, or empty: a line that is no record and a table
// that fills up both empty it, the built-in firmware included.
std::string WhatBecameOfTheImage(int32_t countBefore) {
    if (ImageCount == 0)
        return "the image is now empty, the built-in firmware too: updates are refused until the tool is "
               "restarted or another file is appended";
    if (ImageCount == countBefore) return "the image is as it was";
    return "the image keeps the bytes read before the failure";
}

}  // namespace

int AppendImageFile(const char* path) {
    const int32_t countBefore = ImageCount;
    const int result = LoadImageFromFile(path);
    if (result == 0) return result;
    const std::string report =
        PrintableText(path) + ": " + LastLoadFailure() + "; " + WhatBecameOfTheImage(countBefore);
    std::fprintf(stderr, "velko-firmware: cannot append %s\n", report.c_str());
    if (TraceEnabled) {
        TraceFault(("HEX file not appended: " + report).c_str());
        FlushTrace();
    }
    return result;
}

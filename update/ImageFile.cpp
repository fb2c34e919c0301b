#include "update/ImageFile.h"

#include <cstdint>
#include <string>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "link/Trace.h"
#include "platform/PrintableText.h"
#include "update/UpdateEvents.h"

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
        PrintableText(path == nullptr ? "" : path) + ": " + LastLoadFailure() + "; " + WhatBecameOfTheImage(countBefore);
    ReportProblem("cannot append " + report);
    if (TraceEnabled) {
        TraceFault(("HEX file not appended: " + report).c_str());
        FlushTrace();
    }
    return result;
}

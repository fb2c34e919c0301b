#pragma once
// The firmware that the tool installs, embedded from image/firmware.hex at
// build time: the lines the window's memo starts with.

#include <string>

#include "image/HexReader.h"

extern const char* const kBuiltInImageLines[];
extern const int kBuiltInImageLineCount;

// The built-in lines as the memo reader takes them, for a front end with no
// memo (the command line).
class BuiltInImageLines : public MemoLines {
public:
    int Count() const override { return kBuiltInImageLineCount; }
    std::string Line(int index) const override { return kBuiltInImageLines[index]; }
};

#pragma once
// The firmware that the tool installs, embedded from image/firmware.hex at
// build time: the initial lines of Memo1.

extern const char* const kBuiltInImageLines[];
extern const int kBuiltInImageLineCount;

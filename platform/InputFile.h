#pragma once
// A file the user named, opened for reading: the HEX files that "open"
// appends to the image. Binary on every platform: the HEX reader takes a
// CR LF line end like LF itself, and a text-mode read on Windows would end
// the file at a 0x1A byte.

#include <cstdio>
#include <string>

// The file at path, open for reading; nullptr, with `error` saying why in
// words, when it cannot be opened. The caller closes it with fclose. On
// Windows path is UTF-8 and may be of any length.
std::FILE* OpenInputFile(const char* path, std::string& error);

#pragma once
// A HEX file that the user asks for, appended to the image: what "open" does.
// The command line reads its files with the same reader and reports a
// failure in its own words.

#include <string>

// A file's name or a user's argument as it stands in a line of text: control
// characters (a newline in a name) written as \xNN, so that the line stays
// one line; a null text as "".
std::string PrintableText(const char* path);

// LoadImageFromFile on path, with its result. A load that fails says so in
// one line on standard error and in a '!' line of the trace: the file, why,
// and what became of the image; the window itself shows nothing.
int AppendImageFile(const char* path);

#pragma once
// The image an update from the command line writes: the built-in one, a file
// instead (--image), or files behind the built-in one (--append, as "open"
// does), read by the same readers as the window's.

#include <string>

#include "cli/CommandLine.h"

// Fills the image table as the options say. False, with `problem` in one
// line naming the file and why, when a file cannot be read as an image or
// the table ends up empty.
bool LoadChosenImage(const CommandLine& options, std::string& problem);

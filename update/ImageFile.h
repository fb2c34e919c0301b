#pragma once
// A HEX file that the user asks for, appended to the image: what "open" does,
// and what a command line's option for it will do.

// LoadImageFromFile on path, with its result. A load that fails says so in
// one line on standard error and in a '!' line of the trace: the file, why,
// and what became of the image; the window itself shows nothing.
int AppendImageFile(const char* path);

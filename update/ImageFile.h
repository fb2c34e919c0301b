#pragma once
// A HEX file that the user asks for, appended to the image: what "open" does.
// The command line reads its files with the same reader and reports a
// failure in its own words.

// LoadImageFromFile on path, with its result. A load that fails says so as a
// problem (ReportProblem) and in a '!' line of the trace: the file, why, and
// what became of the image; the window itself shows nothing.
int AppendImageFile(const char* path);

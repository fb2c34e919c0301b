#pragma once
// The image an update from the command line writes: the built-in one, a file
// instead (--image), or files behind the built-in one (--append, as "open"
// does). The process that starts the workers reads each file once and
// checks it before any device is touched; the workers take the checked
// image from it, never the files themselves.

#include <string>

#include "cli/options/CommandLine.h"
#include "update/SentImage.h"

struct ChosenImage {
    std::string source;  // "built-in", a file, or "built-in + FILE + ..."
    SentImage sent;
    std::string fileSha256;  // --image: the SHA-256 of its file, as read and checked
};

// Fills the image table as the options say, each file read once and checked
// (image/HexFileCheck.h): no address given twice, every byte where the
// device will hold it (update/WritePasses.h), something for program memory,
// and the SHA-256 that --expect-sha256 asks for: the image's, or for one
// --image file that of the file. False, with `problem` in one line naming
// the file, the line and why, otherwise.
bool LoadChosenImage(const CommandLine& options, ChosenImage& image, std::string& problem);

// A worker's image: the one handed over in options.checkedImage, else the
// built-in one. False, with `problem`, unless its SHA-256 is the one the
// worker was given.
bool LoadHandedOverImage(const CommandLine& options, std::string& problem);

#include "cli/ChosenImage.h"

#include "image/BuiltInImage.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "platform/PrintableText.h"

namespace {

// The reader itself fails a file that leaves the table empty.
bool LoadFile(const std::string& path, std::string& problem) {
    if (LoadImageFromFile(path.c_str()) == 0) return true;
    problem = "cannot use " + PrintableText(path.c_str()) + " as an image: " + LastLoadFailure();
    return false;
}

}  // namespace

bool LoadChosenImage(const CommandLine& options, std::string& problem) {
    ClearImage();
    if (!options.imageFile.empty()) return LoadFile(options.imageFile, problem);
    LoadImageFromMemo(BuiltInImageLines{});
    // The files load in the order given, each behind what is already there.
    for (const std::string& file : options.appendFiles)
        if (!LoadFile(file, problem)) return false;
    return true;
}

#include "cli/ChosenImage.h"

#include "image/BuiltInImage.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"

namespace {

bool LoadFile(const std::string& path, std::string& problem) {
    const int result = LoadImageFromFile(path.c_str());
    if (result == 0 && ImageCount > 0) return true;
    problem = "cannot use " + path + " as an image: " + (result < 0 ? LastLoadFailure() : "it holds no data");
    return false;
}

}  // namespace

bool LoadChosenImage(const CommandLine& options, std::string& problem) {
    ClearImage();
    if (!options.imageFile.empty()) return LoadFile(options.imageFile, problem);
    LoadImageFromMemo(BuiltInImageLines{});
    for (const std::string& file : options.appendFiles)
        if (!LoadFile(file, problem)) return false;
    return true;
}

// The image an update writes, read from its files once and checked.
#include "cli/options/ChosenImage.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "image/BuiltInImage.h"
#include "image/HexFileCheck.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "image/ImageTransfer.h"
#include "image/Sha256.h"
#include "platform/InputFile.h"
#include "platform/PrintableText.h"
#include "update/WritePasses.h"

namespace {

// Far more than the longest file of the most bytes the table holds; a
// larger file is no image for this device.
constexpr size_t kLargestFile = 4 * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, read once.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(OpenInputFile(path.c_str(), error));
    if (!file) return false;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
        text.append(chunk, got);
        if (text.size() > kLargestFile) {
            error = "it is larger than " + std::to_string(kLargestFile / (1024 * 1024)) +
                    " MiB, far more than any image the tool can hold";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        error = "it cannot be read to its end";
        return false;
    }
    return true;
}

// One load's entries: from the previous source's `end` up to its own.
struct Source {
    std::string name;  // as it stands in a message
    int32_t end;
};

const Source& SourceOf(const std::vector<Source>& sources, int32_t entry) {
    for (const Source& source : sources)
        if (entry < source.end) return source;
    return sources.back();
}

std::string Hex(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

// Loads and checks one file; `fileSha256` gets the SHA-256 of the bytes that
// were checked, as sha256sum gives it for the file.
bool LoadFile(const std::string& path, std::vector<Source>& sources, std::string& fileSha256,
              std::string& problem) {
    const std::string name = PrintableText(path.c_str());
    const auto fail = [&](const std::string& reason) {
        problem = "cannot use " + name + " as an image: " + reason;
        return false;
    };
    std::string text, error;
    if (!ReadWholeFile(path, text, error)) return fail(error);
    Sha256 fileHash;
    fileHash.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    fileSha256 = HexDigest(fileHash.Finish());
    const HexFileCheck check = CheckHexFile(text);
    if (!check.sound) return fail(check.problem);
    const int32_t before = ImageCount;
    if (LoadCheckedRecords(check.records) != 0) return fail(LastLoadFailure());
    sources.push_back({name, ImageCount});
    const RepeatedAddress repeated = FindRepeatedAddress(before);
    if (repeated.again < 0) {
        const std::string placement = PlacementProblem(before);
        return placement.empty() || fail(placement);
    }
    const Source& first = SourceOf(sources, repeated.first);
    const ImageEntry& again = ImageTable[repeated.again];
    std::string earlier = "line " + std::to_string(ImageTable[repeated.first].line);
    if (&first != &sources.back()) earlier += " of " + first.name;
    return fail("line " + std::to_string(again.line) + " gives address " + Hex(again.address) + " again, after " +
                earlier + ": flash would keep the AND of both values, so the device would hold neither");
}

// A release page publishes the SHA-256 of its file, a line pins the image's
// own (update/SentImage.h): for one --image file either names what is
// written, since the file was read once and checked whole.
std::string ExpectationProblem(const CommandLine& options, const ChosenImage& image) {
    const std::string& expected = options.expectSha256;
    if (expected.empty() || expected == image.sent.sha256 || expected == image.fileSha256) return {};
    const std::string file =
        image.fileSha256.empty() ? std::string() : " (its file's, as sha256sum gives it, is " + image.fileSha256 + ")";
    return "the image's SHA-256 is " + image.sent.sha256 + file + ", not the " + expected +
           " that --expect-sha256 asks for";
}

}  // namespace

bool LoadChosenImage(const CommandLine& options, ChosenImage& image, std::string& problem) {
    ClearImage();
    image = {};
    std::vector<Source> sources;
    std::vector<std::string> files = options.appendFiles;
    if (!options.imageFile.empty()) {
        files = {options.imageFile};
    } else {
        LoadImageFromMemo(BuiltInImageLines{});
        sources.push_back({"the built-in image", ImageCount});
        image.source = "built-in";
    }
    for (const std::string& file : files) {
        std::string fileSha256;
        if (!LoadFile(file, sources, fileSha256, problem)) return false;
        image.source += (image.source.empty() ? "" : " + ") + PrintableText(file.c_str());
        if (!options.imageFile.empty()) image.fileSha256 = fileSha256;
    }
    image.sent = DescribeSentImage();
    if (image.sent.programMemoryBlocks == 0) {
        problem = "cannot use " + image.source +
                  " as an image: it holds nothing an update writes to program memory (0x0200 to 0x1FFF; "
                  "blocks of 0xFF alone are not written), so the update would erase the device's firmware "
                  "and write nothing in its place";
        return false;
    }
    problem = ExpectationProblem(options, image);
    return problem.empty();
}

bool LoadHandedOverImage(const CommandLine& options, std::string& problem) {
    ClearImage();
    if (options.checkedImage.empty()) {
        LoadImageFromMemo(BuiltInImageLines{});
    } else {
        std::string text, error;
        if (!ReadWholeFile(options.checkedImage, text, error)) {
            problem = "the checked image cannot be read: " + error;
            return false;
        }
        if (!DecodeImageTable(text)) {
            problem = "the checked image was handed over damaged";
            return false;
        }
    }
    const std::string sha256 = DescribeSentImage().sha256;
    if (sha256 == options.expectSha256) return true;
    ClearImage();
    problem = "the image handed over is not the one checked (SHA-256 " + sha256 + ")";
    return false;
}

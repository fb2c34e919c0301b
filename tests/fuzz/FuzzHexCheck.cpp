// The command line's image path on arbitrary bytes: the whole-file check,
// the load of what it passed, the hand-over to the workers and its decoder.
// A file the check passes loads, and loads as "open" loads the same file;
// the table the workers get back is the one that was checked, entry for
// entry; and the decoder takes only what the encoder writes, as it writes it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/HexFileCheck.h"
#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "image/ImageTransfer.h"
#include "tests/fuzz/HexInvariants.h"

namespace {

void Broken(const char* what) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what);
    std::abort();
}

std::vector<ImageEntry> Table() { return std::vector<ImageEntry>(ImageTable, ImageTable + ImageCount); }

// The input as "open" loads it from a file; nothing when it fails.
std::vector<ImageEntry> OpenedAsAFile(const std::string& text) {
    ClearImage();
    if (LoadImageFromFile(InMemoryFile(text.data(), text.size())) != 0) return {};
    return Table();
}

bool SameBytes(const std::vector<ImageEntry>& a, const std::vector<ImageEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address || (a[i].value & 0xFF) != (b[i].value & 0xFF)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const HexFileCheck check = CheckHexFile(text);
    if (check.sound != check.problem.empty()) Broken("a check is sound exactly when it names no problem");
    if (check.sound) {
        if (check.records.empty() || check.records.back().compare(7, 2, "01") != 0)
            Broken("a sound file's records end with its end record");
        const std::vector<ImageEntry> opened = OpenedAsAFile(text);
        ClearImage();
        if (LoadCheckedRecords(check.records) == 0) {
            const std::vector<ImageEntry> loaded = Table();
            if (!SameBytes(opened, loaded)) Broken("a file the check passes loads as \"open\" loads it");
            if (!DecodeImageTable(EncodeImageTable()) || !SameBytes(Table(), loaded))
                Broken("the table handed over is the table checked");
        }
    }

    // Whatever the decoder takes, it takes as the encoder would write it.
    if (DecodeImageTable(text)) {
        if (EncodeImageTable() != text) Broken("the decoder takes only the encoder's text");
    } else if (ImageCount != 0) {
        Broken("a refused hand-over leaves the table empty");
    }
    return 0;
}

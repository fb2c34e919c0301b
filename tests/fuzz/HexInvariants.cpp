#include "tests/fuzz/HexInvariants.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/ImageTable.h"
#include "tests/fuzz/Expect.h"

namespace {

// The few-entries table: an odd count, a run that wraps from 0xFFFFFFFF to 0
// and a step back, so that loads append behind something irregular.
constexpr ImageEntry kFewEntries[] = {
    {0xFFFFFFFEu, 0x11, 1}, {0xFFFFFFFFu, 0x22, 1},  {0x00000000u, 0x33, 1},
    {0x00000200u, 0x44, 2}, {0x00000100u, 0x155, 3},
};
constexpr int32_t kFewCount = sizeof kFewEntries / sizeof kFewEntries[0];

// The table as it stood before the load, and where the last run of that
// table started: runs before it end inside the old entries whatever is
// appended, so the walk after a load starts there.
struct Prefill {
    int32_t count = 0;
    int32_t lastRunStart = 0;
    const ImageEntry* entries = nullptr;
};
Prefill Before;

// Entries 50 short of full and one short of full share this pattern: runs of
// 2 bytes, values cycling through all bytes.
ImageEntry NearlyFull[kImageCapacity - 1];

int32_t LastRunStart(const ImageEntry* entries, int32_t count) {
    int32_t start = 0;
    for (int32_t i = 1; i < count; ++i)
        if (i - start == kMaxRunLength || entries[i].address != entries[i - 1].address + 1u) start = i;
    return start;
}

bool SameEntry(const ImageEntry& x, const ImageEntry& y) {
    return x.address == y.address && x.value == y.value && x.line == y.line;
}

}  // namespace

void PrefillImageTable(uint8_t selector) {
    static Prefill choices[4];
    if (choices[1].count == 0) {
        for (int32_t i = 0; i < kImageCapacity - 1; ++i)
            NearlyFull[i] =
                ImageEntry{0x1000u + static_cast<uint32_t>(i) * 3u / 2u, static_cast<uint16_t>(i & 0xFF), 1 + i / 16};
        choices[1] = Prefill{kFewCount, 0, kFewEntries};
        choices[2] = Prefill{kImageCapacity - 50, 0, NearlyFull};
        choices[3] = Prefill{kImageCapacity - 1, 0, NearlyFull};
        for (Prefill& choice : choices) choice.lastRunStart = LastRunStart(choice.entries, choice.count);
    }
    Before = choices[selector & 3];
    if (Before.count > 0)
        std::memcpy(ImageTable, Before.entries, sizeof(ImageEntry) * static_cast<size_t>(Before.count));
    ImageCount = Before.count;
}

void CheckImageAfterLoad(int result, int32_t maxLine) {
    const int32_t prefilled = Before.count;
    Expect(result == 0 || result == -1, "load result is neither 0 nor -1", result);
    Expect(ImageCount >= 0 && ImageCount < kImageCapacity, "ImageCount outside 0..31999", ImageCount);
    // The targets' input always opens and reads, so -1 comes with an empty
    // table: the load emptied it (full table, a line without ':') or ended on
    // an empty one.
    if (result == -1) Expect(ImageCount == 0, "load failed but the table still holds entries", ImageCount);
    // A load that succeeded only appended: everything before it stays.
    if (result == 0) {
        Expect(ImageCount >= prefilled, "successful load lost earlier entries", ImageCount, prefilled);
        if (prefilled > 0 &&
            std::memcmp(ImageTable, Before.entries, sizeof(ImageEntry) * static_cast<size_t>(prefilled)) != 0)
            for (int32_t i = 0; i < prefilled; ++i)
                Expect(SameEntry(ImageTable[i], Before.entries[i]), "earlier entry changed by a load", i);
    }

    int32_t previousLine = 1;
    for (int32_t i = prefilled; i < ImageCount; ++i) {
        const ImageEntry& e = ImageTable[i];
        Expect(e.value <= 0xFF, "entry value wider than one byte", i, e.value);
        Expect(e.line >= previousLine && e.line <= maxLine, "entry line out of order or out of range", i, e.line);
        previousLine = e.line;
    }

    // Walking the runs visits every valid entry once, in order, and each run
    // is as long as the run rule allows. The earlier entries' runs are known
    // when the load kept them.
    int32_t c = result == 0 ? Before.lastRunStart : 0;
    while (c < ImageCount) {
        const ImageRun run = CollectRun(c);
        Expect(run.length >= 1 && run.length <= kMaxRunLength, "run length outside 1..8", c, run.length);
        Expect(c + run.length <= ImageCount, "run reaches past ImageCount", c, run.length);
        Expect(run.startAddress == ImageTable[c].address, "run start address is not its first entry's", c);
        for (int k = 0; k < run.length; ++k) {
            Expect(run.bytes[k] == (ImageTable[c + k].value & 0xFF), "run byte differs from its entry", c, k);
            if (k > 0)
                Expect(ImageTable[c + k].address == ImageTable[c + k - 1].address + 1u,
                       "run spans addresses that do not follow on", c, k);
        }
        const int32_t next = c + run.length;
        if (run.length < kMaxRunLength && next < ImageCount)
            Expect(ImageTable[next].address != ImageTable[next - 1].address + 1u,
                   "run stopped although the next entry follows on", c, run.length);
        c = next;
    }
    Expect(CollectRun(ImageCount).length == 0, "CollectRun past the valid entries gave a run");
    Expect(CollectRun(-1).length == 0, "CollectRun at a negative index gave a run");
}

const char* InMemoryFile(const char* bytes, size_t length) {
    static int file = -1;
    static char path[64];
    if (file < 0) {
        file = memfd_create("fuzz-hex", MFD_CLOEXEC);
        if (file < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    }
    if (ftruncate(file, 0) != 0 || pwrite(file, bytes, length, 0) != static_cast<ssize_t>(length)) {
        std::perror("writing the HEX file");
        std::abort();
    }
    return path;
}

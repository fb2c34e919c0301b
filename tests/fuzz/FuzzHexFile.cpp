// LoadImageFromFile on arbitrary bytes. The first byte picks the table the
// load starts from (see PrefillImageTable); the rest is the file's content.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/fuzz/HexInvariants.h"

namespace {

// One in-memory file per process, rewritten for every input.
int HexFile = -1;
char HexPath[64];

// The lowest free descriptor: it moves up when the reader leaks its file.
int LowestFreeDescriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open /dev/null");
        std::abort();
    }
    close(fd);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (HexFile < 0) {
        HexFile = memfd_create("fuzz-hex", MFD_CLOEXEC);
        if (HexFile < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(HexPath, sizeof HexPath, "/proc/self/fd/%d", HexFile);
    }
    const uint8_t* text = data + 1;
    const size_t length = size - 1;
    if (ftruncate(HexFile, 0) != 0 || pwrite(HexFile, text, length, 0) != static_cast<ssize_t>(length)) {
        std::perror("writing the HEX file");
        std::abort();
    }

    PrefillImageTable(data[0]);
    const int freeBefore = LowestFreeDescriptor();
    const int result = LoadImageFromFile(HexPath);
    if (LowestFreeDescriptor() != freeBefore) {
        std::fprintf(stderr, "\n*** invariant broken: the HEX file was left open\n");
        std::abort();
    }
    // Every piece of at most 399 characters counts as a line.
    CheckImageAfterLoad(result, static_cast<int32_t>(length) + 1);
    return 0;
}

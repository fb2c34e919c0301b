// LoadImageFromFile on arbitrary bytes. The first byte picks the table the
// load starts from (see PrefillImageTable); the rest is the file's content.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/fuzz/HexInvariants.h"

namespace {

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
    const char* path = InMemoryFile(reinterpret_cast<const char*>(data + 1), size - 1);

    PrefillImageTable(data[0]);
    const int freeBefore = LowestFreeDescriptor();
    const int result = LoadImageFromFile(path);
    if (LowestFreeDescriptor() != freeBefore) {
        std::fprintf(stderr, "\n*** invariant broken: the HEX file was left open\n");
        std::abort();
    }
    // Every piece of at most 399 characters counts as a line.
    CheckImageAfterLoad(result, static_cast<int32_t>(size));
    return 0;
}

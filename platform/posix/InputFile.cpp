#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ErrorWords.h"

namespace {

std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    return "not a regular file";
}

}  // namespace

std::FILE* OpenInputFile(const char* path, std::string& error) {
    // Not blocking: opening a pipe without a writer, or a terminal, would
    // otherwise hold the window's thread until something came. What was
    // opened is then looked at, not its name, which may change meanwhile.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorInWords(errno);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = NotAFile(info.st_mode);
        close(fd);
        return nullptr;
    }
    // A regular file never makes a read wait; the flag only had to outlast the open.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = ErrorInWords(errno);
        close(fd);
    }
    return file;
}

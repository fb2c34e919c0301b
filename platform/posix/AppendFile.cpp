#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool AppendFile::Open(const char* path, std::string& error) {
    Close();
    // O_NONBLOCK: a FIFO under that name must not hold the tool at open.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "not a regular file";
        return false;
    }
    handle_ = fd;
    return true;
}

bool AppendFile::Append(const char* bytes, size_t count) {
    while (count > 0 && handle_ >= 0) {
        const ssize_t written = write(static_cast<int>(handle_), bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return count == 0;
}

void AppendFile::Close() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
}

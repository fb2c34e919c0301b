#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/posix/ErrorWords.h"

namespace {

// Others may read or write the file: the trace would show them the traffic.
constexpr mode_t kOpenToOthers = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Why an existing file is not taken; empty when it is. A trace file of the
// user's own that others may read (made beforehand with touch, say) is
// closed to them first.
std::string Refusal(int fd, const struct stat& info, AppendFile::Readers readers) {
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (info.st_uid != geteuid()) return "it belongs to another user (" + UserName(info.st_uid) + ")";
    if ((info.st_mode & kOpenToOthers) && readers == AppendFile::Readers::OwnerOnly &&
        fchmod(fd, info.st_mode & 07777 & ~kOpenToOthers) != 0)
        return "others may read or write it, and it cannot be closed to them: " + ErrorInWords(errno);
    return {};
}

}  // namespace

bool AppendFile::Open(const char* path, std::string& error, Readers readers) {
    Close();
    // O_NONBLOCK: a FIFO under that name must not hold the tool at open.
    // O_NOFOLLOW: a link planted under the name must not lead the trace
    // into another file.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                        readers == Readers::Shared ? 0666 : 0600);
    if (fd < 0) {
        const int failure = errno;
        struct stat named {};
        if (lstat(path, &named) != 0)
            error = ErrorInWords(failure);
        else if (S_ISLNK(named.st_mode))
            error = "it is a symbolic link; name the file itself";
        else if (!S_ISREG(named.st_mode))
            error = "not a regular file";  // a FIFO without a reader, say
        else
            error = ErrorInWords(failure);
        return false;
    }
    struct stat info {};
    error = fstat(fd, &info) == 0 ? Refusal(fd, info, readers) : ErrorInWords(errno);
    if (!error.empty()) {
        close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool AppendFile::Append(const char* bytes, size_t count) {
    if (handle_ < 0) return false;
    const int fd = static_cast<int>(handle_);
    const ExclusiveTurn turn(*this);
    size_t written = 0;
    while (written < count) {
        const ssize_t n = write(fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    if (written == count) return true;
    // The file ends where this append began, never in the middle of it;
    // unless a writer that takes no turn appended behind it meanwhile, whose
    // bytes stay.
    roomLeft_ = written;
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (beforeRepair != nullptr && written > 0) beforeRepair();
    struct stat info {};
    if (written > 0 && end >= static_cast<off_t>(written) && fstat(fd, &info) == 0 && info.st_size == end) {
        while (ftruncate(fd, end - static_cast<off_t>(written)) != 0 && errno == EINTR) {}
    }
    return false;
}

bool AppendFile::Sync(std::string& error) {
    if (handle_ < 0) {
        error = "the file is not open";
        return false;
    }
    while (fsync(static_cast<int>(handle_)) != 0) {
        if (errno == EINTR) continue;
        error = ErrorInWords(errno);
        return false;
    }
    return true;
}

void AppendFile::Close() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
}

size_t AppendFile::RoomBeforeLimit() const {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    struct stat info {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) return 0;
    const rlim_t size = static_cast<rlim_t>(info.st_size);
    return size >= limit.rlim_cur ? 0 : static_cast<size_t>(limit.rlim_cur - size);
}

AppendFile::ExclusiveTurn::ExclusiveTurn(const AppendFile& file) {
    // A turn already held (a trace's append inside its own turn) is kept.
    if (file.handle_ < 0 || file.turnHeld_) return;
    const int fd = static_cast<int>(file.handle_);
    // Another program holding the file (not one of ours) must not stall the
    // update: a thousand looks a millisecond apart, then the append goes on.
    for (int look = 0; look < 1000; ++look) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            file_ = &file;
            file.turnHeld_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

AppendFile::ExclusiveTurn::~ExclusiveTurn() {
    if (file_ == nullptr) return;
    file_->turnHeld_ = false;
    flock(static_cast<int>(file_->handle_), LOCK_UN);
}

bool AppendFile::StillAt(const char* path, std::string& error) const {
    struct stat held {};
    struct stat named {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &held) != 0) {
        error = "the file is not open";
        return false;
    }
    if (lstat(path, &named) != 0) {
        error = errno == ENOENT ? "it was renamed or deleted" : ErrorInWords(errno);
        return false;
    }
    if (S_ISLNK(named.st_mode)) {
        error = "it was replaced by a symbolic link";
        return false;
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        error = "it was replaced by another file";
        return false;
    }
    return true;
}

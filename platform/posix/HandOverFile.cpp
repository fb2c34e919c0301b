#include "platform/HandOverFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Environment.h"
#include "platform/posix/ErrorWords.h"

HandOverFile::~HandOverFile() { Remove(); }

void HandOverFile::Remove() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

bool HandOverFile::Create(const std::string& contents, std::string& error) {
    Remove();
    std::string base = EnvironmentValue("TMPDIR").value_or("");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string pattern = base + "/velko-firmware-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the folder 0700, whatever the umask.
    if (mkdtemp(name.data()) == nullptr) {
        error = "cannot make a folder in " + base + ": " + ErrorInWords(errno);
        return false;
    }
    folder_ = name.data();
    const std::string path = folder_ + "/image";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot make " + path + ": " + ErrorInWords(errno);
        Remove();
        return false;
    }
    path_ = path;
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t wrote = write(fd, contents.data() + written, contents.size() - written);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = "cannot write " + path + ": " + ErrorInWords(wrote < 0 ? errno : ENOSPC);
            close(fd);
            Remove();
            return false;
        }
        written += static_cast<size_t>(wrote);
    }
    if (close(fd) != 0) {
        error = "cannot write " + path + ": " + ErrorInWords(errno);
        Remove();
        return false;
    }
    return true;
}

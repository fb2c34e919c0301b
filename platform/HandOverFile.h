#pragma once
// A file that this program hands to the copies of itself it starts: made in
// a new folder of its own in the user's temporary folder, which only the
// user can enter (on POSIX systems the folder 0700 and the file 0600; on
// Windows the user's own temporary folder, which is closed to other users),
// and removed with its folder when the object goes.

#include <string>

class HandOverFile {
public:
    HandOverFile() = default;
    ~HandOverFile();
    HandOverFile(const HandOverFile&) = delete;
    HandOverFile& operator=(const HandOverFile&) = delete;

    // Writes `contents` to a new such file. False, with `error` in words,
    // when it cannot be made; nothing is left behind then.
    bool Create(const std::string& contents, std::string& error);
    // Its path, UTF-8; empty before Create.
    const std::string& Path() const { return path_; }

private:
    void Remove();

    std::string folder_;
    std::string path_;
};

#pragma once
// A file that is only ever appended to, for a trace whose name comes from
// outside: opened as a plain file or not at all, so that the name cannot make
// the tool write to a device or wait on a pipe; created readable by its owner
// alone when missing, never truncated, and not handed to child processes.
// On POSIX systems the name must not be a symbolic link, and an existing file
// must be the user's own; it is closed to others (mode 600) if it was open to
// them, since a trace shows what the tool wrote to the device.

#include <cstddef>
#include <cstdint>
#include <string>

class AppendFile {
public:
    // Who the file is for: the user alone, as above (a trace); or a log that
    // others read and other processes append to at the same time (a
    // station's records): made as the user's defaults make files (the umask;
    // on Windows the folder's security), taken whoever may read it, still a
    // plain file of the user's own and no link, and on Windows open to other
    // writers.
    enum class Readers { OwnerOnly, Shared };

    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // False, with `error` saying why in words, when path cannot be opened so.
    // On Windows path is UTF-8 and may be of any length.
    bool Open(const char* path, std::string& error, Readers readers = Readers::OwnerOnly);
    // False when not all bytes were written. Where the system wrote part of
    // them before it failed (a file-size limit lets a write through up to
    // the limit), that part is cut off again, and RoomLeft() tells its size:
    // what the file could still take. 0 where the system does not tell.
    // The write and its repair happen in one ExclusiveTurn, and the part is
    // cut off only while the file still ends with it: bytes that another
    // writer appended are never removed, whether it takes the turn or not.
    bool Append(const char* bytes, size_t count);
    size_t RoomLeft() const { return roomLeft_; }
    // What the file may still grow by before this process's file-size limit
    // (ulimit -f); SIZE_MAX when there is none, or the system has none.
    size_t RoomBeforeLimit() const;
    // Puts what was appended on the disk (fsync; on Windows FlushFileBuffers),
    // for a record that must outlast a power cut. False, with `error` in
    // words, when the system says it is not there.
    bool Sync(std::string& error);
    void Close();

    // Keeps other processes that append to the same file out while it lives,
    // so that an append that is cut off again, or sized to the room left, is
    // never mixed with another's. Waits a second at most for them, then goes
    // on without. On Windows each append is whole anyway and nothing is cut
    // off: it holds nothing.
    class ExclusiveTurn {
    public:
        explicit ExclusiveTurn(const AppendFile& file);
        ~ExclusiveTurn();
        ExclusiveTurn(const ExclusiveTurn&) = delete;
        ExclusiveTurn& operator=(const ExclusiveTurn&) = delete;

    private:
        const AppendFile* file_ = nullptr;  // whose turn this holds; null when none
    };

    // Whether `path` still names the file held open: not renamed, deleted,
    // or replaced by another file or a link. False, with `error` in words,
    // when it does not.
    bool StillAt(const char* path, std::string& error) const;

    // Tests only: runs between a write that went in partly and its repair,
    // to hold open the moment in which another writer could come in.
    static inline void (*beforeRepair)() = nullptr;

private:
    intptr_t handle_ = -1;  // a descriptor, or a Windows file handle
    size_t roomLeft_ = 0;
    mutable bool turnHeld_ = false;  // an ExclusiveTurn of this process holds the file
};

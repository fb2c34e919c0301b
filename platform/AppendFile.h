#pragma once
// A file that is only ever appended to, for a trace whose name comes from
// outside: opened as a plain file or not at all, so that the name cannot make
// the tool write to a device or wait on a pipe; created readable by its owner
// alone when missing, never truncated, and not handed to child processes.

#include <cstddef>
#include <cstdint>
#include <string>

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // False, with `error` saying why in words, when path cannot be opened so.
    bool Open(const char* path, std::string& error);
    // False when not all bytes were written.
    bool Append(const char* bytes, size_t count);
    void Close();

private:
    intptr_t handle_ = -1;  // a descriptor, or a Windows file handle
};

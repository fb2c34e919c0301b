#include "platform/AppendFile.h"

#include "platform/SerialServices.h"
#include "platform/win32/SystemMessage.h"

bool AppendFile::Open(const char* path, std::string& error) {
    Close();
    // Appending only; a handle from a null security descriptor is not inherited.
    HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool AppendFile::Append(const char* bytes, size_t count) {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    while (count > 0 && handle_ != -1) {
        const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return count == 0;
}

void AppendFile::Close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

#include "platform/HandOverFile.h"

#include <windows.h>

#include "platform/win32/SystemMessage.h"
#include "platform/WideText.h"

HandOverFile::~HandOverFile() { Remove(); }

void HandOverFile::Remove() {
    std::wstring wide;
    if (!path_.empty() && ToWide(path_, wide)) DeleteFileW(wide.c_str());
    if (!folder_.empty() && ToWide(folder_, wide)) RemoveDirectoryW(wide.c_str());
    path_.clear();
    folder_.clear();
}

bool HandOverFile::Create(const std::string& contents, std::string& error) {
    Remove();
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        error = "the user's temporary folder is not known";
        return false;
    }
    // A name no other run takes: this process's id and a count.
    std::wstring folder;
    for (unsigned attempt = 0;; ++attempt) {
        folder = std::wstring(base) + L"velko-firmware-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) break;
        const DWORD failure = GetLastError();
        if (failure != ERROR_ALREADY_EXISTS || attempt == 100) {
            error = "cannot make a folder in " + ToUtf8(base) + ": " + SystemMessage(failure);
            return false;
        }
    }
    folder_ = ToUtf8(folder);
    const std::wstring path = folder + L"\\image";
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot make " + ToUtf8(path) + ": " + SystemMessage(GetLastError());
        Remove();
        return false;
    }
    path_ = ToUtf8(path);
    DWORD written = 0;
    const bool whole = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                       written == contents.size();
    const DWORD failure = GetLastError();
    if (!CloseHandle(file) || !whole) {
        error = "cannot write " + path_ + ": " + SystemMessage(whole ? GetLastError() : failure);
        Remove();
        return false;
    }
    return true;
}

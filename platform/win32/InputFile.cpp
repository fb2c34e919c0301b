#include "platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "platform/WideText.h"

std::FILE* OpenInputFile(const char* path, std::string& error) {
    // Through the wide name: fopen would take the path in the ANSI code page.
    std::wstring widePath;
    if (!ToWidePath(path, widePath)) {
        error = "the file name is not UTF-8 text";
        return nullptr;
    }
    std::FILE* file = _wfopen(widePath.c_str(), L"rb");
    if (file == nullptr) error = std::strerror(errno);
    return file;
}

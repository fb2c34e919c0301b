#include "platform/WideText.h"

#include <vector>

#include "platform/SerialServices.h"

namespace {

bool Widen(const std::string& text, DWORD flags, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length) == length;
}

}  // namespace

bool ToWide(const std::string& text, std::wstring& wide) { return Widen(text, MB_ERR_INVALID_CHARS, wide); }

std::wstring ShownWide(const std::string& text) {
    std::wstring wide;
    Widen(text, 0, wide);
    return wide;
}

std::string ToUtf8(const wchar_t* wide) { return ToUtf8(std::wstring(wide == nullptr ? L"" : wide)); }

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

namespace {

// Below this a path of a file works everywhere as it is: MAX_PATH less room
// for the 8.3 name a folder must still be able to take.
constexpr size_t kClassicPathLimit = MAX_PATH - 12;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool ToWidePath(const char* path, std::wstring& wide) {
    if (path == nullptr || !ToWide(path, wide)) return false;
    if (wide.size() < kClassicPathLimit || StartsWith(wide, L"\\\\?\\")) return true;
    // The \\?\ form takes a path as it stands: it must be absolute, with no
    // "." or ".." and only backslashes, which GetFullPathNameW makes of it.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return true;  // left as given; opening it says why it fails
    std::vector<wchar_t> full(needed);
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return true;
    const std::wstring absolute(full.data(), length);
    if (StartsWith(absolute, L"\\\\.\\") || StartsWith(absolute, L"\\\\?\\"))
        wide = absolute;  // a device, or already in the long form
    else if (StartsWith(absolute, L"\\\\"))
        wide = L"\\\\?\\UNC\\" + absolute.substr(2);  // \\server\share\...
    else
        wide = L"\\\\?\\" + absolute;
    return true;
}

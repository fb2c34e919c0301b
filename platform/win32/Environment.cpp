#include "platform/Environment.h"

#include "platform/SerialServices.h"
#include "platform/WideText.h"

std::optional<std::string> EnvironmentValue(const char* name) {
    std::wstring wideName;
    if (!ToWide(name, wideName)) return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
        // An empty variable also gives length 0 and may leave the last error as it was, so an old
        // not-found code must be cleared first.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return ToUtf8(value);
        }
        value.resize(length);  // the size it needs, its terminator included
    }
}

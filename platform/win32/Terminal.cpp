#include "platform/Terminal.h"

#include <io.h>

#include "platform/SerialServices.h"

namespace {

// The console shows this program's text as UTF-8 while it runs; the code page
// is the console's, not the program's, so the one it had is given back when
// the program ends, or the user's console would keep showing UTF-8.
class Utf8Console {
public:
    Utf8Console() : before_(GetConsoleOutputCP()) {
        changed_ = before_ != 0 && before_ != CP_UTF8 && SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (!changed_) return;
        // Text still buffered is shown in the code page it was written for.
        std::fflush(nullptr);
        SetConsoleOutputCP(before_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT before_;
    bool changed_ = false;
};

}  // namespace

bool IsRedrawableTerminal(std::FILE* stream) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    static const Utf8Console utf8;
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

int TerminalColumns(std::FILE* stream) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

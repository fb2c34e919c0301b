// Prints what the tool's window shows, read from outside as any program can:
// the frame and client area, and every control's class, text, visibility and
// place. For the Windows window tests under Wine.
//   window-probe.exe "VELKO Firmware 1Z10"
// Lines: "frame L T W H", "client W H", "control CLASS VISIBLE L T W H TEXT".

#include "platform/WindowsHeader.h"

#include <cstdio>

namespace {

BOOL CALLBACK PrintControl(HWND control, LPARAM form) {
    if (GetParent(control) != reinterpret_cast<HWND>(form)) return TRUE;  // the list's own edit field
    char kind[64] = {};
    GetClassNameA(control, kind, sizeof kind);
    char text[256] = {};
    GetWindowTextA(control, text, sizeof text);
    RECT bounds{};
    GetWindowRect(control, &bounds);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(form), reinterpret_cast<POINT*>(&bounds), 2);
    std::printf("control %s %d %ld %ld %ld %ld %s\n", kind, IsWindowVisible(control) ? 1 : 0, bounds.left, bounds.top,
                bounds.right - bounds.left, bounds.bottom - bounds.top, text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-probe CAPTION\n");
        return 2;
    }
    const HWND form = FindWindowA(nullptr, argv[1]);
    if (form == nullptr || !IsWindowVisible(form)) {
        std::printf("no window\n");
        return 1;
    }
    RECT frame{};
    GetWindowRect(form, &frame);
    RECT client{};
    GetClientRect(form, &client);
    std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    EnumChildWindows(form, PrintControl, reinterpret_cast<LPARAM>(form));
    return 0;
}

// Hints as the common controls' tooltips: one tooltip control per form, with
// a tool for each control whose hint shows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>

#include "ui/TForm.h"

namespace {

const char kTooltipProperty[] = "VelkoFirmwareTooltip";

// The form's tooltip control, made when the first hint shows; it goes with
// the form, which owns it.
HWND TooltipOf(HWND form) {
    auto tooltip = static_cast<HWND>(GetPropA(form, kTooltipProperty));
    if (tooltip != nullptr) return tooltip;
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    tooltip =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetPropA(form, kTooltipProperty, tooltip);
    return tooltip;
}

// The tool for the control, described as every comctl32 version takes it.
TOOLINFOA ToolOf(HWND control) {
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

}  // namespace

// Registers the control's tool with its hint, or takes it away when no hint
// shows.
void ShowHints(const TControl& control) {
    const HWND window = WindowOf(control);
    const HWND tooltip = TooltipOf(GetParent(window));
    TOOLINFOA tool = ToolOf(window);
    SendMessageA(tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    std::string hint = control.Hint();
    if (!control.ShowHint() || hint.empty()) return;
    // A static control lets the mouse through to its parent unless it notifies.
    char windowClass[16] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (lstrcmpiA(windowClass, "STATIC") == 0)
        SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) | SS_NOTIFY);
    tool.lpszText = hint.data();  // the tooltip keeps a copy
    SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

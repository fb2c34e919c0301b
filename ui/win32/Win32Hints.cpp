// Hints as the common controls' tooltips: one tooltip control per form, with
// a tool for each control whose hint shows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>

#include "ui/TForm.h"

namespace {

// The form's tooltip control, made when the first hint shows; it goes with
// the form, which owns it.
HWND NewTooltip(HWND form) {
    return CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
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
    const auto& peer = static_cast<const ControlPeer&>(control.Peer());
    FormPeer& form = *peer.form;
    TOOLINFOA tool = ToolOf(peer.Window());
    if (form.tooltip != nullptr) SendMessageA(form.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    std::string hint = control.Hint();
    if (!control.ShowHint() || hint.empty()) return;
    if (form.tooltip == nullptr) form.tooltip = NewTooltip(form.Window());
    tool.lpszText = hint.data();  // the tooltip keeps a copy
    SendMessageA(form.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

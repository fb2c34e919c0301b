// Hints as the common controls' tooltips: one tooltip control per form, with
// a tool for each control whose hint shows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>

#include <string>

#include "platform/WideText.h"
#include "ui/TForm.h"

namespace {

// The form's tooltip control, made when the first hint shows; it goes with
// the form, which owns it.
HWND NewTooltip(HWND form) {
    return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The tool for the control, described as every comctl32 version takes it.
TOOLINFOW ToolOf(HWND control) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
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
    TOOLINFOW tool = ToolOf(peer.Window());
    if (form.tooltip != nullptr) SendMessageW(form.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!control.ShowHint() || control.Hint().empty()) return;
    // A port's failure holds the system's words, in the system's language.
    std::wstring hint = ShownWide(control.Hint());
    if (form.tooltip == nullptr) form.tooltip = NewTooltip(form.Window());
    tool.lpszText = hint.data();  // the tooltip keeps a copy
    SendMessageW(form.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The controls, the file dialog and the timer as native Win32 windows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WideText.h"
#include "ui/TForm.h"

namespace {

std::wstring WideTextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The controls' peers by their windows, for the messages their form gets.
std::map<HWND, ControlPeer*>& Controls() {
    static std::map<HWND, ControlPeer*> controls;
    return controls;
}

RECT BoundsInParent(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// Sizes the label to its caption in its font, at its left edge.
class LabelPeer : public ControlPeer {
public:
    using ControlPeer::ControlPeer;
    void FontChanged() override { SizeToCaption(); }
    const TColor* TextColour() const override { return &colour; }

    void SizeToCaption() {
        const std::wstring caption = WideTextOf(Window());
        const HDC dc = GetDC(Window());
        const HGDIOBJ previous = SelectObject(dc, FontHandle(font, Dpi()));
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, previous);
        ReleaseDC(Window(), dc);
        SetWindowPos(Window(), nullptr, 0, 0, extent.cx, metrics.tmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    TColor colour{0, 0, 0};
};

class ButtonPeer : public ControlPeer {
public:
    ButtonPeer(HWND window, TButton& button) : ControlPeer(window), button_(button) {}
    void Notified(WORD notification) override {
        if (notification == BN_CLICKED) button_.Click();
    }

private:
    TButton& button_;
};

class ComboPeer : public ControlPeer {
public:
    ComboPeer(HWND window, TComboBox& list) : ControlPeer(window), list_(list) {}

    void Notified(WORD notification) override {
        if (notification == CBN_DROPDOWN) {
            if (list_.OnDropDown) RunHandler(list_.OnDropDown, &list_);
            return;
        }
        if (quiet) return;
        if (notification == CBN_SELCHANGE) {
            if (list_.OnChange) RunHandler(list_.OnChange, &list_);
        } else if (notification == CBN_EDITCHANGE) {
            // Typed text selects no item; dropping the selection would clear
            // the field, so what was typed goes back in, with the caret where
            // it was.
            if (SendMessageW(Window(), CB_GETCURSEL, 0, 0) != CB_ERR) {
                const std::wstring typed = WideTextOf(Window());
                const LRESULT caret = SendMessageW(Window(), CB_GETEDITSEL, 0, 0);
                quiet = true;
                SendMessageW(Window(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
                SetWindowTextW(Window(), typed.c_str());
                SendMessageW(Window(), CB_SETEDITSEL, 0, MAKELPARAM(HIWORD(caret), HIWORD(caret)));
                quiet = false;
            }
            if (list_.OnChange) RunHandler(list_.OnChange, &list_);
        }
    }

    void SetBounds(int left, int top, int width, int height) override {
        ControlPeer::SetBounds(left, top, width, height);
        Place();
    }

    // WM_SETFONT sizes the items of a list that is not drawn by its owner by
    // the new font: they are given their height again.
    void FontChanged() override {
        SendMessageW(Window(), CB_SETITEMHEIGHT, 0, Scaled(itemHeight, Dpi()));
        Place();
    }

    // A drop-down list's window holds its open list too: the closed field
    // plus room for the items the open list shows. The closed field is as
    // high as its selection field and border, which a new font changes: the
    // selection field takes what the height asked for leaves beside the
    // border.
    void Place() {
        const int dpi = Dpi();
        const int height = Scaled(bounds.Height, dpi);
        const RECT placed = BoundsInParent(Window());
        MoveWindow(Window(), placed.left, placed.top, placed.right - placed.left,
                   height + dropDownCount * Scaled(itemHeight, dpi) + Scaled(2, dpi), TRUE);
        // How the field's height turns into the closed height is the
        // system's (its border, and what it adds itself): measured, not
        // assumed.
        LRESULT field = SendMessageW(Window(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        for (int attempt = 0; attempt < 4 && height > 0; ++attempt) {
            const RECT closed = BoundsInParent(Window());
            const LONG missing = height - (closed.bottom - closed.top);
            if (missing == 0) break;
            field += missing;
            SendMessageW(Window(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
        }
    }

    // Set while the code itself changes the list, so no change event runs.
    bool quiet = false;
    int dropDownCount = 8;
    int itemHeight = 16;

private:
    TComboBox& list_;
};

// The memo's stored lines, split at its line ends whatever its wrapping
// shows; split once per change of its text, not once per line asked for.
class MemoPeer : public ControlPeer {
public:
    using ControlPeer::ControlPeer;
    void Notified(WORD notification) override {
        if (notification == EN_CHANGE) stale_ = true;
    }

    const std::vector<std::string>& Lines() {
        if (stale_) {
            lines_.clear();
            const std::string text = TextOf(Window());
            for (size_t start = 0; !text.empty();) {
                const size_t end = text.find("\r\n", start);
                lines_.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 2;
            }
            stale_ = false;
        }
        return lines_;
    }

    // Setting the text from code sends no EN_CHANGE.
    void TextSet() { stale_ = true; }

private:
    std::vector<std::string> lines_;
    bool stale_ = true;
};

class ProgressPeer : public ControlPeer {
public:
    using ControlPeer::ControlPeer;
    // The position the bar holds, of which the system's bar is given only
    // what moves its fill.
    int position = 0;
};

template <class Peer>
Peer& PeerOf(const TControl& control) {
    return static_cast<Peer&>(control.Peer());
}

// A control's window on the form, and its peer of the given kind.
template <class Peer, class... Arguments>
std::unique_ptr<TPeer> NewPeer(TForm* owner, const wchar_t* windowClass, DWORD style, DWORD exStyle,
                               Arguments&... arguments) {
    const HWND window = CreateChild(*owner, windowClass, style, exStyle);
    auto peer = std::make_unique<Peer>(window, arguments...);
    peer->form = &FormPeerOf(*owner);
    peer->font = peer->form->font;  // as asked: the face drawn follows the DPI
    return peer;
}

class TimerPeer : public TPeer {
public:
    explicit TimerPeer(TTimer& timer) : timer(timer) {}
    TTimer& timer;
    UINT_PTR id = 0;
    unsigned interval;
    bool enabled = false;
};

// The armed timers by their system timer id.
std::map<UINT_PTR, TimerPeer*>& ArmedTimers() {
    static std::map<UINT_PTR, TimerPeer*> timers;
    return timers;
}

TimerPeer& TimerPeerOf(TPeer& peer) { return static_cast<TimerPeer&>(peer); }

void CALLBACK TimerTick(HWND, UINT, UINT_PTR id, DWORD) {
    Guarded(0, [id]() -> LRESULT {
        // A tick that was already due when the timer was disarmed runs nothing.
        const auto armed = ArmedTimers().find(id);
        if (armed != ArmedTimers().end() && armed->second->timer.OnTimer)
            RunHandler(armed->second->timer.OnTimer, &armed->second->timer);
        return 0;
    });
}

}  // namespace

std::string TextOf(HWND window) { return ToUtf8(WideTextOf(window)); }

void SetTextOf(HWND window, const std::string& text) { SetWindowTextW(window, ShownWide(text).c_str()); }

ControlPeer::ControlPeer(HWND window) : WindowPeer(window) { Controls()[window] = this; }

ControlPeer::~ControlPeer() { Controls().erase(Window()); }

void ControlPeer::SetBounds(int left, int top, int width, int height) {
    bounds = TRect{left, top, width, height};
    MoveToBounds();
}

void ControlPeer::MoveToBounds() {
    const int dpi = Dpi();
    MoveWindow(Window(), Scaled(bounds.Left, dpi), Scaled(bounds.Top, dpi), Scaled(bounds.Width, dpi),
               Scaled(bounds.Height, dpi), TRUE);
}

void ControlPeer::ApplyFont() {
    SendMessageW(Window(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font, Dpi())), TRUE);
    FontChanged();
}

int ControlPeer::Dpi() const { return form->dpi; }

ControlPeer* ControlPeerOf(HWND window) {
    const auto found = Controls().find(window);
    return found == Controls().end() ? nullptr : found->second;
}

HWND WindowOf(const TControl& control) { return PeerOf<ControlPeer>(control).Window(); }

TControl::TControl(TForm* owner, std::unique_ptr<TPeer> peer) : TComponent(owner), peer_(std::move(peer)) {}

TControl::~TControl() = default;

// As the window stands, scaled back: what a label's text made of it shows.
TRect TControl::BoundsRect() const {
    const ControlPeer& peer = PeerOf<ControlPeer>(*this);
    const RECT bounds = BoundsInParent(peer.Window());
    const int dpi = peer.Dpi();
    return TRect{Unscaled(bounds.left, dpi), Unscaled(bounds.top, dpi), Unscaled(bounds.right - bounds.left, dpi),
                 Unscaled(bounds.bottom - bounds.top, dpi)};
}

void TControl::SetBounds(int left, int top, int width, int height) {
    PeerOf<ControlPeer>(*this).SetBounds(left, top, width, height);
}

bool TControl::Visible() const { return (GetWindowLongPtrW(WindowOf(*this), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) { ShowWindow(WindowOf(*this), visible ? SW_SHOWNA : SW_HIDE); }

TFont TControl::Font() const {
    const ControlPeer& peer = PeerOf<ControlPeer>(*this);
    return FontAt(peer.font, peer.Dpi());
}

void TControl::SetFont(const TFont& font) {
    ControlPeer& peer = PeerOf<ControlPeer>(*this);
    peer.font = font;
    peer.ApplyFont();
}

bool TControl::Focused() const {
    const HWND focused = GetFocus();
    const HWND window = WindowOf(*this);
    return focused != nullptr && (focused == window || IsChild(window, focused));
}

void TControl::SetFocus() {
    const ControlPeer& peer = PeerOf<ControlPeer>(*this);
    // A hidden form takes the focus to this control when it is shown.
    peer.form->focus = peer.Window();
    if (IsWindowVisible(peer.form->Window())) ::SetFocus(peer.Window());
}

// A static control lets the mouse through to its parent, where its hint's
// tool would never see it, unless it notifies; its notifications go unheard.
TLabel::TLabel(TForm* owner)
    : TControl(owner, NewPeer<LabelPeer>(owner, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0)) {}

std::string TLabel::Caption() const { return TextOf(WindowOf(*this)); }

void TLabel::SetCaption(const std::string& caption) {
    LabelPeer& peer = PeerOf<LabelPeer>(*this);
    SetTextOf(peer.Window(), caption);
    peer.SizeToCaption();
}

TColor TLabel::FontColor() const { return PeerOf<LabelPeer>(*this).colour; }

void TLabel::SetFontColor(TColor colour) {
    PeerOf<LabelPeer>(*this).colour = colour;
    InvalidateRect(WindowOf(*this), nullptr, TRUE);
}

TButton::TButton(TForm* owner) : TControl(owner, NewPeer<ButtonPeer>(owner, L"BUTTON", BS_PUSHBUTTON, 0, *this)) {}

std::string TButton::Caption() const { return TextOf(WindowOf(*this)); }

void TButton::SetCaption(const std::string& caption) { SetTextOf(WindowOf(*this), caption); }

TComboBox::TComboBox(TForm* owner)
    : TControl(owner, NewPeer<ComboPeer>(owner, L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0, *this)) {}

void TComboBox::AddItem(const std::string& item) {
    const std::wstring wide = ShownWide(item);
    SendMessageW(WindowOf(*this), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int TComboBox::ItemCount() const { return static_cast<int>(SendMessageW(WindowOf(*this), CB_GETCOUNT, 0, 0)); }

std::string TComboBox::Item(int index) const {
    const HWND list = WindowOf(*this);
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return std::string();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return ToUtf8(text);
}

int TComboBox::ItemIndex() const {
    const LRESULT index = SendMessageW(WindowOf(*this), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TComboBox::SetItemIndex(int index) {
    ComboPeer& peer = PeerOf<ComboPeer>(*this);
    peer.quiet = true;
    SendMessageW(peer.Window(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    peer.quiet = false;
}

std::string TComboBox::Text() const { return TextOf(WindowOf(*this)); }

void TComboBox::SetText(const std::string& text) {
    ComboPeer& peer = PeerOf<ComboPeer>(*this);
    peer.quiet = true;
    SetTextOf(peer.Window(), text);
    peer.quiet = false;
}

int TComboBox::DropDownCount() const { return PeerOf<ComboPeer>(*this).dropDownCount; }

void TComboBox::SetDropDownCount(int count) {
    ComboPeer& peer = PeerOf<ComboPeer>(*this);
    peer.dropDownCount = count;
    peer.Place();
}

int TComboBox::ItemHeight() const { return PeerOf<ComboPeer>(*this).itemHeight; }

void TComboBox::SetItemHeight(int pixels) {
    // A list that is not drawn by its owner sizes its items by the font, and
    // some systems refuse another height; the open list's room is reckoned
    // with this one all the same.
    ComboPeer& peer = PeerOf<ComboPeer>(*this);
    peer.itemHeight = pixels;
    peer.FontChanged();
}

TMemo::TMemo(TForm* owner)
    : TControl(owner,
               NewPeer<MemoPeer>(owner, L"EDIT", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE)) {
    // The built-in image is longer than an edit field takes by default.
    SendMessageW(WindowOf(*this), EM_SETLIMITTEXT, 0, 0);
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    MemoPeer& peer = PeerOf<MemoPeer>(*this);
    SetTextOf(peer.Window(), text);
    peer.TextSet();
}

int TMemo::LineCount() const { return static_cast<int>(PeerOf<MemoPeer>(*this).Lines().size()); }

std::string TMemo::Line(int index) const {
    const std::vector<std::string>& lines = PeerOf<MemoPeer>(*this).Lines();
    if (index < 0 || index >= static_cast<int>(lines.size())) return std::string();
    return lines[static_cast<size_t>(index)];
}

TProgressBar::TProgressBar(TForm* owner) : TControl(owner, NewPeer<ProgressPeer>(owner, PROGRESS_CLASSW, 0, 0)) {}

namespace {

int RangeEnd(HWND bar, BOOL low) { return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, low, 0)); }

// The width of the bar's fill at a position, in pixels inside its border.
int FillWidth(HWND bar, int position) {
    RECT client{};
    GetClientRect(bar, &client);
    const int min = RangeEnd(bar, TRUE);
    const int max = RangeEnd(bar, FALSE);
    return max > min ? MulDiv(position - min, client.right - 2, max - min) : 0;
}

}  // namespace

int TProgressBar::Min() const { return RangeEnd(WindowOf(*this), TRUE); }

int TProgressBar::Max() const { return RangeEnd(WindowOf(*this), FALSE); }

void TProgressBar::SetRange(int min, int max) {
    ProgressPeer& peer = PeerOf<ProgressPeer>(*this);
    SendMessageW(peer.Window(), PBM_SETRANGE32, min, max);
    peer.position = static_cast<int>(SendMessageW(peer.Window(), PBM_GETPOS, 0, 0));
}

int TProgressBar::Position() const { return PeerOf<ProgressPeer>(*this).position; }

void TProgressBar::SetPosition(int position) {
    // The system's bar repaints at every new position, while most steps of a
    // long range move the fill by less than a pixel: it is given only the
    // positions that move the fill, and paints those at once, while an
    // update holds the thread. It clamps to its range as the system's does.
    ProgressPeer& peer = PeerOf<ProgressPeer>(*this);
    const HWND bar = peer.Window();
    const int held = std::clamp(position, RangeEnd(bar, TRUE), RangeEnd(bar, FALSE));
    if (FillWidth(bar, held) != FillWidth(bar, peer.position)) {
        SendMessageW(bar, PBM_SETPOS, held, 0);
        if (IsWindowVisible(bar)) UpdateWindow(bar);
    }
    peer.position = held;
}

namespace {

// The longest path Windows takes (in the \\?\ form), in characters.
constexpr size_t kLongestPath = 32767;

}  // namespace

bool TOpenDialog::Execute() {
    const auto* form = dynamic_cast<const TForm*>(Owner());
    const HWND owner = form != nullptr ? WindowOf(*form) : nullptr;
    const HWND focused = GetFocus();
    // The wide dialog gives the path in any letters; the narrow one would
    // give it in the ANSI code page, with a '?' for every letter it lacks.
    std::vector<wchar_t> path(kLongestPath + 1, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    bool chosen;
    {
        const NestedEventLoop loop;
        chosen = GetOpenFileNameW(&dialog) != FALSE;
    }
    // The dialog leaves the focus nowhere in particular.
    if (focused != nullptr && IsWindow(focused)) SetFocus(focused);
    if (!chosen) return false;
    FileName = ToUtf8(path.data());
    return true;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), peer_(std::make_unique<TimerPeer>(*this)) {
    TimerPeerOf(*peer_).interval = kDefaultTimerIntervalMs;
}

TTimer::~TTimer() { SetEnabled(false); }

bool TTimer::Enabled() const { return TimerPeerOf(*peer_).enabled; }

void TTimer::SetEnabled(bool enabled) {
    TimerPeer& timer = TimerPeerOf(*peer_);
    if (enabled == timer.enabled) return;
    if (enabled) {
        timer.id = SetTimer(nullptr, 0, timer.interval, TimerTick);
        timer.enabled = timer.id != 0;
        if (timer.enabled) ArmedTimers()[timer.id] = &timer;
    } else {
        KillTimer(nullptr, timer.id);
        ArmedTimers().erase(timer.id);
        timer.enabled = false;
    }
}

unsigned TTimer::Interval() const { return TimerPeerOf(*peer_).interval; }

void TTimer::SetInterval(unsigned milliseconds) {
    TimerPeer& timer = TimerPeerOf(*peer_);
    timer.interval = milliseconds;
    if (timer.enabled) {
        SetEnabled(false);
        SetEnabled(true);
    }
}

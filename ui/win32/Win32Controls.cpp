// The controls, the file dialog and the timer as native Win32 windows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <map>
#include <string>

#include "ui/TForm.h"

namespace {

ControlPeer& PeerOf(const TControl& control) { return static_cast<ControlPeer&>(control.Peer()); }

std::unique_ptr<TPeer> NewPeer(TForm* owner, TControl& control, const char* windowClass, DWORD style,
                               DWORD exStyle = 0) {
    const HWND window = CreateChild(*owner, windowClass, style, exStyle);
    auto peer = std::make_unique<ControlPeer>(window, control);
    peer->font = owner->Font();
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer.get()));
    return peer;
}

std::string WindowText(HWND window) {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT BoundsInParent(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// A drop-down list's window holds its open list too: the closed field plus
// room for the items the open list shows. The closed field is as high as its
// selection field and border, which a new font changes: the selection field
// takes what the height asked for leaves beside the border.
void PlaceList(HWND list, const ControlPeer& peer) {
    const RECT bounds = BoundsInParent(list);
    MoveWindow(list, bounds.left, bounds.top, bounds.right - bounds.left,
               peer.height + peer.dropDownCount * peer.itemHeight + 2, TRUE);
    // How the field's height turns into the closed height is the system's
    // (its border, and what it adds itself): measured, not assumed.
    LRESULT field = SendMessageA(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; attempt < 4 && peer.height > 0; ++attempt) {
        const RECT closed = BoundsInParent(list);
        const LONG missing = peer.height - (closed.bottom - closed.top);
        if (missing == 0) break;
        field += missing;
        SendMessageA(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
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

// The toolkit's default interval.
constexpr unsigned kDefaultTimerIntervalMs = 1000;

}  // namespace

ControlPeer* ControlPeerOf(HWND window) {
    if (window == nullptr) return nullptr;
    auto* peer = reinterpret_cast<WindowPeer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return dynamic_cast<ControlPeer*>(peer);
}

void SizeLabelToCaption(HWND label) {
    const ControlPeer* peer = ControlPeerOf(label);
    const std::string caption = WindowText(label);
    const HDC dc = GetDC(label);
    const HGDIOBJ previous = SelectObject(dc, FontHandle(peer->font));
    SIZE extent{};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, extent.cx, metrics.tmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND WindowOf(const TControl& control) { return PeerOf(control).Window(); }

TControl::TControl(TForm* owner, std::unique_ptr<TPeer> peer) : TComponent(owner), peer_(std::move(peer)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const {
    const RECT bounds = BoundsInParent(WindowOf(*this));
    return TRect{bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void TControl::SetBounds(int left, int top, int width, int height) {
    ControlPeer& peer = PeerOf(*this);
    peer.height = height;
    MoveWindow(peer.Window(), left, top, width, height, TRUE);
    if (dynamic_cast<TComboBox*>(this) != nullptr) PlaceList(peer.Window(), peer);
}

bool TControl::Visible() const { return (GetWindowLongPtrA(WindowOf(*this), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) { ShowWindow(WindowOf(*this), visible ? SW_SHOWNA : SW_HIDE); }

TFont TControl::Font() const { return PeerOf(*this).font; }

void TControl::SetFont(const TFont& font) {
    ControlPeer& peer = PeerOf(*this);
    peer.font = font;
    SendMessageA(peer.Window(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font)), TRUE);
    if (dynamic_cast<TLabel*>(this) != nullptr) SizeLabelToCaption(peer.Window());
    if (dynamic_cast<TComboBox*>(this) != nullptr) PlaceList(peer.Window(), peer);
}

bool TControl::Focused() const {
    const HWND focused = GetFocus();
    const HWND window = WindowOf(*this);
    return focused != nullptr && (focused == window || IsChild(window, focused));
}

void TControl::SetFocus() {
    const HWND window = WindowOf(*this);
    const HWND form = GetParent(window);
    auto* formPeer = reinterpret_cast<FormPeer*>(GetWindowLongPtrA(form, GWLP_USERDATA));
    // A hidden form takes the focus to this control when it is shown.
    if (formPeer != nullptr) formPeer->focus = window;
    if (IsWindowVisible(form)) ::SetFocus(window);
}

TLabel::TLabel(TForm* owner) : TControl(owner, NewPeer(owner, *this, "STATIC", SS_LEFT | SS_NOPREFIX)) {}

std::string TLabel::Caption() const { return WindowText(WindowOf(*this)); }

void TLabel::SetCaption(const std::string& caption) {
    const HWND label = WindowOf(*this);
    SetWindowTextA(label, caption.c_str());
    SizeLabelToCaption(label);
}

TColor TLabel::FontColor() const { return PeerOf(*this).fontColour; }

void TLabel::SetFontColor(TColor colour) {
    PeerOf(*this).fontColour = colour;
    InvalidateRect(WindowOf(*this), nullptr, TRUE);
}

TButton::TButton(TForm* owner) : TControl(owner, NewPeer(owner, *this, "BUTTON", BS_PUSHBUTTON)) {}

std::string TButton::Caption() const { return WindowText(WindowOf(*this)); }

void TButton::SetCaption(const std::string& caption) { SetWindowTextA(WindowOf(*this), caption.c_str()); }

void TButton::Click() {
    if (OnClick) RunHandler(OnClick, this);
}

TComboBox::TComboBox(TForm* owner)
    : TControl(owner, NewPeer(owner, *this, "COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL)) {}

void TComboBox::AddItem(const std::string& item) {
    SendMessageA(WindowOf(*this), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int TComboBox::ItemCount() const { return static_cast<int>(SendMessageA(WindowOf(*this), CB_GETCOUNT, 0, 0)); }

std::string TComboBox::Item(int index) const {
    const HWND list = WindowOf(*this);
    const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

int TComboBox::ItemIndex() const {
    const LRESULT index = SendMessageA(WindowOf(*this), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TComboBox::SetItemIndex(int index) {
    ControlPeer& peer = PeerOf(*this);
    peer.quiet = true;
    SendMessageA(peer.Window(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    peer.quiet = false;
}

std::string TComboBox::Text() const { return WindowText(WindowOf(*this)); }

void TComboBox::SetText(const std::string& text) {
    ControlPeer& peer = PeerOf(*this);
    peer.quiet = true;
    SetWindowTextA(peer.Window(), text.c_str());
    peer.quiet = false;
}

int TComboBox::DropDownCount() const { return PeerOf(*this).dropDownCount; }

void TComboBox::SetDropDownCount(int count) {
    ControlPeer& peer = PeerOf(*this);
    peer.dropDownCount = count;
    PlaceList(peer.Window(), peer);
}

int TComboBox::ItemHeight() const { return PeerOf(*this).itemHeight; }

void TComboBox::SetItemHeight(int pixels) {
    // A list that is not drawn by its owner sizes its items by the font, and
    // some systems refuse another height; the open list's room is reckoned
    // with this one all the same.
    ControlPeer& peer = PeerOf(*this);
    peer.itemHeight = pixels;
    SendMessageA(peer.Window(), CB_SETITEMHEIGHT, 0, pixels);
    PlaceList(peer.Window(), peer);
}

TMemo::TMemo(TForm* owner)
    : TControl(owner, NewPeer(owner, *this, "EDIT", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE)) {
    // The built-in image is longer than an edit field takes by default.
    SendMessageA(WindowOf(*this), EM_SETLIMITTEXT, 0, 0);
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    SetWindowTextA(WindowOf(*this), text.c_str());
}

namespace {

// The memo's stored lines, split at its line ends whatever its wrapping shows.
std::vector<std::string> StoredLines(HWND memo) {
    const std::string text = WindowText(memo);
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace

int TMemo::LineCount() const { return static_cast<int>(StoredLines(WindowOf(*this)).size()); }

std::string TMemo::Line(int index) const {
    const std::vector<std::string> lines = StoredLines(WindowOf(*this));
    if (index < 0 || index >= static_cast<int>(lines.size())) return std::string();
    return lines[static_cast<size_t>(index)];
}

TProgressBar::TProgressBar(TForm* owner) : TControl(owner, NewPeer(owner, *this, PROGRESS_CLASSA, 0)) {}

namespace {

int RangeEnd(HWND bar, BOOL low) { return static_cast<int>(SendMessageA(bar, PBM_GETRANGE, low, 0)); }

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
    ControlPeer& peer = PeerOf(*this);
    SendMessageA(peer.Window(), PBM_SETRANGE32, min, max);
    peer.position = static_cast<int>(SendMessageA(peer.Window(), PBM_GETPOS, 0, 0));
}

int TProgressBar::Position() const { return PeerOf(*this).position; }

void TProgressBar::SetPosition(int position) {
    // The system's bar repaints at every new position, while most steps of a
    // long range move the fill by less than a pixel: it is given only the
    // positions that move the fill, and paints those at once, while an
    // update holds the thread. It clamps to its range as the system's does.
    ControlPeer& peer = PeerOf(*this);
    const HWND bar = peer.Window();
    const int held = std::clamp(position, RangeEnd(bar, TRUE), RangeEnd(bar, FALSE));
    if (FillWidth(bar, held) != FillWidth(bar, peer.position)) {
        SendMessageA(bar, PBM_SETPOS, held, 0);
        if (IsWindowVisible(bar)) UpdateWindow(bar);
    }
    peer.position = held;
}

bool TOpenDialog::Execute() {
    const auto* form = dynamic_cast<const TForm*>(Owner());
    const HWND owner = form != nullptr ? WindowOf(*form) : nullptr;
    const HWND focused = GetFocus();
    char path[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    const bool chosen = GetOpenFileNameA(&dialog) != FALSE;
    // The dialog leaves the focus nowhere in particular.
    if (focused != nullptr && IsWindow(focused)) SetFocus(focused);
    if (!chosen) return false;
    FileName = path;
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

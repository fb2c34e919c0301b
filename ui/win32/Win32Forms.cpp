// The application object and the form as native Win32 windows.

#include "ui/win32/Win32Internal.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>

#include <iterator>
#include <map>
#include <utility>

#include "platform/WideText.h"
#include "ui/TForm.h"

namespace {

const wchar_t kFormClass[] = L"VelkoFirmwareForm";
// The icon resource every build of the tool carries (velko-firmware.rc).
constexpr int kIconResource = 1;

// A fixed dialog frame: title bar, system menu and close button only.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A function of a later Windows than 7, looked up so that the program still
// starts where it is missing; null there.
template <class Function>
Function LaterSystemFunction(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The DPI of the monitor the window is on: asked of the window (Windows 10
// 1607 on), of its monitor (8.1 on) or, on older systems that know one DPI
// only, of the screen.
int WindowDpi(HWND window) {
    using ForWindow = UINT(WINAPI*)(HWND);
    static const auto forWindow = LaterSystemFunction<ForWindow>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    if (forWindow != nullptr)
        if (const UINT dpi = forWindow(window); dpi > 0) return static_cast<int>(dpi);
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto forMonitor = LaterSystemFunction<ForMonitor>(
        LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor");
    constexpr int kEffectiveDpi = 0;
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (forMonitor != nullptr &&
        SUCCEEDED(forMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &dpiX, &dpiY)) &&
        dpiY > 0)
        return static_cast<int>(dpiY);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The form's frame around a client rectangle, with the frame's metrics at a DPI.
void AddFrame(RECT& rect, int dpi) {
    using ForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto forDpi = LaterSystemFunction<ForDpi>(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    if (forDpi == nullptr || !forDpi(&rect, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
}

// Sizes the form so that its client area is width by height 96-DPI pixels
// at its DPI. The frame's borders are the system's to draw: the client area
// is measured, and the frame made up for what it is off by.
void SizeClientArea(const FormPeer& form, int width, int height) {
    const HWND window = form.Window();
    const int clientWidth = Scaled(width, form.dpi);
    const int clientHeight = Scaled(height, form.dpi);
    RECT frame{0, 0, clientWidth, clientHeight};
    AddFrame(frame, form.dpi);
    int frameWidth = frame.right - frame.left;
    int frameHeight = frame.bottom - frame.top;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SetWindowPos(window, nullptr, 0, 0, frameWidth, frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(window, &client);
        if (client.right == clientWidth && client.bottom == clientHeight) return;
        frameWidth += clientWidth - client.right;
        frameHeight += clientHeight - client.bottom;
    }
}

// The form and its controls drawn anew at another DPI, from what they were
// asked for in 96-DPI pixels, with the frame's top left corner at `place`.
void Rescale(FormPeer& form, int dpi, POINT place) {
    const HWND window = form.Window();
    RECT client{};
    GetClientRect(window, &client);
    const int width = Unscaled(client.right, form.dpi);
    const int height = Unscaled(client.bottom, form.dpi);
    form.dpi = dpi;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(form.font, dpi)), FALSE);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        ControlPeer* control = ControlPeerOf(child);
        if (control == nullptr) continue;
        // Placed as asked at the new DPI; the new font then fits what
        // depends on it (FontChanged).
        control->MoveToBounds();
        control->ApplyFont();
    }
    SetWindowPos(window, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SizeClientArea(form, width, height);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HWND FocusedChildOf(HWND form) {
    const HWND focused = GetFocus();
    return focused != nullptr && IsChild(form, focused) ? focused : nullptr;
}

// The top-level window a message is for, if it is one of the forms.
HWND FormOfMessage(const MSG& message) {
    if (message.hwnd == nullptr) return nullptr;
    const HWND top = GetAncestor(message.hwnd, GA_ROOT);
    wchar_t name[std::size(kFormClass) + 1] = {};
    GetClassNameW(top, name, static_cast<int>(std::size(name)));
    return lstrcmpW(name, kFormClass) == 0 ? top : nullptr;
}

// Tab, Shift+Tab and the arrow keys move between the form's controls as in a
// dialog; everything else goes its usual way.
void Dispatch(MSG& message) {
    const HWND form = FormOfMessage(message);
    if (form != nullptr && IsDialogMessageW(form, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* peer = reinterpret_cast<FormPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (peer == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return Guarded(0, [&]() -> LRESULT {
        switch (message) {
        case WM_COMMAND:
            // Return and Escape arrive without a control, as IDOK and
            // IDCANCEL: they end nothing.
            if (ControlPeer* control = ControlPeerOf(reinterpret_cast<HWND>(lParam))) control->Notified(HIWORD(wParam));
            return 0;
        case WM_CTLCOLORSTATIC: {
            // Labels are opaque on the button face, in their own colour.
            const ControlPeer* label = ControlPeerOf(reinterpret_cast<HWND>(lParam));
            const auto dc = reinterpret_cast<HDC>(wParam);
            if (const TColor* colour = label != nullptr ? label->TextColour() : nullptr)
                SetTextColor(dc, RGB(colour->Red, colour->Green, colour->Blue));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_NEXTDLGCTL: {
            // The multi-line memo passes Tab on to its parent this way.
            const HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                                  : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
            if (next != nullptr) SetFocus(next);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                if (const HWND focused = FocusedChildOf(window)) peer->focus = focused;
            } else if (peer->focus != nullptr && IsWindow(peer->focus)) {
                SetFocus(peer->focus);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: Windows suggests the place.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            Rescale(*peer, HIWORD(wParam), POINT{suggested->left, suggested->top});
            return 0;
        }
        case WM_CLOSE:
            // Closing hides the form; the window itself stays.
            ShowWindow(window, SW_HIDE);
            peer->form.Closed();
            return 0;
        default: break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    });
}

void RegisterFormClass() {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormProc;
    form.hInstance = Instance();
    form.hIcon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 32, 32, 0));
    form.hIconSm = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 16, 16, 0));
    form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);
}

std::map<std::pair<std::string, int>, HFONT>& Fonts() {
    static std::map<std::pair<std::string, int>, HFONT> fonts;
    return fonts;
}

class ApplicationPeer : public TPeer {
public:
    ApplicationPeer() {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        // An update holds the thread for half a minute and paints as it
        // goes; Windows would put a frozen copy of the window in its place.
        DisableProcessWindowsGhosting();
        RegisterFormClass();
    }
    ~ApplicationPeer() override {
        for (const auto& [key, font] : Fonts()) DeleteObject(font);
        Fonts().clear();
    }
};

}  // namespace

HWND WindowOf(const TForm& form) { return FormPeerOf(form).Window(); }

namespace {

// A form's font until it is given one: the system's own for dialogs, in
// 96-DPI pixels.
TFont SystemDialogFont() {
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    return TFont{ToUtf8(font.lfFaceName), dpi > 0 ? Unscaled(pixels, dpi) : pixels};
}

}  // namespace

namespace {

RECT FrameOf(const TForm& form) {
    RECT frame{};
    GetWindowRect(WindowOf(form), &frame);
    return frame;
}

RECT ClientOf(const TForm& form) {
    RECT client{};
    GetClientRect(WindowOf(form), &client);
    return client;
}

}  // namespace

FormPeer& FormPeerOf(const TForm& form) { return static_cast<FormPeer&>(form.Peer()); }

// "MS Sans Serif" is a bitmap face, drawn sharp only at the sizes it was
// made in for 96 DPI. At any other scale the face Windows itself puts in its
// place where a scalable one is needed takes over: "Microsoft Sans Serif",
// its TrueType twin of the same design and widths, on every Windows since 2000.
TFont FontAt(const TFont& font, int dpi) {
    if (dpi != 96 && font.Name == "MS Sans Serif") return TFont{"Microsoft Sans Serif", font.PixelHeight};
    return font;
}

HFONT FontHandle(const TFont& font, int dpi) {
    const TFont drawn = FontAt(font, dpi);
    const int pixels = Scaled(drawn.PixelHeight, dpi);
    HFONT& handle = Fonts()[{drawn.Name, pixels}];
    if (handle == nullptr) {
        LOGFONTW description{};
        description.lfHeight = -pixels;  // the character height, without internal leading
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(description.lfFaceName, ShownWide(drawn.Name).c_str(), LF_FACESIZE);
        handle = CreateFontIndirectW(&description);
    }
    return handle;
}

HWND CreateChild(TForm& owner, const wchar_t* windowClass, DWORD style, DWORD exStyle) {
    FormPeer& form = FormPeerOf(owner);
    const HWND child = CreateWindowExW(exStyle, windowClass, L"", style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                       form.Window(), nullptr, Instance(), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(form.font, form.dpi)), FALSE);
    return child;
}

// The window program takes no options, and a Windows session always has
// its desktop.
size_t ToolkitOptionLength(const std::vector<std::string>&, size_t) { return 0; }

bool HasDisplay(int, char**) { return true; }

std::unique_ptr<TPeer> NewApplicationPeer(int&, char**) { return std::make_unique<ApplicationPeer>(); }

void RunEventLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

void QuitEventLoop() { PostQuitMessage(0); }

// Each message loop ends on it, and passes it on to the loop around it.
void EndEventLoops() { PostQuitMessage(0); }

void RunModalLoop(TForm& form) {
    FormPeer& peer = FormPeerOf(form);
    peer.modalRunEnded = false;
    MSG message;
    while (!peer.modalRunEnded) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends on it
            return;
        }
        Dispatch(message);
    }
}

void EndModalLoop(TForm& form) { FormPeerOf(form).modalRunEnded = true; }

void TApplication::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends on it
            return;
        }
        Dispatch(message);
    }
}

void TApplication::ShowException(const char* message) {
    const NestedEventLoop loop;
    MessageBoxW(GetActiveWindow(), ShownWide(message != nullptr ? message : "").c_str(), nullptr, MB_OK | MB_ICONERROR);
}

// Windows sends a window program no signal to end; it has nothing to catch.
void TApplication::CatchTerminateRequests(TNotifyEvent) {}

TForm::TForm() : TComponent(nullptr) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    const HWND window = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, 0, 0, frame.right - frame.left,
                                        frame.bottom - frame.top, nullptr, nullptr, Instance(), nullptr);
    auto peer = std::make_unique<FormPeer>(window, *this);
    peer->dpi = WindowDpi(window);
    peer->font = SystemDialogFont();
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer.get()));
    peer_ = std::move(peer);
}

TForm::~TForm() {
    DestroyComponents();
    SetWindowLongPtrW(WindowOf(*this), GWLP_USERDATA, 0);
}

std::string TForm::Caption() const { return TextOf(WindowOf(*this)); }

void TForm::SetCaption(const std::string& caption) { SetTextOf(WindowOf(*this), caption); }

// The place on the screen scales with the form's DPI too, as Windows places
// the windows of programs that leave the scaling to it.
int TForm::Left() const { return Unscaled(FrameOf(*this).left, FormPeerOf(*this).dpi); }

int TForm::Top() const { return Unscaled(FrameOf(*this).top, FormPeerOf(*this).dpi); }

void TForm::SetLeftTop(int left, int top) {
    const int dpi = FormPeerOf(*this).dpi;
    SetWindowPos(WindowOf(*this), nullptr, Scaled(left, dpi), Scaled(top, dpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::ClientWidth() const { return Unscaled(ClientOf(*this).right, FormPeerOf(*this).dpi); }

int TForm::ClientHeight() const { return Unscaled(ClientOf(*this).bottom, FormPeerOf(*this).dpi); }

void TForm::SetClientSize(int width, int height) { SizeClientArea(FormPeerOf(*this), width, height); }

TFont TForm::Font() const {
    const FormPeer& peer = FormPeerOf(*this);
    return FontAt(peer.font, peer.dpi);
}

void TForm::SetFont(const TFont& font) {
    FormPeer& peer = FormPeerOf(*this);
    peer.font = font;
    SendMessageW(peer.Window(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font, peer.dpi)), FALSE);
}

void TForm::SetTabOrder(std::initializer_list<TControl*> controls) {
    // The dialog keys walk the controls in their z-order.
    HWND previous = HWND_TOP;
    for (const TControl* control : controls) {
        const HWND window = WindowOf(*control);
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_TABSTOP);
        SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = window;
    }
}

bool TForm::Showing() const { return IsWindowVisible(WindowOf(*this)) != FALSE; }

void TForm::Show() {
    const HWND window = WindowOf(*this);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    FormPeer& peer = FormPeerOf(*this);
    if (peer.focus != nullptr && IsWindow(peer.focus)) SetFocus(peer.focus);
    UpdateWindow(window);
}

void TForm::Hide() { ShowWindow(WindowOf(*this), SW_HIDE); }

void TForm::Close() { SendMessageW(WindowOf(*this), WM_CLOSE, 0, 0); }

void TForm::PaintNow(const TRect& area) {
    const HWND window = WindowOf(*this);
    if (!IsWindowVisible(window)) return;
    const int dpi = FormPeerOf(*this).dpi;
    const RECT rect{Scaled(area.Left, dpi), Scaled(area.Top, dpi), Scaled(area.Left + area.Width, dpi),
                    Scaled(area.Top + area.Height, dpi)};
    RedrawWindow(window, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

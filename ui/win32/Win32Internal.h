#pragma once
// What the Win32 toolkit's own files share: the peers' state and the helpers
// that create windows and fonts.
//
// The vocabulary's sizes, places and font heights are pixels at 96 dots per
// inch. The process is aware of each monitor's DPI (its manifest says so),
// so Windows does not stretch the window: the toolkit scales everything to
// its form's DPI itself, when the form is made and again when it moves to a
// monitor of another scale, and scales back what it reads.

#include <string>

#include "ui/Toolkit.h"
#include "ui/win32/Win32Peers.h"

// A form's or a control's window, with what Win32 does not keep for us.
class WindowPeer : public TPeer {
public:
    explicit WindowPeer(HWND window) : window_(window) {}
    ~WindowPeer() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    WindowPeer(const WindowPeer&) = delete;
    WindowPeer& operator=(const WindowPeer&) = delete;

    HWND Window() const { return window_; }

    TFont font;

private:
    HWND window_;
};

class FormPeer;

// A control's window. Each kind of control derives its own peer and answers
// for itself what the system tells the form about it.
class ControlPeer : public WindowPeer {
public:
    explicit ControlPeer(HWND window);
    ~ControlPeer() override;

    // A notification the control sent its form (WM_COMMAND's code).
    virtual void Notified(WORD /*notification*/) {}
    // In 96-DPI pixels, kept as asked: what the control goes back to at
    // every scale.
    virtual void SetBounds(int left, int top, int width, int height);
    // After WM_SETFONT has given the control its new font.
    virtual void FontChanged() {}
    // Labels: the text colour the form paints them in.
    virtual const TColor* TextColour() const { return nullptr; }

    // Places the window at its bounds, at its form's DPI.
    void MoveToBounds();
    // Gives the control its font at its form's DPI.
    void ApplyFont();
    int Dpi() const;

    FormPeer* form = nullptr;
    TRect bounds;
};

class FormPeer : public WindowPeer {
public:
    FormPeer(HWND window, TForm& form) : WindowPeer(window), form(form) {}
    TForm& form;
    // The DPI the form and its controls are drawn for.
    int dpi = 96;
    // Set by a close during the form's modal run, which then ends.
    bool modalRunEnded = false;
    // The control that had the focus when the form was last active, or that
    // was given it while the form was hidden.
    HWND focus = nullptr;
    // The tooltip control of the controls' hints, made when the first one
    // shows (Win32Hints.cpp); the form's window owns it.
    HWND tooltip = nullptr;
};

// The peer of one of the toolkit's controls; nullptr for any other window
// (a form, the port list's own edit field, a dialog's controls).
ControlPeer* ControlPeerOf(HWND window);
FormPeer& FormPeerOf(const TForm& form);

// 96-DPI pixels at a DPI, and back.
inline int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }
inline int Unscaled(int pixels, int dpi) { return MulDiv(pixels, 96, dpi); }

// The font as drawn at a DPI: its face (see FontAt in Win32Forms.cpp) and
// its 96-DPI height.
TFont FontAt(const TFont& font, int dpi);
// A font of the cache that lives as long as the process, at a DPI.
HFONT FontHandle(const TFont& font, int dpi);

// A child window of the form, with the form's font.
HWND CreateChild(TForm& owner, const wchar_t* windowClass, DWORD style, DWORD exStyle = 0);

// A window's text. The toolkit's texts are UTF-8 and the windows' UTF-16:
// each crosses here, through the wide functions, so that letters of any
// script show as they are.
std::string TextOf(HWND window);
void SetTextOf(HWND window, const std::string& text);

// Runs the call and shows an error that escapes it in the error box: no C++
// error may unwind through the system's code that called a window procedure.
template <class Call>
LRESULT Guarded(LRESULT onError, Call call) {
    LRESULT result = onError;
    ShowingErrors([&] { result = call(); });
    return result;
}

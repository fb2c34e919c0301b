#pragma once
// What the Win32 toolkit's own files share: the peers' state and the helpers
// that create windows and fonts.

#include <string>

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
    // Labels: the text colour their parent paints them in.
    TColor fontColour{0, 0, 0};

private:
    HWND window_;
};

class ControlPeer : public WindowPeer {
public:
    ControlPeer(HWND window, TControl& control) : WindowPeer(window), control(control) {}
    TControl& control;
    // Port list: set while the code itself changes it, so no change event runs.
    bool quiet = false;
    int dropDownCount = 8;
    int itemHeight = 16;
    // The height asked for: a drop-down list's window also holds its open list.
    int height = 0;
    // Progress bar: the position it holds, of which the system's bar is
    // given only what moves its fill.
    int position = 0;
};

class FormPeer : public WindowPeer {
public:
    FormPeer(HWND window, TForm& form) : WindowPeer(window), form(form) {}
    TForm& form;
    bool inModalRun = false;
    bool closedInModalRun = false;
    // The control that had the focus when the form was last active, or that
    // was given it while the form was hidden.
    HWND focus = nullptr;
};

ControlPeer* ControlPeerOf(HWND window);
FormPeer& FormPeerOf(const TForm& form);

// A font of the cache that lives as long as the process.
HFONT FontHandle(const TFont& font);

// A child window of the form, with the form's font.
HWND CreateChild(TForm& owner, const char* windowClass, DWORD style, DWORD exStyle = 0);

// Runs the call and shows an error that escapes it in the error box: no C++
// error may unwind through the system's code that called a window procedure.
template <class Call>
LRESULT Guarded(LRESULT onError, Call call) {
    try {
        return call();
    } catch (const std::exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException("Unknown error");
    }
    return onError;
}

// The label's size for its caption in its font, at its left edge.
void SizeLabelToCaption(HWND label);

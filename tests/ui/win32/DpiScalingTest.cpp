// The window at the display's scale, read natively: the layout, the fonts and
// every text scaled to the DPI, while the form toolkit's vocabulary keeps
// reading the layout's 96-DPI pixels; and a move to a monitor of another
// scale. Run at 96 DPI with the other Windows tests, and at 144 DPI in a
// Wine prefix of its own (wine-dpi.sh), which sets VELKO_EXPECT_DPI.
// Part of the Win32 window's tests (Win32WindowTest.cpp holds their main).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"
#include "ui/win32/Win32Peers.h"
#include "update/DisplayOperations.h"

namespace {

int ScreenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

// The face the window asks for at a DPI: the bitmap face is sharp at 96 only.
std::string FaceAt(int dpi) { return dpi == 96 ? "MS Sans Serif" : "Microsoft Sans Serif"; }

RECT NativeBounds(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

RECT ScaledRect(const TRect& rect, int dpi) {
    return RECT{Scaled(rect.Left, dpi), Scaled(rect.Top, dpi), Scaled(rect.Left + rect.Width, dpi),
                Scaled(rect.Top + rect.Height, dpi)};
}

// Bounds as "left,top-right,bottom", for messages.
std::string Text(const RECT& rect) {
    std::ostringstream text;
    text << rect.left << ',' << rect.top << '-' << rect.right << ',' << rect.bottom;
    return text.str();
}

LOGFONTA FontOf(HWND window) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// A text as the window's font draws it: its width and height in pixels, and
// the face the system really drew with.
struct Measured {
    SIZE size{};
    std::string face;
};

Measured Measure(HWND window, const std::string& text) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
    Measured measured;
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &measured.size);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    measured.face = face;
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return measured;
}

// The native bounds of each of the window's children, in the system's order.
std::vector<std::string> ChildBounds(HWND form) {
    std::vector<std::string> bounds;
    for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        bounds.push_back(Text(NativeBounds(child)));
    return bounds;
}

// Every control placed, sized and lettered for `dpi`, and the labels sized
// to their texts in their scaled fonts; the vocabulary reads 96-DPI pixels.
void ExpectLaidOutFor(int dpi) {
    const HWND form = WindowOf(*Form1);
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, Scaled(249, dpi));
    EXPECT_EQ(client.bottom, Scaled(104, dpi));
    EXPECT_EQ(Form1->ClientWidth(), 249);
    EXPECT_EQ(Form1->ClientHeight(), 104);
    EXPECT_EQ(Form1->Font().Name, FaceAt(dpi));
    EXPECT_EQ(Form1->Font().PixelHeight, 11);

    for (const StoredControl& layout : StoredControls()) {
        SCOPED_TRACE(layout.name);
        const HWND window = WindowOf(*layout.control);
        EXPECT_EQ(Text(NativeBounds(window)), Text(ScaledRect(layout.bounds, dpi)));
        EXPECT_EQ(layout.control->BoundsRect(), layout.bounds);
        const LOGFONTA font = FontOf(window);
        EXPECT_EQ(font.lfHeight, -Scaled(layout.fontPixels, dpi));
        EXPECT_EQ(std::string(font.lfFaceName), FaceAt(dpi));
        EXPECT_EQ(layout.control->Font().Name, FaceAt(dpi));
    }
    struct LabelAt {
        const TLabel* label;
        int left;
        int top;
    };
    for (const LabelAt& at : {LabelAt{Form1->Label1, 16, 56}, LabelAt{Form1->Label2, 152, 56}}) {
        SCOPED_TRACE(at.label->Caption());
        const HWND window = WindowOf(*at.label);
        const RECT bounds = NativeBounds(window);
        EXPECT_EQ(bounds.left, Scaled(at.left, dpi));
        EXPECT_EQ(bounds.top, Scaled(at.top, dpi));
        EXPECT_EQ(bounds.right - bounds.left, Measure(window, at.label->Caption()).size.cx);
        EXPECT_EQ(at.label->BoundsRect().Left, at.left);
        EXPECT_EQ(FontOf(window).lfHeight, -Scaled(13, dpi));
    }
}

class Scaling : public testing::Test {
protected:
    void SetUp() override {
        if (const char* expected = std::getenv("VELKO_EXPECT_DPI")) {
            ASSERT_EQ(ScreenDpi(), std::atoi(expected)) << "the Wine prefix does not draw at the DPI asked for";
        }
        dpi_ = ScreenDpi();
        SetStatusText("Wrong COM Settings");
        ShowControl(DisplayControl::StatusLine);
        ShowControl(DisplayControl::ChangePortAdvice);
    }
    void TearDown() override {
        HideControl(DisplayControl::StatusLine);
        HideControl(DisplayControl::ChangePortAdvice);
    }
    int dpi_ = 96;
};

// Tier of Scaling: window
TEST_F(Scaling, TheWindowIsMadeForTheScreensDpi) {
    std::cout << "screen DPI " << dpi_ << "\n";
    RECT frame{};
    GetWindowRect(WindowOf(*Form1), &frame);
    EXPECT_EQ(frame.left, Scaled(626, dpi_));
    EXPECT_EQ(frame.top, Scaled(149, dpi_));
    EXPECT_EQ(Form1->Left(), 626);
    EXPECT_EQ(Form1->Top(), 149);
    ExpectLaidOutFor(dpi_);
}

TEST_F(Scaling, AMoveToAMonitorOfAnotherScaleRescalesEverythingAndBackAgainExactly) {
    const HWND form = WindowOf(*Form1);
    RECT frame{};
    GetWindowRect(form, &frame);
    const std::vector<std::string> before = ChildBounds(form);

    // What Windows sends when the window has moved: the new DPI and a place.
    const auto moveTo = [&](int dpi) {
        RECT suggested = frame;
        SendMessageA(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    };
    const int other = dpi_ == 96 ? 144 : 96;
    moveTo(other);
    {
        SCOPED_TRACE("at the other scale");
        ExpectLaidOutFor(other);
    }
    moveTo(dpi_);
    ExpectLaidOutFor(dpi_);
    EXPECT_EQ(ChildBounds(form), before);
    RECT back{};
    GetWindowRect(form, &back);
    EXPECT_EQ(Text(back), Text(frame));
}

// Each text in its control's font, against the room the control gives it.
// The widths are the face's: where the system lacks the face the window
// asks for, another one draws and its widths prove nothing, so the check
// says so and is skipped.
TEST_F(Scaling, EveryTextFitsItsControl) {
    std::ostringstream report;
    report << "at " << dpi_ << " DPI:\n";
    std::vector<std::string> substituted;
    std::vector<std::string> overflowing;
    const auto measure = [&](HWND window, const std::string& text, long room) {
        const Measured measured = Measure(window, text);
        report << "  \"" << text << "\": " << measured.size.cx << " of " << room << " px in " << measured.face << "\n";
        if (measured.face != FaceAt(dpi_)) substituted.push_back(measured.face);
        if (measured.size.cx > room) overflowing.push_back(text);
    };

    // A push button draws its text inside its border and focus frame.
    const int buttonMargin = Scaled(3, dpi_);
    for (const TButton* button : {Form1->Button2, Form1->Button14, Form1->Button1}) {
        const HWND window = WindowOf(*button);
        RECT inside{};
        GetClientRect(window, &inside);
        measure(window, button->Caption(), inside.right - 2 * buttonMargin);
    }

    // The port list's field, beside its drop-down button.
    COMBOBOXINFO list{};
    list.cbSize = sizeof list;
    ASSERT_TRUE(GetComboBoxInfo(WindowOf(*Form1->ComboBox1), &list));
    for (const char* text : {"Port Select", "COM10", "COM11"})
        measure(WindowOf(*Form1->ComboBox1), text, list.rcItem.right - list.rcItem.left);

    // The labels size themselves to their texts: each status must stay in
    // the client area, and "Wrong COM Settings" clear of "Change COM"
    // beside it.
    RECT client{};
    GetClientRect(WindowOf(*Form1), &client);
    const HWND hint = WindowOf(*Form1->Label2);
    measure(hint, "Change COM", client.right - NativeBounds(hint).left);
    const HWND status = WindowOf(*Form1->Label1);
    const long left = NativeBounds(status).left;
    measure(status, "Wrong COM Settings", NativeBounds(hint).left - left);
    for (const char* text : {"Programming            ", "Programming error", "Programming Succesfull"})
        measure(status, text, client.right - left);

    std::cout << report.str();
    if (!substituted.empty())
        GTEST_SKIP() << "the face " << FaceAt(dpi_) << " is missing here; the system drew with " << substituted.front()
                     << ", whose widths prove nothing of the window's";
    EXPECT_EQ(overflowing, std::vector<std::string>{});
}

}  // namespace

// The window's native Win32 controls driven directly: what only the system's
// own windows can tell.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "link/SerialPort.h"
#include "platform/WideText.h"
#include "tests/support/UpdateFacts.h"
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"
#include "ui/win32/Win32Peers.h"
#include "update/DisplayOperations.h"

// After <windows.h>, which the line above brings in.
#include <commctrl.h>

namespace {

int paints = 0;

LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_PAINT) ++paints;
    return DefSubclassProc(window, message, wParam, lParam);
}

// The bar's fill in pixels, as the system's bar draws it.
int Fill(HWND bar) {
    RECT inside{};
    GetClientRect(bar, &inside);
    return MulDiv(static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)), inside.right - 2, kProgressMaximum);
}

TEST(ProgressBar, AStepPaintsAtOnceWhenItMovesTheFillAndNotOtherwise) {
    const HWND bar = WindowOf(*Form1->ProgressBar1);
    SetProgress(0);
    WaitFor(100);
    SetWindowSubclass(bar, CountPaints, 1, 0);
    int moved = 0;
    for (int position = 1; position <= 1210; ++position) {
        const int fill = Fill(bar);
        paints = 0;
        SetProgress(ReadProgress() + 1);
        const bool moves = Fill(bar) != fill;
        moved += moves;
        ASSERT_EQ(paints, moves ? 1 : 0) << "step to " << position;
    }
    RemoveWindowSubclass(bar, CountPaints, 1);
    EXPECT_EQ(ReadProgress(), kProgressMaximum);  // the bar holds no position past its range
    EXPECT_GT(moved, 200);
    EXPECT_LT(moved, 300);
}

// The text the form's tooltip control shows for a control; empty for none.
std::string TooltipText(HWND control) {
    const HWND form = GetParent(control);
    // The tooltip control the form owns, if one was made.
    HWND tooltip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
    while (tooltip != nullptr && GetWindow(tooltip, GW_OWNER) != form)
        tooltip = FindWindowExW(nullptr, tooltip, TOOLTIPS_CLASSW, nullptr);
    if (tooltip == nullptr) return {};
    wchar_t text[512] = {};
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = form;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    if (!SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
    SendMessageW(tooltip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    return ToUtf8(text);
}

TEST(Hints, AHintInAnyScriptIsTheTooltipAsWritten) {
    const std::string russian = "Не удается открыть порт: доступ запрещён.";
    const std::string chinese = "无法打开端口：拒绝访问。";
    const std::string before = Form1->Label2->Hint();
    for (const std::string& hint : {russian, chinese}) {
        Form1->Label2->SetHint(hint);
        EXPECT_EQ(TooltipText(WindowOf(*Form1->Label2)), hint);
    }
    Form1->Label2->SetHint(before);
}

TEST(Hints, AFailedPortsReasonIsTheStatusTooltipAndOpeningTheListRunsOnDropDown) {
    // No device is behind COM1 here: the system's reason is the hint.
    ChooseItemAsUser(*Form1->ComboBox1, 0);
    const std::string hint = Form1->Label1->Hint();
    EXPECT_EQ(hint.rfind("Cannot open COM1 (\\\\.\\COM1): ", 0), 0u) << hint;
    EXPECT_GT(hint.size(), std::string("Cannot open COM1 (\\\\.\\COM1): ").size());
    EXPECT_EQ(TooltipText(WindowOf(*Form1->Label1)), hint);
    EXPECT_EQ(TooltipText(WindowOf(*Form1->Label2)), hint);
    Form1->Label1->SetShowHint(false);
    EXPECT_EQ(TooltipText(WindowOf(*Form1->Label1)), "");
    Form1->Label1->SetShowHint(true);
    EXPECT_EQ(TooltipText(WindowOf(*Form1->Label1)), hint);

    int dropDowns = 0;
    HandlerSwap swap(Form1->ComboBox1->OnDropDown, [&](TObject*) { ++dropDowns; });
    const HWND list = WindowOf(*Form1->ComboBox1);
    SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(list, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(dropDowns, 1);
    ReleasePortHandle();
}

}  // namespace

int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }

// The window's native Win32 controls driven directly: what only the system's
// own windows can tell.

#include <gtest/gtest.h>

#include "tests/support/UpdateFacts.h"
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

}  // namespace

int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }

/*
 * Drives the application's real form for the tests: it picks a port, clicks the update button and
 * reads the outcome from the form's controls. The form is reached through the global Form1, so
 * these methods need a living ToolWindow. RunUpdate waits until UpdateEnded holds or the time is
 * up.
 */
#include "tests/reliability/ToolWindow.h"

#include "link/SerialPort.h"
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"

namespace {

// The application keeps a reference to its argument count.
int gArgc = 1;
char gProgramName[] = "velko-firmware";
char* gArgv[] = {gProgramName, nullptr};

// A final text alone is not enough: it may be left from an earlier update, so the timer must be
// off too.
bool UpdateEnded() {
    const std::string text = Form1->Label1->Caption();
    return !Form1->Timer1->Enabled() && (text == kSuccessText || text == kErrorText);
}

}  // namespace

ToolWindow::ToolWindow() : window_(gArgc, gArgv) {}

// The body runs before window_ is destroyed, so the port is released first.
ToolWindow::~ToolWindow() { ReleasePortHandle(); }

bool ToolWindow::ChoosePort(const std::string& name) {
    TComboBox& list = *Form1->ComboBox1;
    for (int index = 0; index < list.ItemCount(); ++index) {
        if (list.Item(index) != name) continue;
        // Choosing the current entry again counts as failure.
        if (index == list.ItemIndex()) return false;
        ChooseItemAsUser(list, index);
        return true;
    }
    return false;
}

bool ToolWindow::RunUpdate(int timeoutMs) {
    ClickAsUser(*Form1->Button2);
    return WaitUntil(UpdateEnded, timeoutMs);
}

std::string ToolWindow::StatusText() const { return Form1->Label1->Caption(); }

std::string ToolWindow::StatusColour() const {
    const TColor colour = Form1->Label1->FontColor();
    if (colour == clRed) return "red";
    if (colour == clBlue) return "blue";
    return "other";
}

bool ToolWindow::StatusShown() const { return Form1->Label1->Visible(); }
bool ToolWindow::ChangeComShown() const { return Form1->Label2->Visible(); }
bool ToolWindow::UpgradeShown() const { return Form1->Button2->Visible(); }
int ToolWindow::Progress() const { return Form1->ProgressBar1->Position(); }

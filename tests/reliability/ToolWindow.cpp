#include "tests/reliability/ToolWindow.h"

#include <QTest>


#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"

namespace {

// The application keeps a reference to its argument count.
int gArgc = 1;
char gProgramName[] = "velko-firmware";
char* gArgv[] = {gProgramName, nullptr};

bool UpdateEnded() {
    const QString text = Form1->Label1->text();
    return !Form1->Timer1->Enabled() && (text == kSuccessText || text == kErrorText);
}


}  // namespace

ToolWindow::ToolWindow() : window_(gArgc, gArgv) {}

ToolWindow::~ToolWindow() {
    if (PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE) CloseHandle(PortHandle);
    PortHandle = nullptr;
}

bool ToolWindow::ChoosePort(const std::string& name) {
    const int index = Form1->ComboBox1->findText(QString::fromStdString(name));
    if (index < 0 || index == Form1->ComboBox1->currentIndex()) return false;
    Form1->ComboBox1->setCurrentIndex(index);
    return true;
}

bool ToolWindow::RunUpdate(int timeoutMs) {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    return WaitUntil(UpdateEnded, timeoutMs);
}

std::string ToolWindow::StatusText() const { return Form1->Label1->text().toStdString(); }

std::string ToolWindow::StatusColour() const {
    const QColor colour = Form1->Label1->palette().color(QPalette::WindowText);
    if (colour == QColor(255, 0, 0)) return "red";
    if (colour == QColor(0, 0, 255)) return "blue";
    return "other";
}

bool ToolWindow::StatusShown() const { return !Form1->Label1->isHidden(); }
bool ToolWindow::ChangeComShown() const { return !Form1->Label2->isHidden(); }
bool ToolWindow::UpgradeShown() const { return !Form1->Button2->isHidden(); }
int ToolWindow::Progress() const { return Form1->ProgressBar1->value(); }

RequestCounts CountRequests(const std::vector<SimRequest>& requests, int wakes) {
    RequestCounts counts;
    counts.wakes = wakes;
    int phase = 0;
    for (const SimRequest& request : requests) {
        int now = 0;
        switch (request.command) {
        case kCommandReadVersion: ++counts.version; now = 0; break;
        case kCommandErase: ++counts.erase; now = 1; break;
        case kCommandWriteProgram: ++counts.program; now = 2; break;
        case kCommandWriteEeprom: ++counts.eeprom; now = 3; break;
        case kCommandFinish: ++counts.finish; now = 4; break;
        default: ++counts.other; now = phase; break;
        }
        if (now < phase) counts.inOrder = false;
        phase = now;
    }
    return counts;
}

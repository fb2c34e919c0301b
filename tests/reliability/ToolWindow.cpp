#include "tests/reliability/ToolWindow.h"

#include <QTest>

#include <algorithm>
#include <cstdio>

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

TApplication* gApplication = nullptr;

bool UpdateEnded() {
    const QString text = Form1->Label1->text();
    return !Form1->Timer1->Enabled() && (text == kSuccessText || text == kErrorText);
}

template <typename Sends>
PassPlan PlanPass(Sends sends) {
    PassPlan plan;
    for (int32_t index = 0; index < ImageCount;) {
        const ImageRun run = CollectRun(index);
        ++plan.runs;
        SentBlock block{plan.runs, 0, {}};
        std::fill(std::begin(block.bytes), std::end(block.bytes), 0xFF);
        std::copy(run.bytes, run.bytes + run.length, block.bytes);
        if (sends(run.startAddress, block)) plan.blocks.push_back(block);
        index += run.length;
    }
    return plan;
}

constexpr uint32_t kEepromBase = 0xF00000;
constexpr uint32_t kErasedFirst = 0x0200;
constexpr uint32_t kErasedEnd = 0x2000;

}  // namespace

ToolWindow::ToolWindow() {
    gApplication = new TApplication(gArgc, gArgv);
    QMetaObject::invokeMethod(gApplication, [] { Form1->close(); }, Qt::QueuedConnection);
    gApplication->CreateForm(Form1);
}

ToolWindow::~ToolWindow() {
    if (PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE) CloseHandle(PortHandle);
    PortHandle = nullptr;
    gApplication->MainForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    delete gApplication;
    gApplication = nullptr;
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

PassPlan PlanProgramPass() {
    return PlanPass([](uint32_t start, SentBlock& block) {
        block.address = start;
        return start >= 0x0200 && std::any_of(std::begin(block.bytes), std::end(block.bytes),
                                              [](uint8_t b) { return b != 0xFF; });
    });
}

PassPlan PlanEepromPass() {
    return PlanPass([](uint32_t start, SentBlock& block) {
        block.address = start & 0xFFF;
        return start >= 0xF00080 && start <= 0xF000FF;
    });
}

std::string CheckDeviceMemory(const std::map<uint32_t, uint8_t>& memory) {
    std::map<uint32_t, uint8_t> expected;
    for (uint32_t at = kErasedFirst; at < kErasedEnd; ++at) expected[at] = 0xFF;
    // Flash only clears bits; the EEPROM, ID and configuration cells take
    // the value written last.
    for (const SentBlock& block : PlanProgramPass().blocks)
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t at = (block.address + k) & 0xFFFFFF;
            if (at < kErasedEnd)
                expected[at] = static_cast<uint8_t>((expected.count(at) ? expected[at] : 0xFF) & block.bytes[k]);
            else
                expected[at] = block.bytes[k];
        }
    for (const SentBlock& block : PlanEepromPass().blocks)
        for (uint32_t k = 0; k < 8; ++k) expected[kEepromBase + block.address + k] = block.bytes[k];

    int differing = 0;
    std::string first;
    for (const auto& [address, value] : expected) {
        const auto held = memory.find(address);
        if (held == memory.end()) continue;  // outside the device: the device ignores it
        if (held->second == value) continue;
        if (differing++ == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "first at %06X: %02X instead of %02X", address, held->second, value);
            first = text;
        }
    }
    return differing == 0 ? std::string() : std::to_string(differing) + " bytes differ, " + first;
}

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

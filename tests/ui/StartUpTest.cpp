// The whole life of the tool through its entry: the modal run inside the
// window's creation, the window shown again as the main window, and the
// second close ending the tool with 0, letting go of its port and writing
// out its trace. One run of the tool per process: ctest runs each test alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image/BuiltInImage.h"
#include "image/ImageTable.h"
#ifndef _WIN32
#include <sys/resource.h>

#include "tests/device/SimulatedDevice.h"
#include "tests/support/PortHolders.h"
#include "tests/support/PseudoTerminal.h"
#endif
#include "tests/support/TestImage.h"
#include "tests/support/UpdateFacts.h"
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/RunWindow.h"
#include "ui/Unit1.h"
#include "update/DisplayOperations.h"

namespace {

struct Seen {
    bool modalRun = false;
    bool mainRun = false;
} seen;

void ExpectStoredSettings() {
    EXPECT_EQ(Form1->Caption(), "VELKO Firmware 1Z10");
    EXPECT_EQ(Form1->Left(), 626);
    EXPECT_EQ(Form1->Top(), 149);
    EXPECT_EQ(Form1->ClientWidth(), 249);
    EXPECT_EQ(Form1->ClientHeight(), 104);
    EXPECT_EQ(Form1->Font().PixelHeight, 11);

    for (const StoredControl& control : StoredControls()) {
        SCOPED_TRACE(control.name);
        EXPECT_EQ(control.control->BoundsRect(), control.bounds);
        EXPECT_EQ(control.control->Visible(), control.shown);
        EXPECT_EQ(control.control->Font().PixelHeight, control.fontPixels);
    }
    EXPECT_EQ(Form1->Button14->Caption(), "open");
    EXPECT_EQ(Form1->Button2->Caption(), "Upgrade software");
    EXPECT_EQ(Form1->Button1->Caption(), "Button1");

    // Port list: "Port Select" with no item chosen, the eleven ports.
    EXPECT_EQ(Form1->ComboBox1->Text(), "Port Select");
    EXPECT_EQ(Form1->ComboBox1->ItemIndex(), -1);
    ASSERT_EQ(Form1->ComboBox1->ItemCount(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(Form1->ComboBox1->Item(i), "COM" + std::to_string(i + 1));
    EXPECT_EQ(Form1->ComboBox1->DropDownCount(), 8);
    EXPECT_EQ(Form1->ComboBox1->ItemHeight(), 16);
    EXPECT_EQ(ChosenPortName(), "");

    // Status and hint: hidden, red, at their left edges.
    struct LabelAt {
        const TLabel* label;
        int left;
        int top;
        std::string text;
    };
    for (const LabelAt& expected :
         {LabelAt{Form1->Label1, 16, 56, "---------------"}, LabelAt{Form1->Label2, 152, 56, "Change COM"}}) {
        SCOPED_TRACE(expected.text);
        EXPECT_FALSE(expected.label->Visible());
        EXPECT_EQ(expected.label->Caption(), expected.text);
        EXPECT_EQ(expected.label->BoundsRect().Left, expected.left);
        EXPECT_EQ(expected.label->BoundsRect().Top, expected.top);
        EXPECT_EQ(expected.label->FontColor(), clRed);
        EXPECT_EQ(expected.label->Font().PixelHeight, 13);
    }

    EXPECT_EQ(Form1->ProgressBar1->Min(), 0);
    EXPECT_EQ(Form1->ProgressBar1->Max(), kProgressMaximum);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), 1000u);

    // The memo holds the built-in image one stored line per line.
    ASSERT_EQ(Form1->Memo1->LineCount(), kBuiltInImageLineCount);
    for (int i = 0; i < kBuiltInImageLineCount; ++i)
        ASSERT_EQ(Form1->Memo1->Line(i), kBuiltInImageLines[i]) << "line " << i;
}

TTimer* poll = nullptr;

// Inside the modal run, within Form1's creation.
void DuringModalRun() {
    seen.modalRun = true;
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->Showing());
    EXPECT_EQ(Application->MainForm, nullptr);
    EXPECT_EQ(ImageCount, BuiltInImageEntries());
    ExpectStoredSettings();

    // State left at the first close must carry over to the main run, an
    // armed timer included.
    SetProgress(7);
    ArmTimer1();

    // The tick of the timer armed in the modal run: no port is chosen, so the
    // programming stage fails at once.
    poll = new TTimer(Application);
    poll->SetInterval(10);
    poll->OnTimer = [](TObject*) {
        if (!Form1->Label1->Visible()) return;
        poll->SetEnabled(false);
        seen.mainRun = true;
        EXPECT_EQ(Application->MainForm, Form1);
        EXPECT_TRUE(Form1->Showing());
        EXPECT_EQ(Form1->Left(), 626);
        EXPECT_EQ(Form1->Top(), 149);
        EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
        EXPECT_EQ(ReadProgress(), 7);
        EXPECT_FALSE(Form1->Timer1->Enabled());
        Form1->Close();
    };
    poll->SetEnabled(true);
    Form1->Close();
}

// Tier of StartUp: window
TEST(StartUp, RunsModallyInsideCreationThenAsMainWindowAndEndsWithZero) {
    UseNoRealPorts();
    UseTestDisplay();
    CallWhenEventsRun(DuringModalRun);

    char name[] = "velko-firmware";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunWindow(1, argv), 0);
    EXPECT_TRUE(seen.modalRun);
    EXPECT_TRUE(seen.mainRun);
}

#ifndef _WIN32  // lock files and pseudo-terminals are Linux's

// Closes Form1 once it is the main window: the tool's second close.
void CloseMainRun() {
    poll = new TTimer(Application);
    poll->SetInterval(10);
    poll->OnTimer = [](TObject*) {
        if (Application->MainForm != Form1) return;
        poll->SetEnabled(false);
        Form1->Close();
    };
    poll->SetEnabled(true);
}

// Tier of StartUp.TheEndLetsGoOfThePortAndItsLockFileAndWritesOutTheTrace: window device
TEST(StartUp, TheEndLetsGoOfThePortAndItsLockFileAndWritesOutTheTrace) {
    UseTestDisplay();
    LockFolder locks;
    ComDir ports;
    Pty pty;
    ports.Link("COM1", pty.SlavePath());
    const std::string lockFile = locks.LockFileOf(pty.SlavePath());
    char trace[] = "/tmp/velko-trace-XXXXXX";
    close(mkstemp(trace));
    setenv("VELKO_TRACE", trace, 1);

    bool lockedWhileChosen = false;
    CallWhenEventsRun([&] {
        ChooseItemAsUser(*Form1->ComboBox1, 0);
        lockedWhileChosen = FileExists(lockFile);
        CloseMainRun();
        Form1->Close();
    });
    char name[] = "velko-firmware";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunWindow(1, argv), 0);
    unsetenv("VELKO_TRACE");

    EXPECT_TRUE(lockedWhileChosen);
    EXPECT_FALSE(FileExists(lockFile));
    std::ifstream file(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line.substr(line.find(' ') + 1));
    const std::string port = "COM1 (" + ports.Path() + "/COM1)";
    EXPECT_EQ(lines, (std::vector<std::string>{"# port opened " + port, "# port closed " + port}));
    unlink(trace);
}

// Tier of StartUp.ATraceThatOutgrowsTheFileSizeLimitEndsButTheUpdateCompletes: window device
// A file-size limit (ulimit -f) that the trace outgrows mid-update: once
// the process died of it, with the device half written and its lock file
// left behind. Now the trace ends with a '!' line and the update completes.
TEST(StartUp, ATraceThatOutgrowsTheFileSizeLimitEndsButTheUpdateCompletes) {
    UseTestDisplay();
    LockFolder locks;
    SimulatedDevice device;  // started before the limit, which children inherit
    setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
    char trace[] = "/tmp/velko-trace-XXXXXX";
    close(mkstemp(trace));
    setenv("VELKO_TRACE", trace, 1);
    // A whole update traces about 90 KiB.
    constexpr rlim_t kLimit = 40 * 1024;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limited{kLimit, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::string status;
    bool locked = false;
    CallWhenEventsRun([&] {
        ChooseItemAsUser(*Form1->ComboBox1, 0);
        char* real = realpath(device.PortPath().c_str(), nullptr);
        locked = real != nullptr && FileExists(locks.LockFileOf(real));
        free(real);
        ClickAsUser(*Form1->Button2);
        // The programming stage follows on the timer's tick.
        poll = new TTimer(Application);
        poll->SetInterval(50);
        poll->OnTimer = [&](TObject*) {
            const std::string shown = Form1->Label1->Caption();
            if (shown != "Programming Succesfull" && shown != "Programming error") return;
            poll->SetEnabled(false);
            status = shown;
            CloseMainRun();
            Form1->Close();
        };
        poll->SetEnabled(true);
    });
    char name[] = "velko-firmware";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunWindow(1, argv), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    unsetenv("VELKO_TRACE");
    unsetenv("VELKO_COM_DIR");

    EXPECT_EQ(status, "Programming Succesfull");
    EXPECT_TRUE(locked);
    device.Stop();
    EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
    std::ifstream file(trace);
    std::string line, last;
    uint64_t size = 0;
    while (std::getline(file, line)) {
        size += line.size() + 1;
        last = line;
    }
    EXPECT_LE(size, kLimit);
    EXPECT_NE(last.find(" ! trace ends here: the file cannot grow"), std::string::npos) << last;
    unlink(trace);
}

#endif

}  // namespace

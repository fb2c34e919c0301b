// The window after start-up, driven through the form toolkit: the timer, the
// display functions, errors escaping handlers, and the "open" button.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/ImageTable.h"
#include "tests/support/UpdateFacts.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/StandardErrorCapture.h"
#endif
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"
#include "update/DisplayOperations.h"

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The time of the first tick, counted from armedAt. It stays -1 when no tick came, which also
// fails the lower bound checked at the end of the test.
struct TickCounter {
    int ticks = 0;
    Clock::time_point armedAt;
    long firstTickAt = -1;
};

// Tier of Timer1: window
TEST(Timer1, ArmingTwiceTicksOnceAfterTheFirstArming) {
    TickCounter count;
    // Declared after the counter it captures, so the original handler is back on the shared Form1
    // before the counter goes out of scope.
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) {
        // The count is tested before it is raised, so only the first tick records its time.
        if (count.ticks++ == 0) count.firstTickAt = MillisecondsSince(count.armedAt);
        // Also leaves Timer1 off for the tests that follow on the same window.
        DisarmTimer1();
    });
    count.armedAt = Clock::now();
    ArmTimer1();
    constexpr long kArmedAgainAtMs = 900;
    WaitFor(kArmedAgainAtMs);
    ArmTimer1();  // must not restart the delay
    EXPECT_TRUE(WaitUntil([&] { return count.ticks > 0; }, 5000));
    WaitFor(300);
    EXPECT_EQ(count.ticks, 1);
    // Not before the interval; and a restarted delay would have put the
    // tick a whole interval after the second arming.
    EXPECT_GE(count.firstTickAt, kTimerIntervalMs - 50);  // the system timer's resolution
    // For an interval of 1000 ms the accepted range is 950 to 1899 ms: a delay restarted at 900 ms
    // would tick at about 1900 ms and fail here.
    EXPECT_LT(count.firstTickAt, kArmedAgainAtMs + kTimerIntervalMs);
}

TEST(Timer1, DisarmingCancelsThePendingTick) {
    int ticks = 0;
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) { ++ticks; });
    ArmTimer1();
    WaitFor(300);
    DisarmTimer1();
    // Counted from the disarming, 300 ms after the arming, so the wait ends about 500 ms past the
    // moment the cancelled tick was due.
    WaitFor(kTimerIntervalMs + 200);
    EXPECT_EQ(ticks, 0);
}

// The sleep stands in for a handler that blocks: it outlasts the timer's interval but runs no
// events. The tick that fell due meanwhile must be held back, not run from elsewhere nor lost, and
// arrive once events are handled again.
TEST(Timer1, TickWaitsForTheRunningHandlerToReturn) {
    int ticks = 0;
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) { ++ticks; });
    ArmTimer1();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a long blocking handler
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(WaitUntil([&] { return ticks > 0; }, 5000));
    DisarmTimer1();
}

// Tier of Display: window
TEST(Display, ShowProgrammingErrorOnAHiddenLabelChangesNothingElse) {
    HideControl(DisplayControl::Label1);
    ShowControl(DisplayControl::Label2);
    HideControl(DisplayControl::Button2);
    SetStatusColour(StatusColour::Blue);
    SetProgress(5);

    ShowProgrammingError();

    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->Label1->FontColor(), clRed);
    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_TRUE(Form1->Label2->Visible());
    EXPECT_FALSE(Form1->Button2->Visible());
    EXPECT_EQ(ReadProgress(), 5);
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

// Text and colour set while the label is hidden must take effect without showing it. Then a
// one-letter text and a long one are measured: the width has to grow while the left and top edges
// stay at 16 and 56.
TEST(Display, HiddenLabelStaysHiddenAndLabelSizesToItsTextFromItsLeftEdge) {
    HideControl(DisplayControl::Label1);
    SetStatusText("Wrong COM Settings");
    SetStatusColour(StatusColour::Blue);
    EXPECT_FALSE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->Label1->FontColor(), clBlue);

    ShowControl(DisplayControl::Label1);
    SetStatusText("x");
    const int narrow = Form1->Label1->BoundsRect().Width;
    SetStatusText("Programming            ");
    const TRect wide = Form1->Label1->BoundsRect();
    EXPECT_GT(wide.Width, narrow);
    EXPECT_EQ(wide.Left, 16);
    EXPECT_EQ(wide.Top, 56);
}

// Tier of Errors: window
TEST(Errors, AnEscapingErrorIsShownInTheErrorBoxAndTheToolGoesOn) {
    std::vector<std::string> shown;
    {
        HandlerSwap swap(Form1->Button1->OnClick, [](TObject*) { throw std::runtime_error("handler failed"); });
        ReadNextErrorBox(shown);
        Form1->Button1->Click();
    }
    ReadNextErrorBox(shown);
    PostFailingEvent("event failed");
    // Waits for both messages, since the posted event fails only once the event loop delivers it.
    EXPECT_TRUE(WaitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, (std::vector<std::string>{"handler failed", "event failed"}));

    // The next event is handled as usual.
    bool handled = false;
    TTimer next(nullptr);
    next.SetInterval(0);
    next.OnTimer = [&](TObject*) {
        // An interval of 0 would keep firing, so the timer turns itself off at its first tick.
        next.SetEnabled(false);
        handled = true;
    };
    next.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return handled; }));
    EXPECT_TRUE(Form1->Showing());
}

TEST(Errors, AnErrorInTheCreationHandlerIsShownAndTheFormStillOpens) {
    std::vector<std::string> shown;
    ReadNextErrorBox(shown);
    class FailingForm : public TForm {
    public:
        // The handler is set in the constructor so that it is in place when CreateForm comes to
        // run it.
        FailingForm() {
            OnCreate = [](TObject*) { throw std::runtime_error("creation failed"); };
        }
    };
    FailingForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(shown, std::vector<std::string>{"creation failed"});
    EXPECT_TRUE(form->Showing());
    // Form1 is already the main window, and creating a further form must not take its place.
    EXPECT_EQ(Application->MainForm, Form1);
    delete form;
}

// Letters that no Western code page has: a port's failure reads in the
// system's language, which may be any of these.
const char* const kOtherScripts[] = {"Порт занят другой программой", "Η θύρα χρησιμοποιείται", "端口已被占用"};

// Tier of Texts: window
TEST(Texts, EveryControlAndTheErrorBoxShowLettersOfAnyScriptAsWritten) {
    for (const std::string text : kOtherScripts) {
        auto form = std::make_unique<TForm>();
        auto* label = new TLabel(form.get());
        auto* button = new TButton(form.get());
        auto* list = new TComboBox(form.get());
        auto* memo = new TMemo(form.get());
        form->SetCaption(text);
        label->SetCaption(text);
        button->SetCaption(text);
        list->AddItem(text);
        list->SetText(text);
        memo->SetLines({text, text});
        EXPECT_EQ(form->Caption(), text);
        EXPECT_EQ(label->Caption(), text);
        EXPECT_EQ(button->Caption(), text);
        EXPECT_EQ(list->Item(0), text);
        EXPECT_EQ(list->Text(), text);
        EXPECT_EQ(memo->Line(1), text);

        std::vector<std::string> shown;
        ReadNextErrorBox(shown);
        Application->ShowException(text.c_str());
        EXPECT_EQ(shown, std::vector<std::string>{text});
    }
}

// Gives each test a folder of its own, named after the clock's current count, and removes it with
// its contents afterwards.
class OpenButton : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velko-open-" + std::to_string(Clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string WriteFile(const char* name, const char* text) {
        const std::string path = (folder_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a dialog names it.
        std::ofstream(path) << text;
        return path;
    }

    std::filesystem::path folder_;
};

// Tier of OpenButton: window
TEST_F(OpenButton, AppendsTheChosenFileBehindTheLoadedImage) {
    const std::string path = WriteFile("extra.hex",
                                       ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                       ":0400100010111213A6\n"
                                       ":00000001FF\n");
    // Read afresh, not assumed to be the built-in count, because entries appended by one test stay
    // in the table for the next.
    const int32_t before = ImageCount;
    AnswerNextFileDialog(path);
    Form1->Button14->Click();
    ASSERT_EQ(ImageCount, before + 20);
    EXPECT_EQ(ImageTable[before].address, 0u);
    EXPECT_EQ(ImageTable[before + 19].address, 0x13u);
    EXPECT_EQ(ImageTable[before + 19].value, 0x13);
}

TEST_F(OpenButton, CancellingTheDialogDoesNothing) {
    WriteFile("never.hex", ":0100000000FF\n:00000001FF\n");
    HideControl(DisplayControl::Label1);
    const int32_t before = ImageCount;
    const int progress = ReadProgress();
    AnswerNextFileDialog("");
    Form1->Button14->Click();
    EXPECT_EQ(ImageCount, before);
    EXPECT_EQ(ReadProgress(), progress);
    EXPECT_FALSE(Form1->Label1->Visible());
}

#ifndef _WIN32  // pipes and terminals under file names are POSIX
// Tier of OpenButton.APipeOrATerminalReturnsAtOnceAndTheWindowStaysSilent: window device
// A pipe without a writer or a terminal chosen in the dialog: the window
// comes back at once, shows nothing, and the reason goes to standard error.
TEST_F(OpenButton, APipeOrATerminalIsRefusedAtOnceOnStandardErrorAndTheWindowStaysSilent) {
    const std::string fifo = (folder_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Pty terminal;
    HideControl(DisplayControl::Label1);
    for (const std::string& path : {fifo, terminal.SlavePath()}) {
        SCOPED_TRACE(path);
        const int32_t before = ImageCount;
        const int progress = ReadProgress();
        StandardErrorCapture standardError;
        AnswerNextFileDialog(path);
        alarm(20);  // a click that waits for good ends the test program
        Form1->Button14->Click();
        alarm(0);
        EXPECT_EQ(ImageCount, before);
        EXPECT_EQ(ReadProgress(), progress);
        EXPECT_FALSE(Form1->Label1->Visible());
        // The toolkit may have its own say there too.
        EXPECT_NE(standardError.Text().find("velko-firmware: cannot append " + path + ": it is a "), std::string::npos)
            << standardError.Text();
    }
}
#endif

}  // namespace

// The tests drive the window as it stands after the first close has ended
// its modal run: the application's main window.
int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }

// The window's Qt widgets driven directly: keys and mouse, the focus order,
// paints, and the settings only Qt can tell.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>
#include <numeric>
#include <vector>

#include "link/SerialPort.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FormDisplay.h"
#include "ui/Unit1.h"
#include "ui/qt/QtPeers.h"
#include "update/DisplayOperations.h"

namespace {

QWidget* Widget(const TControl* control) { return WidgetOf(*control); }
QComboBox* PortList() { return static_cast<QComboBox*>(Widget(Form1->ComboBox1)); }

// Gives the first control in the list that reports the focus, or null when none does. The element
// type is spelled out because the pointers have different types, from which no common one can be
// deduced.
const TControl* FocusedControl() {
    for (const TControl* control : std::initializer_list<const TControl*>{
             Form1->ComboBox1, Form1->Memo1, Form1->Button14, Form1->Button2, Form1->Button1, Form1->ProgressBar1}) {
        if (control->Focused()) return control;
    }
    return nullptr;
}

// Key events reach a focused widget only while its window is active, so the tests that send keys
// call this before setting the focus.
void ActivateForm1() {
    WidgetOf(*Form1)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*Form1)));
}

// Tier of NativeSettings: window
TEST(NativeSettings, DialogFrameIconColoursAndFonts) {
    QWidget* form = WidgetOf(*Form1);
    // Equal minimum and maximum sizes are how a Qt window is held at a fixed size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(32, 32)));
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    // The free face in place of the window's own.
    EXPECT_EQ(QFontInfo(form->font()).family(), "DejaVu Sans");

    // An auto-default or default button in a Qt dialog is pressed by Return; with both off, Return
    // stays without effect, as the Return and Escape test checks.
    for (const TButton* button : {Form1->Button14, Form1->Button2, Form1->Button1}) {
        const auto* widget = static_cast<const QPushButton*>(Widget(button));
        EXPECT_FALSE(widget->autoDefault() || widget->isDefault()) << button->Caption();
    }
    for (const TLabel* label : {Form1->Label1, Form1->Label2}) {
        EXPECT_TRUE(Widget(label)->autoFillBackground()) << label->Caption();
        // A label as large as its size hint fits its current text exactly.
        EXPECT_EQ(Widget(label)->size(), Widget(label)->sizeHint()) << label->Caption();
    }
    EXPECT_EQ(PortList()->view()->sizeHintForRow(0), 16);
}

// Tier of Focus: window
TEST(Focus, TabWalksPortListMemoOpenUpgradeButton1AndBackWithoutScrolling) {
    ActivateForm1();
    struct Case {
        bool upgradeShown;
        std::vector<const TControl*> order;
    };
    const Case cases[] = {
        {false, {Form1->Memo1, Form1->Button14, Form1->Button1, Form1->ComboBox1}},
        {true, {Form1->Memo1, Form1->Button14, Form1->Button2, Form1->Button1, Form1->ComboBox1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upgradeShown ? "Upgrade software shown" : "Upgrade software hidden");
        Form1->Button2->SetVisible(c.upgradeShown);
        Form1->ComboBox1->SetFocus();
        ASSERT_EQ(FocusedControl(), Form1->ComboBox1);
        for (const TControl* next : c.order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(FocusedControl(), next);
        }
    }
    // Form1 is shared by the tests, so the button is hidden again for those that follow.
    Form1->Button2->SetVisible(false);
    // Focus below the client area moves nothing into view.
    EXPECT_EQ(Form1->Memo1->BoundsRect(), (TRect{0, 224, 353, 89}));
    // The window is 104 high and this button starts at 120, so it lies wholly outside the view.
    // Had focusing it scrolled the contents, its top would have moved.
    EXPECT_EQ(Form1->Button1->BoundsRect(), (TRect{160, 120, 75, 25}));
    EXPECT_EQ(WidgetOf(*Form1)->size(), QSize(249, 104));
}

TEST(Focus, SpaceOnTheUnseenButton1RunsTheProgramPass) {
    ActivateForm1();
    HideControl(DisplayControl::StatusLine);
    Form1->Button1->SetFocus();
    QTest::keyClick(Widget(Form1->Button1), Qt::Key_Space);
    // No port chosen: the first block write fails at once.
    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
}

TEST(Focus, ReturnAndEscapeNeitherPressAButtonNorEndTheWindow) {
    ActivateForm1();
    int clicks = 0;
    // Only presses are counted here; the counter takes the place of the button's real handler.
    HandlerSwap swap(Form1->Button1->OnClick, [&](TObject*) { ++clicks; });
    Form1->ComboBox1->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Form1->Button1->SetFocus();
    QTest::keyClick(Widget(Form1->Button1), Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(Form1->Showing());
}

// Back to "Port Select" with no item chosen, without a change event.
void ResetPortList() {
    // The index is cleared before the text is set, because an editable Qt combo box empties its
    // field when it loses its current item.
    Form1->ComboBox1->SetItemIndex(-1);
    Form1->ComboBox1->SetText("Port Select");
}

// Tier of PortList: window
TEST(PortList, FiresOneChangePerChangeAndTypedTextSelectsNoItem) {
    ActivateForm1();
    QComboBox* list = PortList();
    QLineEdit* field = list->lineEdit();
    struct Case {
        const char* name;
        std::function<void()> act;
        int changes;
        int itemIndex;
        std::string text;
    };
    // Each key that edits the text counts as one change: "ab" after "Port Select" gives two. In
    // the case after a choice, index 3 gives "COM4" and one change, End gives none, and Backspace
    // leaves "COM" with a second change and no item.
    const Case cases[] = {
        {"keyboard choice", [&] { QTest::keyClick(field, Qt::Key_Down); }, 1, 0, "COM1"},
        {"two keyboard choices",
         [&] {
             QTest::keyClick(field, Qt::Key_Down);
             QTest::keyClick(field, Qt::Key_Down);
         },
         2, 1, "COM2"},
        {"mouse choice",
         [&] {
             list->showPopup();
             QAbstractItemView* view = list->view();
             // The popup needs to be on screen before its rows have a position that can be
             // clicked.
             ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
             const QRect item = view->visualRect(list->model()->index(2, 0));
             // The click goes to the viewport because visualRect answers in the viewport's
             // coordinates, not the view's.
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
         },
         1, 2, "COM3"},
        {"typed text", [&] { QTest::keyClicks(field, "ab"); }, 2, -1, "Port Selectab"},
        {"typing after a choice",
         [&] {
             list->setCurrentIndex(3);  // a choice, with its change
             QTest::keyClick(field, Qt::Key_End);
             QTest::keyClick(field, Qt::Key_Backspace);
         },
         2, -1, "COM"},
        {"an item's name typed, Return and leaving the field",
         [&] {
             // The four changes expected are the four characters typed; clearing the field, Return
             // and the loss of focus add none. Qt's editable combo box may on Return pick a
             // matching item or insert a new one, so the index must stay -1 although "COM5" is in
             // the list.
             field->clear();
             QTest::keyClicks(field, "COM5");
             QTest::keyClick(field, Qt::Key_Return);
             Form1->Memo1->SetFocus();
         },
         4, -1, "COM5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset and focus come before the counter is installed, so that only the action's own
        // changes are counted.
        ResetPortList();
        Form1->ComboBox1->SetFocus();
        int changes = 0;
        HandlerSwap swap(Form1->ComboBox1->OnChange, [&](TObject*) { ++changes; });
        c.act();
        // A change still waiting in the event queue would arrive here and spoil the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(Form1->ComboBox1->ItemIndex(), c.itemIndex);
        EXPECT_EQ(Form1->ComboBox1->Text(), c.text);
        EXPECT_EQ(Form1->ComboBox1->ItemCount(), 11);
        // The port name follows the chosen item and not the text: a typed "COM5" yields an empty
        // name.
        EXPECT_EQ(ChosenPortName(), c.itemIndex < 0 ? "" : c.text);
    }
    ResetPortList();
}

TEST(PortList, TypedNameOpensNothingAndShowsWrongComSettings) {
    ActivateForm1();
    ResetPortList();
    HideControl(DisplayControl::StatusLine);
    HideControl(DisplayControl::ChangePortAdvice);
    QTest::keyClicks(PortList()->lineEdit(), "x");
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_TRUE(Form1->Label2->Visible());
    EXPECT_FALSE(Form1->Button2->Visible());
    EXPECT_EQ(Form1->Label1->Caption(), "Wrong COM Settings");
    ResetPortList();
}

// Counts paint events of one widget, and gathers the area they paint.
class PaintCounter : public QObject {
public:
    // The watched widget must outlive the counter, whose destructor still uses it to remove the
    // filter.
    explicit PaintCounter(QWidget* watched) : watched_(watched) { watched_->installEventFilter(this); }
    ~PaintCounter() override { watched_->removeEventFilter(this); }
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // The area adds up over several paints until the caller resets it.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // False lets the event go on to the widget, which therefore still paints.
        return false;
    }

private:
    QWidget* watched_;
};

// The progress bar as `style` draws it at `position`, from a twin of it: an
// oracle apart from the toolkit's own reckoning of what changes.
QImage DrawnBar(QStyle* style, int position) {
    QProgressBar twin;
    twin.setStyle(style);
    const auto* bar = static_cast<const QProgressBar*>(Widget(Form1->ProgressBar1));
    twin.resize(bar->size());
    twin.setTextVisible(bar->isTextVisible());
    // The range is set before the value, since a progress bar ignores a value outside its range.
    twin.setRange(bar->minimum(), bar->maximum());
    twin.setValue(position);
    QImage image(twin.size(), QImage::Format_ARGB32);
    twin.render(&image);
    return image;
}

// The smallest rectangle holding every pixel that differs.
QRect Differences(const QImage& one, const QImage& other) {
    // Starts as a null rectangle, which adds nothing to a union, so equal images give an empty
    // result. Both images must have the same size.
    QRect differences;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != other.pixel(x, y)) differences |= QRect(x, y, 1, 1);
    return differences;
}

// Tier of Display: window
TEST(Display, ProgressStepsPaintWhatChangesOnceAndNothingOtherwise) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form1)));
    QWidget* barWidget = Widget(Form1->ProgressBar1);
    struct Case {
        const char* style;
        bool unchangedStepsPaintNothing;  // the toolkit knows how this style fills
    };
    for (const Case& c : {Case{"fusion", true}, Case{"windows", false}}) {
        SCOPED_TRACE(c.style);
        std::unique_ptr<QStyle> style(QStyleFactory::create(c.style));
        ASSERT_NE(style, nullptr);
        barWidget->setStyle(style.get());
        SetProgress(0);
        QCoreApplication::processEvents();
        // Installed after the pending events are handled, so that paints caused by the new style
        // and the return to 0 are not counted.
        PaintCounter bar(barWidget);
        int changes = 0;
        QImage before = DrawnBar(style.get(), 0);
        // The whole range and one step past it, which the bar does not take,
        // then back to the start.
        std::vector<int> positions(Form1->ProgressBar1->Max() + 1);
        // With a maximum of 4, for example, this fills in 1, 2, 3, 4, 5, and the 0 follows.
        std::iota(positions.begin(), positions.end(), 1);
        positions.push_back(0);
        for (int position : positions) {
            bar.paints = 0;
            bar.painted = QRegion();
            SetProgress(position);
            // The twin is drawn at the position the bar reports, not the one asked for, so the
            // step past the maximum counts as unchanged. No events are processed in between: the
            // paint must happen within SetProgress.
            const QImage after = DrawnBar(style.get(), ReadProgress());
            const bool changed = after != before;
            changes += changed;
            if (changed) {
                ASSERT_EQ(bar.paints, 1) << "at " << position;
                // A paint may cover only part of the bar, but all that changed.
                ASSERT_TRUE(QRegion(Differences(before, after)).subtracted(bar.painted).isEmpty()) << "at " << position;
            } else if (c.unchangedStepsPaintNothing)
                ASSERT_EQ(bar.paints, 0) << "at " << position;
            else
                ASSERT_LE(bar.paints, 1) << "at " << position;
            before = after;
        }
        // Guards against an empty success: if the twin's picture hardly changed, the checks for
        // changed steps would scarcely run.
        EXPECT_GT(changes, 10) << "the oracle sees the bar fill";
        // A widget does not own its style, so the bar must let go of this one before the pointer
        // deletes it at the end of the round.
        barWidget->setStyle(nullptr);
    }
}

TEST(Display, LabelChangesArePaintedBeforeTheCallReturnsAndOnlyWhenTheyChange) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form1)));
    ShowControl(DisplayControl::StatusLine);
    QCoreApplication::processEvents();

    PaintCounter label(Widget(Form1->Label1));
    SetStatusText("Programming Succesfull");
    EXPECT_GE(label.paints, 1);
    label.paints = 0;
    SetStatusText("Programming Succesfull");
    EXPECT_EQ(label.paints, 0);
}

}  // namespace

int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }

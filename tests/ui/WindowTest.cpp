#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "image/ImageTable.h"
#include "link/SerialPort.h"
#include "tests/ui/UiTestSupport.h"
#include "update/DisplayOperations.h"
#include "ui/Unit1.h"

namespace {

// Swaps a handler for the length of a test.
class HandlerSwap {
public:
    HandlerSwap(TNotifyEvent& slot, TNotifyEvent replacement) : slot_(slot), saved_(slot) {
        slot_ = std::move(replacement);
    }
    ~HandlerSwap() { slot_ = saved_; }

private:
    TNotifyEvent& slot_;
    TNotifyEvent saved_;
};

QWidget* FocusedControl() {
    QWidget* focused = QApplication::focusWidget();
    for (QWidget* control : std::initializer_list<QWidget*>{Form1->ComboBox1, Form1->Memo1, Form1->Button14,
                                                            Form1->Button2, Form1->Button1, Form1->ProgressBar1}) {
        if (control == focused || control->isAncestorOf(focused))
            return control;
    }
    return focused;
}

void ActivateForm1() {
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
}

TEST(Focus, TabWalksPortListMemoOpenUpgradeButton1AndBackWithoutScrolling) {
    ActivateForm1();
    struct Case {
        bool upgradeShown;
        std::vector<QWidget*> order;
    };
    const Case cases[] = {
        {false, {Form1->Memo1, Form1->Button14, Form1->Button1, Form1->ComboBox1}},
        {true, {Form1->Memo1, Form1->Button14, Form1->Button2, Form1->Button1, Form1->ComboBox1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upgradeShown ? "Upgrade software shown" : "Upgrade software hidden");
        Form1->Button2->setVisible(c.upgradeShown);
        Form1->ComboBox1->setFocus();
        ASSERT_EQ(FocusedControl(), Form1->ComboBox1);
        for (QWidget* next : c.order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(FocusedControl(), next) << next->objectName().toStdString();
        }
    }
    Form1->Button2->hide();
    // Focus below the client area moves nothing into view.
    EXPECT_EQ(Form1->Memo1->geometry(), QRect(0, 224, 353, 89));
    EXPECT_EQ(Form1->Button1->geometry(), QRect(160, 120, 75, 25));
    EXPECT_EQ(Form1->size(), QSize(249, 104));
}

TEST(Focus, SpaceOnTheUnseenButton1RunsTheProgramPass) {
    ActivateForm1();
    HideControl(DisplayControl::Label1);
    Form1->Button1->setFocus();
    QTest::keyClick(Form1->Button1, Qt::Key_Space);
    // No port chosen: the first block write fails at once.
    EXPECT_FALSE(Form1->Label1->isHidden());
    EXPECT_EQ(Form1->Label1->text(), "Programming error");
}

TEST(Focus, ReturnAndEscapeNeitherPressAButtonNorEndTheWindow) {
    ActivateForm1();
    int clicks = 0;
    HandlerSwap swap(Form1->Button1->OnClick, [&](TObject*) { ++clicks; });
    Form1->ComboBox1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Form1->Button1->setFocus();
    QTest::keyClick(Form1->Button1, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(Form1->isVisible());
}

// Back to "Port Select" with no item chosen, without a change event.
void ResetPortList() {
    TNotifyEvent saved = Form1->ComboBox1->OnChange;
    Form1->ComboBox1->OnChange = nullptr;
    Form1->ComboBox1->setCurrentIndex(-1);
    Form1->ComboBox1->setEditText("Port Select");
    Form1->ComboBox1->OnChange = saved;
}

TEST(PortList, FiresOneChangePerChangeAndTypedTextSelectsNoItem) {
    ActivateForm1();
    TComboBox* list = Form1->ComboBox1;
    QLineEdit* field = list->lineEdit();
    struct Case {
        const char* name;
        std::function<void()> act;
        int changes;
        int itemIndex;
        QString text;
    };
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
             ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
             const QRect item = view->visualRect(list->model()->index(2, 0));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
         },
         1, 2, "COM3"},
        {"typed text", [&] { QTest::keyClicks(field, "ab"); }, 2, -1, "Port Selectab"},
        {"typing after a choice",
         [&] {
             list->setCurrentIndex(3);
             QTest::keyClick(field, Qt::Key_End);
             QTest::keyClick(field, Qt::Key_Backspace);
         },
         2, -1, "COM"},
        {"an item's name typed, Return and leaving the field",
         [&] {
             field->clear();
             QTest::keyClicks(field, "COM5");
             QTest::keyClick(field, Qt::Key_Return);
             Form1->Memo1->setFocus();
         },
         4, -1, "COM5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPortList();
        list->setFocus();
        int changes = 0;
        HandlerSwap swap(list->OnChange, [&](TObject*) { ++changes; });
        c.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(list->ItemIndex(), c.itemIndex);
        EXPECT_EQ(list->currentText(), c.text);
        EXPECT_EQ(list->count(), 11);
        EXPECT_EQ(ChosenPortName(), c.itemIndex < 0 ? "" : c.text.toStdString());
    }
    ResetPortList();
}

TEST(PortList, TypedNameOpensNothingAndShowsWrongComSettings) {
    ActivateForm1();
    ResetPortList();
    HideControl(DisplayControl::Label1);
    HideControl(DisplayControl::Label2);
    QTest::keyClicks(Form1->ComboBox1->lineEdit(), "x");
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Form1->Label1->isHidden());
    EXPECT_FALSE(Form1->Label2->isHidden());
    EXPECT_TRUE(Form1->Button2->isHidden());
    EXPECT_EQ(Form1->Label1->text(), "Wrong COM Settings");
    ResetPortList();
}

struct TickCounter {
    int ticks = 0;
    QElapsedTimer sinceArmed;
    qint64 firstTickAt = -1;
};

TEST(Timer1, ArmingTwiceTicksOnceAfterTheFirstArming) {
    TickCounter count;
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) {
        if (count.ticks++ == 0)
            count.firstTickAt = count.sinceArmed.elapsed();
        DisarmTimer1();
    });
    count.sinceArmed.start();
    ArmTimer1();
    QTest::qWait(400);
    ArmTimer1();  // must not restart the delay
    EXPECT_TRUE(WaitUntil([&] { return count.ticks > 0; }, 3000));
    QTest::qWait(300);
    EXPECT_EQ(count.ticks, 1);
    // Loose bounds: the tick belongs to the first arming, not the second.
    EXPECT_GE(count.firstTickAt, 950);
    EXPECT_LT(count.firstTickAt, 1350);
}

TEST(Timer1, DisarmingCancelsThePendingTick) {
    int ticks = 0;
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) { ++ticks; });
    ArmTimer1();
    QTest::qWait(300);
    DisarmTimer1();
    QTest::qWait(1200);
    EXPECT_EQ(ticks, 0);
}

TEST(Timer1, TickWaitsForTheRunningHandlerToReturn) {
    int ticks = 0;
    HandlerSwap swap(Form1->Timer1->OnTimer, [&](TObject*) { ++ticks; });
    ArmTimer1();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a long blocking handler
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(WaitUntil([&] { return ticks > 0; }, 1000));
    DisarmTimer1();
}

TEST(Display, ShowProgrammingErrorOnAHiddenLabelChangesNothingElse) {
    HideControl(DisplayControl::Label1);
    ShowControl(DisplayControl::Label2);
    HideControl(DisplayControl::Button2);
    SetStatusColour(StatusColour::Blue);
    SetProgress(5);

    ShowProgrammingError();

    EXPECT_FALSE(Form1->Label1->isHidden());
    EXPECT_EQ(Form1->Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(Form1->Label1->text(), "Programming error");
    EXPECT_FALSE(Form1->Label2->isHidden());
    EXPECT_TRUE(Form1->Button2->isHidden());
    EXPECT_EQ(ReadProgress(), 5);
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

TEST(Display, HiddenLabelStaysHiddenAndLabelSizesToItsTextFromItsLeftEdge) {
    HideControl(DisplayControl::Label1);
    SetStatusText("Wrong COM Settings");
    SetStatusColour(StatusColour::Blue);
    EXPECT_TRUE(Form1->Label1->isHidden());
    EXPECT_EQ(Form1->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    ShowControl(DisplayControl::Label1);
    SetStatusText("x");
    const int narrow = Form1->Label1->width();
    SetStatusText("Programming            ");
    EXPECT_GT(Form1->Label1->width(), narrow);
    EXPECT_EQ(Form1->Label1->pos(), QPoint(16, 56));
    EXPECT_EQ(Form1->Label1->size(), Form1->Label1->sizeHint());
}

// Counts paint events of one control.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) : watched_(watched) { watched_->installEventFilter(this); }
    ~PaintCounter() override { watched_->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QWidget* watched_;
};

TEST(Display, ChangesArePaintedBeforeTheCallReturnsAndOnlyWhenTheyChange) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    ShowControl(DisplayControl::Label1);
    QCoreApplication::processEvents();

    PaintCounter bar(Form1->ProgressBar1);
    SetProgress(ReadProgress() + 1);
    EXPECT_GE(bar.paints, 1);
    bar.paints = 0;
    SetProgress(ReadProgress());
    EXPECT_EQ(bar.paints, 0);

    PaintCounter label(Form1->Label1);
    SetStatusText("Programming Succesfull");
    EXPECT_GE(label.paints, 1);
    label.paints = 0;
    SetStatusText("Programming Succesfull");
    EXPECT_EQ(label.paints, 0);
}

// An object whose event handling fails, outside any control's handler.
class FailingObject : public QObject {
protected:
    bool event(QEvent*) override { throw std::runtime_error("event failed"); }
};

TEST(Errors, AnEscapingErrorIsShownInTheErrorBoxAndTheToolGoesOn) {
    QStringList shown;
    auto answer = [&](QMessageBox* box) {
        shown << box->text();
        box->accept();
    };

    {
        HandlerSwap swap(Form1->Button1->OnClick, [](TObject*) { throw std::runtime_error("handler failed"); });
        WhenShown<QMessageBox>(answer);
        Form1->Button1->click();
    }
    FailingObject failing;
    WhenShown<QMessageBox>(answer);
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    EXPECT_TRUE(WaitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, QStringList({"handler failed", "event failed"}));

    // The next event is handled as usual.
    bool handled = false;
    QMetaObject::invokeMethod(qApp, [&] { handled = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitUntil([&] { return handled; }));
    EXPECT_TRUE(Form1->isVisible());
}

TEST(Errors, AnErrorInTheCreationHandlerIsShownAndTheFormStillOpens) {
    QString shown;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        box->accept();
    });
    class FailingForm : public TForm {
    public:
        FailingForm() {
            OnCreate = [](TObject*) { throw std::runtime_error("creation failed"); };
        }
    };
    FailingForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(shown, "creation failed");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Application->MainForm, Form1);
    delete form;
}

class OpenButton : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString WriteFile(const char* name, const char* text) {
        const QString path = folder_.filePath(name);
        std::ofstream(path.toStdString()) << text;
        return path;
    }

    QTemporaryDir folder_;
};

TEST_F(OpenButton, AppendsTheChosenFileBehindTheLoadedImage) {
    const QString path = WriteFile("extra.hex",
                                   ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                   ":0400100010111213A6\n"
                                   ":00000001FF\n");
    const int32_t before = ImageCount;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    Form1->Button14->click();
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
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Form1->Button14->click();
    EXPECT_EQ(ImageCount, before);
    EXPECT_EQ(ReadProgress(), progress);
    EXPECT_TRUE(Form1->Label1->isHidden());
}

}  // namespace

// The whole life of the tool through its entry: the modal run inside the
// window's creation, the window shown again as the main window, and the
// second close ending the tool with 0.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontInfo>
#include <QTextBlock>

#include "image/BuiltInImage.h"
#include "image/ImageTable.h"
#include "tests/ui/UiTestSupport.h"
#include "update/DisplayOperations.h"
#include "ui/RunTool.h"
#include "ui/Unit1.h"

namespace {

struct Seen {
    bool modalRun = false;
    bool mainRun = false;
} seen;

void ExpectStoredSettings() {
    EXPECT_EQ(Form1->windowTitle(), "VELKO Firmware 1Z10");
    EXPECT_EQ(Form1->pos(), QPoint(626, 149));
    EXPECT_EQ(Form1->size(), QSize(249, 104));
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(Form1->windowIcon().availableSizes().contains(QSize(32, 32)));
    EXPECT_EQ(Form1->palette().color(QPalette::Window), Form1->palette().color(QPalette::Button));

    struct Control {
        const char* name;
        QWidget* widget;
        QRect geometry;
        QString text;
        bool shown;
    };
    const Control controls[] = {
        {"ComboBox1", Form1->ComboBox1, {16, 16, 97, 24}, "Port Select", true},
        {"Memo1", Form1->Memo1, {0, 224, 353, 89}, {}, true},
        {"Button14", Form1->Button14, {8, 120, 75, 25}, "open", true},
        {"ProgressBar1", Form1->ProgressBar1, {8, 80, 233, 17}, {}, true},
        {"Button2", Form1->Button2, {136, 16, 97, 25}, "Upgrade software", false},
        {"Button1", Form1->Button1, {160, 120, 75, 25}, "Button1", true},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        EXPECT_EQ(control.widget->geometry(), control.geometry);
        EXPECT_EQ(!control.widget->isHidden(), control.shown);
        if (auto* button = qobject_cast<QPushButton*>(control.widget)) {
            EXPECT_EQ(button->text(), control.text);
            EXPECT_FALSE(button->autoDefault() || button->isDefault());
        }
    }

    // Port list: "Port Select" with no item chosen, the eleven ports.
    EXPECT_EQ(Form1->ComboBox1->currentText(), "Port Select");
    EXPECT_EQ(Form1->ComboBox1->ItemIndex(), -1);
    ASSERT_EQ(Form1->ComboBox1->count(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(Form1->ComboBox1->itemText(i), QString("COM%1").arg(i + 1));
    EXPECT_EQ(Form1->ComboBox1->maxVisibleItems(), 8);
    EXPECT_EQ(Form1->ComboBox1->view()->sizeHintForRow(0), 16);
    EXPECT_EQ(ChosenPortName(), "");

    // Status and hint: hidden, red, opaque, sized to their text.
    struct LabelAt {
        TLabel* label;
        QPoint at;
        QString text;
    };
    for (const LabelAt& expected : {LabelAt{Form1->Label1, {16, 56}, "---------------"},
                                    LabelAt{Form1->Label2, {152, 56}, "Change COM"}}) {
        SCOPED_TRACE(expected.text.toStdString());
        EXPECT_TRUE(expected.label->isHidden());
        EXPECT_EQ(expected.label->text(), expected.text);
        EXPECT_EQ(expected.label->pos(), expected.at);
        EXPECT_EQ(expected.label->size(), expected.label->sizeHint());
        EXPECT_EQ(expected.label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(expected.label->autoFillBackground());
        EXPECT_EQ(expected.label->font().pixelSize(), 13);
    }

    EXPECT_EQ(Form1->font().pixelSize(), 11);
    EXPECT_EQ(Form1->ComboBox1->font().pixelSize(), 13);
    EXPECT_EQ(QFontInfo(Form1->font()).family(), "DejaVu Sans");

    EXPECT_EQ(Form1->ProgressBar1->minimum(), 0);
    EXPECT_EQ(Form1->ProgressBar1->maximum(), 1200);
    EXPECT_EQ(Form1->ProgressBar1->value(), 0);
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), 1000);

    // The memo holds the built-in image one stored line per line.
    TMemoLines lines(*Form1->Memo1);
    ASSERT_EQ(lines.Count(), kBuiltInImageLineCount);
    for (int i = 0; i < kBuiltInImageLineCount; ++i)
        ASSERT_EQ(lines.Line(i), kBuiltInImageLines[i]) << "line " << i;
}

// Inside the modal run, within Form1's creation.
void DuringModalRun() {
    seen.modalRun = true;
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Application->MainForm, nullptr);
    EXPECT_EQ(ImageCount, 8470);
    ExpectStoredSettings();

    // State left at the first close must carry over to the main run, an
    // armed timer included.
    SetProgress(7);
    ArmTimer1();

    QMetaObject::invokeMethod(qApp, [] {
        // The tick of the timer armed in the modal run: no port is chosen, so
        // the programming stage fails at once.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll] {
            if (Form1->Label1->isHidden())
                return;
            poll->stop();
            seen.mainRun = true;
            EXPECT_EQ(Application->MainForm, Form1);
            EXPECT_TRUE(Form1->isVisible());
            EXPECT_EQ(Form1->pos(), QPoint(626, 149));
            EXPECT_EQ(Form1->Label1->text(), "Programming error");
            EXPECT_EQ(ReadProgress(), 7);
            EXPECT_FALSE(Form1->Timer1->Enabled());
            Form1->close();
        });
        poll->start(10);
    }, Qt::QueuedConnection);
    Form1->close();
}

TEST(StartUp, RunsModallyInsideCreationThenAsMainWindowAndEndsWithZero) {
    UseNoRealPorts();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qAddPreRoutine([] { QMetaObject::invokeMethod(qApp, DuringModalRun, Qt::QueuedConnection); });

    char name[] = "velko-firmware";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunTool(1, argv), 0);
    EXPECT_TRUE(seen.modalRun);
    EXPECT_TRUE(seen.mainRun);
}

}  // namespace

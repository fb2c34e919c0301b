// What a desktop user meets on the Qt widgets: every text fits its control at
// the desktop's scale (QT_SCALE_FACTOR: the tests run at 1 and at 2), hints
// as tool tips, and the windows inviting "are you alive" questions only while
// the thread handles events.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/qt/QtTestSupport.h"
#include "ui/Unit1.h"
#include "ui/qt/QtPeers.h"
#include "update/DisplayOperations.h"

namespace {

QWidget* Widget(const TControl* control) { return WidgetOf(*control); }
QComboBox* PortList() { return static_cast<QComboBox*>(Widget(Form1->ComboBox1)); }

double Scale() { return qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") ? 1.0 : qgetenv("QT_SCALE_FACTOR").toDouble(); }

double TextWidth(const QWidget* widget, const QString& text) {
    return QFontMetricsF(widget->font()).horizontalAdvance(text);
}

// Tier of Scale: window
TEST(Scale, TheWindowGrowsWithTheDesktopAndEveryTextFitsItsControl) {
    const QWidget* form = WidgetOf(*Form1);
    ASSERT_EQ(form->devicePixelRatioF(), Scale());
    EXPECT_EQ(form->size() * form->devicePixelRatioF(), QSize(249, 104) * Scale());

    for (const TButton* button : {Form1->Button14, Form1->Button2, Form1->Button1}) {
        const auto* widget = static_cast<const QPushButton*>(Widget(button));
        QStyleOptionButton option;
        option.initFrom(widget);
        option.text = widget->text();
        const QRect room = widget->style()->subElementRect(QStyle::SE_PushButtonContents, &option, widget);
        EXPECT_LE(TextWidth(widget, widget->text()), room.width()) << button->Caption();
    }

    // Label1 sizes itself to each status text, within the window, and
    // "Wrong COM Settings" stays clear of "Change COM" beside it.
    const std::string stored = Form1->Label1->Caption();
    for (const char* text :
         {"Wrong COM Settings", "Programming            ", "Programming error", "Programming Succesfull"}) {
        Form1->Label1->SetCaption(text);
        const TRect bounds = Form1->Label1->BoundsRect();
        EXPECT_GE(bounds.Width, TextWidth(Widget(Form1->Label1), text)) << text;
        EXPECT_LE(bounds.Left + bounds.Width, Form1->ClientWidth()) << text;
    }
    Form1->Label1->SetCaption("Wrong COM Settings");
    const TRect wrong = Form1->Label1->BoundsRect();
    EXPECT_LE(wrong.Left + wrong.Width, Form1->Label2->BoundsRect().Left);
    Form1->Label1->SetCaption(stored);
    EXPECT_GE(Form1->Label2->BoundsRect().Width, TextWidth(Widget(Form1->Label2), "Change COM"));

    // The port list's field holds "Port Select" and every port's name; its
    // items are as high as their text.
    QComboBox* list = PortList();
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = true;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    EXPECT_LE(TextWidth(list, "Port Select"), field.width());
    for (int index = 0; index < list->count(); ++index)
        EXPECT_LE(TextWidth(list, list->itemText(index)), field.width()) << list->itemText(index).toStdString();
    EXPECT_LE(QFontMetricsF(list->font()).height(), Form1->ComboBox1->ItemHeight());
}

// Tier of Hints: window device
TEST(Hints, PortItemsNameTheirDeviceAndTheStatusSaysWhyAPortFailed) {
    const std::string ports = getenv("VELKO_COM_DIR");
    Pty pty;
    const std::string com2 = ports + "/COM2";
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), com2.c_str()), 0);

    // Opening the list reads each port's device; its items show it as tips.
    QComboBox* list = PortList();
    list->showPopup();
    list->hidePopup();
    const std::string dash = " \xE2\x80\x94 ";
    EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString().toStdString(), ports + "/COM1" + dash + "no device");
    EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString().toStdString(), ports + "/COM2" + dash + "pseudo-terminal");
    EXPECT_EQ(Form1->ComboBox1->ItemHint(1), ports + "/COM2" + dash + "pseudo-terminal");

    // A port that cannot be opened: the reason standard error gets, on the
    // status and on "Change COM"; gone once a port opens.
    ChooseItemAsUser(*Form1->ComboBox1, 0);
    const std::string reason = "Cannot open COM1 (" + ports + "/COM1): no such device";
    EXPECT_EQ(Form1->Label1->Caption(), "Wrong COM Settings");
    EXPECT_EQ(Widget(Form1->Label1)->toolTip().toStdString(), reason);
    EXPECT_EQ(Widget(Form1->Label2)->toolTip().toStdString(), reason);
    ChooseItemAsUser(*Form1->ComboBox1, 1);
    EXPECT_TRUE(Form1->Button2->Visible());
    EXPECT_EQ(Widget(Form1->Label1)->toolTip(), QString());
    EXPECT_EQ(Widget(Form1->Label2)->toolTip(), QString());

    // Without ShowHint a hint is kept but shows nothing.
    Form1->Label1->SetShowHint(false);
    Form1->Label1->SetHint("kept");
    EXPECT_EQ(Widget(Form1->Label1)->toolTip(), QString());
    Form1->Label1->SetShowHint(true);
    EXPECT_EQ(Widget(Form1->Label1)->toolTip(), "kept");
    Form1->Label1->SetHint("");

    ReleasePortHandle();
    HideControl(DisplayControl::Button2);
    unlink(com2.c_str());
}

// Tier of DesktopPings: window
TEST(DesktopPings, InvitedOnlyWhileTheThreadHandlesEventsAFileDialogInAHandlerIncluded) {
    std::vector<bool> seen;
    HandlerSwap swap(Form1->Button14->OnClick, [&](TObject*) {
        seen.push_back(HandlingEvents());
        // The dialog's own loop runs the answer: the thread handles events then.
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            seen.push_back(HandlingEvents());
            dialog->reject();
        });
        Form1->OpenDialog1->Execute();
        seen.push_back(HandlingEvents());
    });
    EXPECT_TRUE(HandlingEvents());
    ClickAsUser(*Form1->Button14);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(HandlingEvents());
}

}  // namespace

int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }

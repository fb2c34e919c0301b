// The status display on Form1. Every visible change is painted before the
// call returns: an update blocks the event loop for minutes, and the user
// must still see the status and the progress advance.

#include "update/DisplayOperations.h"

#include "ui/Unit1.h"

namespace {

QWidget* ControlWidget(DisplayControl control) {
    switch (control) {
    case DisplayControl::Label1: return Form1->Label1;
    case DisplayControl::Label2: return Form1->Label2;
    case DisplayControl::Button2: break;
    }
    return Form1->Button2;
}

// Paints an area of the window, the controls in it included, at once.
void PaintNow(const QRect& area) {
    if (Form1->isVisible())
        Form1->repaint(area);
}

void SetShown(DisplayControl control, bool shown) {
    QWidget* widget = ControlWidget(control);
    if (widget->isHidden() != shown)
        return;
    widget->setVisible(shown);
    PaintNow(widget->geometry());
}

}  // namespace

void ShowControl(DisplayControl control) { SetShown(control, true); }

void HideControl(DisplayControl control) { SetShown(control, false); }

void SetStatusText(const char* text) {
    const QString caption = QString::fromLatin1(text);
    TLabel* label = Form1->Label1;
    if (label->text() == caption)
        return;
    const QRect before = label->geometry();
    label->SetCaption(caption);
    if (!label->isHidden())
        PaintNow(before.united(label->geometry()));
}

void SetStatusColour(StatusColour colour) {
    const QColor wanted = colour == StatusColour::Red ? QColor(255, 0, 0) : QColor(0, 0, 255);
    TLabel* label = Form1->Label1;
    if (label->palette().color(QPalette::WindowText) == wanted)
        return;
    label->SetFontColour(wanted);
    if (!label->isHidden())
        PaintNow(label->geometry());
}

int ReadProgress() { return Form1->ProgressBar1->value(); }

void SetProgress(int position) {
    TProgressBar* bar = Form1->ProgressBar1;
    const int before = bar->value();
    bar->setValue(position);
    if (bar->value() != before)
        PaintNow(bar->geometry());
}

void ArmTimer1() { Form1->Timer1->SetEnabled(true); }

void DisarmTimer1() { Form1->Timer1->SetEnabled(false); }

std::string ChosenPortName() {
    const int index = Form1->ComboBox1->ItemIndex();
    if (index < 0)
        return std::string();
    return Form1->ComboBox1->itemText(index).toStdString();
}

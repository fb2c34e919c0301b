// The display functions on Form1. Every visible change is painted before the
// call returns: an update blocks the event loop for minutes, and the user
// must still see the status and the progress advance.

#include "update/DisplayOperations.h"

#include "ui/Unit1.h"

namespace {

TControl* ControlOf(DisplayControl control) {
    switch (control) {
    case DisplayControl::Label1: return Form1->Label1;
    case DisplayControl::Label2: return Form1->Label2;
    case DisplayControl::Button2: break;
    }
    return Form1->Button2;
}

void SetShown(DisplayControl control, bool shown) {
    TControl* shownControl = ControlOf(control);
    if (shownControl->Visible() == shown) return;
    shownControl->SetVisible(shown);
    Form1->PaintNow(shownControl->BoundsRect());
}

}  // namespace

void ShowControl(DisplayControl control) { SetShown(control, true); }

void HideControl(DisplayControl control) { SetShown(control, false); }

void SetStatusText(const char* text) {
    TLabel* label = Form1->Label1;
    if (label->Caption() == text) return;
    const TRect before = label->BoundsRect();
    label->SetCaption(text);
    if (label->Visible()) Form1->PaintNow(before.United(label->BoundsRect()));
}

void SetStatusColour(StatusColour colour) {
    const TColor wanted = colour == StatusColour::Red ? clRed : clBlue;
    TLabel* label = Form1->Label1;
    if (label->FontColor() == wanted) return;
    label->SetFontColor(wanted);
    if (label->Visible()) Form1->PaintNow(label->BoundsRect());
}

void SetStatusHint(const std::string& hint) {
    Form1->Label1->SetHint(hint);
    Form1->Label2->SetHint(hint);
}

int ReadProgress() { return Form1->ProgressBar1->Position(); }

// The bar paints a change itself, and only one that shows: most steps of an
// update move its fill by less than a pixel.
void SetProgress(int position) { Form1->ProgressBar1->SetPosition(position); }

void ArmTimer1() { Form1->Timer1->SetEnabled(true); }

void DisarmTimer1() { Form1->Timer1->SetEnabled(false); }

std::string ChosenPortName() {
    const int index = Form1->ComboBox1->ItemIndex();
    return index < 0 ? std::string() : Form1->ComboBox1->Item(index);
}

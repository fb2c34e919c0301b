// The window's status on Form1. Every visible change is painted before the
// call returns: an update blocks the event loop for minutes, and the user
// must still see the status and the progress advance.

#include "ui/FormDisplay.h"

#include <cstdio>

#include "platform/PrintableText.h"
#include "ui/Unit1.h"
#include "update/DisplayOperations.h"
#include "update/UpdateEvents.h"

namespace {

TControl* ControlOf(DisplayControl control) {
    switch (control) {
    case DisplayControl::StatusLine: return Form1->Label1;
    case DisplayControl::ChangePortAdvice: return Form1->Label2;
    case DisplayControl::UpgradeButton: break;
    }
    return Form1->Button2;
}

class FormDisplay : public StatusDisplay, public UpdateEvents {
public:
    void ShowControl(DisplayControl control) override { SetShown(control, true); }

    void HideControl(DisplayControl control) override { SetShown(control, false); }

    void SetStatusText(const char* text) override {
        TLabel* label = Form1->Label1;
        if (label->Caption() == text) return;
        const TRect before = label->BoundsRect();
        label->SetCaption(text);
        if (label->Visible()) Form1->PaintNow(before.United(label->BoundsRect()));
    }

    void SetStatusColour(StatusColour colour) override {
        const TColor wanted = colour == StatusColour::Red ? clRed : clBlue;
        TLabel* label = Form1->Label1;
        if (label->FontColor() == wanted) return;
        label->SetFontColor(wanted);
        if (label->Visible()) Form1->PaintNow(label->BoundsRect());
    }

    void SetStatusHint(const std::string& hint) override {
        Form1->Label1->SetHint(hint);
        Form1->Label2->SetHint(hint);
    }

    int ReadProgress() override { return Form1->ProgressBar1->Position(); }

    // The bar paints a change itself, and only one that shows: most steps of
    // an update move its fill by less than a pixel.
    void SetProgress(int position) override { Form1->ProgressBar1->SetPosition(position); }

    void ArmStageTimer() override { Form1->Timer1->SetEnabled(true); }

    void DisarmStageTimer() override { Form1->Timer1->SetEnabled(false); }

    void ProblemFound(const std::string& text) override { PrintProblem(text); }

private:
    static void SetShown(DisplayControl control, bool shown) {
        TControl* shownControl = ControlOf(control);
        if (shownControl->Visible() == shown) return;
        shownControl->SetVisible(shown);
        Form1->PaintNow(shownControl->BoundsRect());
    }
};

FormDisplay formDisplay;

}  // namespace

void PrintProblem(const std::string& text) {
    std::fprintf(stderr, "velko-firmware: %s\n", PrintableText(text).c_str());
}

std::string ChosenPortName() {
    const int index = Form1->ComboBox1->ItemIndex();
    return index < 0 ? std::string() : Form1->ComboBox1->Item(index);
}

void ShowOnForm1() {
    InstallStatusDisplay(formDisplay);
    FollowUpdate(formDisplay);
}

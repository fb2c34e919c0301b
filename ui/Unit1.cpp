#include "ui/Unit1.h"

#include <string>
#include <vector>

#include "image/BuiltInImage.h"
#include "image/HexReader.h"
#include "platform/PortNames.h"
#include "ui/EndOnRequest.h"
#include "ui/FormDisplay.h"
#include "update/ImageFile.h"
#include "update/PortChoice.h"
#include "update/UpdateSequence.h"
#include "update/WritePasses.h"

TForm1* Form1 = nullptr;

namespace {

// 8 and 10 points at 96 dots per inch.
const char kFontName[] = "MS Sans Serif";
// Points times 96 / 72, rounded: 8 points give 10.67, so 11 pixels; 10 points give 13.33, so 13.
constexpr int kWindowFontPixels = 11;
constexpr int kLargeFontPixels = 13;

// The memo's stored lines as the memo reader takes them.
class Memo1Lines : public MemoLines {
public:
    explicit Memo1Lines(const TMemo& memo) : memo_(memo) {}
    int Count() const override { return memo_.LineCount(); }
    std::string Line(int index) const override { return memo_.Line(index); }

private:
    // Held by reference, so the memo must outlive this reader; FormCreate uses it as a temporary
    // within one call.
    const TMemo& memo_;
};

}  // namespace

TForm1::TForm1() {
    // What the update and the port choice report, this window shows.
    ShowOnForm1();
    SetCaption("VELKO Firmware 1Z10");
    SetFont({kFontName, kWindowFontPixels});
    SetClientSize(249, 104);
    SetLeftTop(626, 149);

    ComboBox1 = new TComboBox(this);
    ComboBox1->SetBounds(16, 16, 97, 24);
    ComboBox1->SetFont({kFontName, kLargeFontPixels});
    ComboBox1->SetDropDownCount(8);
    ComboBox1->SetItemHeight(16);
    for (const std::string& name : PortNames()) ComboBox1->AddItem(name);
    // Adding to an empty list can select its first item, so the selection is cleared afterwards.
    // The prompt comes last because clearing the selection also empties the field.
    ComboBox1->SetItemIndex(-1);
    ComboBox1->SetText("Port Select");
    ComboBox1->SetShowHint(true);

    Label1 = new TLabel(this);
    Label1->SetBounds(16, 56, 60, 16);
    Label1->SetFont({kFontName, kLargeFontPixels});
    Label1->SetFontColor(clRed);
    Label1->SetCaption("---------------");
    Label1->SetVisible(false);
    Label1->SetShowHint(true);

    Memo1 = new TMemo(this);
    // The client area is 104 pixels high, so a top of 224 puts the memo below the visible part.
    // Button14 and Button1, at 120, lie below it too.
    Memo1->SetBounds(0, 224, 353, 89);
    Memo1->SetLines(std::vector<std::string>(kBuiltInImageLines, kBuiltInImageLines + kBuiltInImageLineCount));

    Button14 = new TButton(this);
    Button14->SetBounds(8, 120, 75, 25);
    Button14->SetCaption("open");

    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->SetBounds(8, 80, 233, 17);
    ProgressBar1->SetRange(0, 1200);
    ProgressBar1->SetPosition(0);

    Button2 = new TButton(this);
    Button2->SetBounds(136, 16, 97, 25);
    Button2->SetCaption("Upgrade software");
    Button2->SetVisible(false);

    OpenDialog1 = new TOpenDialog(this);

    Timer1 = new TTimer(this);
    // Sets the interval only; the timer does not tick until it is enabled.
    Timer1->SetInterval(kStageDelayMs);

    Label2 = new TLabel(this);
    Label2->SetBounds(152, 56, 80, 16);
    Label2->SetFont({kFontName, kLargeFontPixels});
    Label2->SetFontColor(clRed);
    Label2->SetCaption("Change COM");
    Label2->SetVisible(false);
    Label2->SetShowHint(true);

    Button1 = new TButton(this);
    Button1->SetBounds(160, 120, 75, 25);
    Button1->SetCaption("Button1");

    SetTabOrder({ComboBox1, Memo1, Button14, Button2, Button1});
    ComboBox1->SetFocus();

    // No handler is attached until here, so none of the settings above can start one.
    ComboBox1->OnChange = [this](TObject* sender) { ComboBox1Change(sender); };
    ComboBox1->OnDropDown = [this](TObject* sender) { ComboBox1DropDown(sender); };
    Button14->OnClick = [this](TObject* sender) { Button14Click(sender); };
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
}

void TForm1::FormCreate(TObject*) {
    // The window opens whether or not the built-in image loaded.
    LoadImageFromMemo(Memo1Lines(*Form1->Memo1));
    // The form must be hidden before ShowModal can show it as a modal window.
    Form1->Hide();
    Form1->ShowModal();
}

void TForm1::Button14Click(TObject*) {
    // A cancelled dialog returns false and leaves the image as it was.
    if (Form1->OpenDialog1->Execute()) AppendImageFile(Form1->OpenDialog1->FileName.c_str());
}

void TForm1::Button2Click(TObject*) {
    const UpdateHoldsRequests holding;
    BeginUpdate();
}

void TForm1::Timer1Timer(TObject*) {
    const UpdateHoldsRequests holding;
    ContinueUpdateOnTick();
}

void TForm1::ComboBox1Change(TObject*) { ApplyPortChoice(); }

void TForm1::Button1Click(TObject*) {
    const UpdateHoldsRequests holding;
    ProgramPass();
}

// Each port's hint names its device and says whether it is there now: read
// when the list opens, since adapters come and go.
void TForm1::ComboBox1DropDown(TObject*) {
    TComboBox* list = Form1->ComboBox1;
    // Renews only the hints; the port names stay as the constructor listed them.
    for (int index = 0; index < list->ItemCount(); ++index)
        list->SetItemHint(index, DescribePortDevice(list->Item(index).c_str()).Text());
}

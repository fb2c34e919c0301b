#include "ui/Unit1.h"

#include <QFile>

#include "image/BuiltInImage.h"
#include "image/HexReader.h"
#include "update/PortChoice.h"
#include "ui/ToolIcon.h"
#include "update/UpdateSequence.h"
#include "update/WritePasses.h"

TForm1* Form1 = nullptr;

namespace {

// The closest free face to the window's original font, at its pixel heights.
const char kFontFamily[] = "DejaVu Sans";
constexpr int kWindowFontPixels = 11;
constexpr int kLargeFontPixels = 13;

QFont FontOfPixels(int pixels) {
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

const QColor kRed(255, 0, 0);

}  // namespace

TForm1::TForm1() {
    setWindowTitle("VELKO Firmware 1Z10");
    setWindowIcon(ToolIcon());
    setFont(FontOfPixels(kWindowFontPixels));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    setFixedSize(249, 104);
    move(626, 149);

    ComboBox1 = new TComboBox(this);
    ComboBox1->setGeometry(16, 16, 97, 24);
    ComboBox1->setFont(FontOfPixels(kLargeFontPixels));
    ComboBox1->setMaxVisibleItems(8);
    for (int port = 1; port <= 11; ++port)
        ComboBox1->addItem(QString("COM%1").arg(port));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText("Port Select");

    Label1 = new TLabel(this);
    Label1->setGeometry(16, 56, 60, 16);
    Label1->setFont(FontOfPixels(kLargeFontPixels));
    Label1->SetFontColour(kRed);
    Label1->SetCaption("---------------");
    Label1->hide();

    Memo1 = new TMemo(this);
    Memo1->setGeometry(0, 224, 353, 89);
    QStringList lines;
    lines.reserve(kBuiltInImageLineCount);
    for (int i = 0; i < kBuiltInImageLineCount; ++i)
        lines.append(QString::fromLatin1(kBuiltInImageLines[i]));
    Memo1->setPlainText(lines.join('\n'));

    Button14 = new TButton(this);
    Button14->setGeometry(8, 120, 75, 25);
    Button14->setText("open");

    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->setGeometry(8, 80, 233, 17);
    ProgressBar1->setRange(0, 1200);
    ProgressBar1->setValue(0);

    Button2 = new TButton(this);
    Button2->setGeometry(136, 16, 97, 25);
    Button2->setText("Upgrade software");
    Button2->hide();

    OpenDialog1 = new TOpenDialog(this);

    Timer1 = new TTimer(this);

    Label2 = new TLabel(this);
    Label2->setGeometry(152, 56, 80, 16);
    Label2->setFont(FontOfPixels(kLargeFontPixels));
    Label2->SetFontColour(kRed);
    Label2->SetCaption("Change COM");
    Label2->hide();

    Button1 = new TButton(this);
    Button1->setGeometry(160, 120, 75, 25);
    Button1->setText("Button1");

    setTabOrder(ComboBox1, Memo1);
    setTabOrder(Memo1, Button14);
    setTabOrder(Button14, Button2);
    setTabOrder(Button2, Button1);
    ComboBox1->setFocus();

    ComboBox1->OnChange = [this](TObject* sender) { ComboBox1Change(sender); };
    Button14->OnClick = [this](TObject* sender) { Button14Click(sender); };
    Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
}

void TForm1::FormCreate(TObject*) {
    // The window opens whether or not the built-in image loaded.
    LoadImageFromMemo(TMemoLines(*Form1->Memo1));
    Form1->hide();
    Form1->ShowModal();
}

void TForm1::Button14Click(TObject*) {
    if (Form1->OpenDialog1->Execute())
        LoadImageFromFile(QFile::encodeName(Form1->OpenDialog1->FileName).constData());
}

void TForm1::Button2Click(TObject*) { BeginUpdate(); }

void TForm1::Timer1Timer(TObject*) { ContinueUpdateOnTick(); }

void TForm1::ComboBox1Change(TObject*) { ApplyPortChoice(); }

void TForm1::Button1Click(TObject*) { ProgramPass(); }

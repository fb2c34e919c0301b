#pragma once
// The tool's one window.

#include "ui/TForm.h"

class TForm1 : public TForm {
public:
    TComboBox* ComboBox1;
    TLabel* Label1;
    TMemo* Memo1;
    TButton* Button14;
    TProgressBar* ProgressBar1;
    TButton* Button2;
    TOpenDialog* OpenDialog1;
    TTimer* Timer1;
    TLabel* Label2;
    TButton* Button1;

    void Button14Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void ComboBox1Change(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void ComboBox1DropDown(TObject* Sender);

    // Builds the window and its controls as the tool has always shown them.
    TForm1();
};

extern TForm1* Form1;

#pragma once
// A small form toolkit on Qt Widgets: the application object, a form with a
// creation event and a modal run, and the few controls the window uses.
// Handlers take the sender, as the window's event handlers do.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <string>

#include "image/HexReader.h"

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TForm;

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Builds the form, stores it into `form` before its creation handler
    // runs, runs that handler, shows the form as stored and makes it the
    // main form if there is none yet.
    template <class Form>
    void CreateForm(Form*& form) {
        form = new Form();
        FinishCreation(form);
    }

    // Shows the main form and handles events until it is closed.
    void Run();

    // The toolkit's error box.
    void ShowException(const std::exception& error);
    void ShowException(const char* message);

    TForm* MainForm = nullptr;

    // An error escaping any event delivery lands in the error box and the
    // next event is handled as usual.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void FinishCreation(TForm* form);
};

extern TApplication* Application;

// Runs a handler and shows an escaping error in the error box, so that no
// error unwinds through the toolkit's own code.
void RunHandler(const TNotifyEvent& handler, TObject* sender);

class TForm : public QWidget {
public:
    TForm();

    TNotifyEvent OnCreate;

    // Shows the form and handles events until the user closes it; the form
    // is hidden afterwards. The result is always "cancelled" (2).
    int ShowModal();
    static constexpr int mrCancel = 2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class QEventLoop* modalLoop_ = nullptr;
};

// Opaque label that sizes itself to its text, keeping its left edge.
class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);
    void SetCaption(const QString& text);
    void SetFontColour(const QColor& colour);
};

class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);
    TNotifyEvent OnClick;
};

// Editable port list whose change event fires once per change of the
// selected item and once per edit typed into its field; typed text leaves
// no item selected. The list itself never gains or loses items.
class TComboBox : public QComboBox {
public:
    explicit TComboBox(QWidget* parent);
    int ItemIndex() const { return currentIndex(); }
    TNotifyEvent OnChange;

private:
    bool unselecting_ = false;
};

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);
};

// The memo's text lines, one per stored line whatever the word wrap shows.
class TMemoLines : public MemoLines {
public:
    explicit TMemoLines(const TMemo& memo) : memo_(memo) {}
    int Count() const override;
    std::string Line(int index) const override;

private:
    const TMemo& memo_;
};

class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);
};

class TOpenDialog : public QObject {
public:
    explicit TOpenDialog(QObject* owner) : QObject(owner) {}
    // True when the user confirmed a file, which FileName then holds.
    bool Execute();
    QString FileName;
};

// Repeating timer: enabling an enabled timer keeps its running delay.
class TTimer : public QObject {
public:
    explicit TTimer(QObject* owner);
    bool Enabled() const { return timer_.isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return timer_.interval(); }
    TNotifyEvent OnTimer;

private:
    QTimer timer_;
};

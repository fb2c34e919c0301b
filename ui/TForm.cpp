#include "ui/TForm.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTextBlock>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    // Only closing the main form ends the tool; closing the form during its
    // modal run at start-up must not.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() { Application = nullptr; }

void TApplication::Initialize() {}

void TApplication::FinishCreation(TForm* form) {
    if (form->OnCreate)
        RunHandler(form->OnCreate, form);
    // The form is stored as visible: it shows once its creation is done,
    // also when the creation handler hid it.
    form->show();
    if (MainForm == nullptr)
        MainForm = form;
}

void TApplication::Run() {
    if (MainForm == nullptr)
        return;
    MainForm->show();
    exec();
}

void TApplication::ShowException(const std::exception& error) {
    ShowException(error.what());
}

void TApplication::ShowException(const char* message) {
    QMessageBox box(QMessageBox::Critical, QString(), QString::fromLocal8Bit(message), QMessageBox::Ok);
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException("Unknown error");
    }
    return false;
}

void RunHandler(const TNotifyEvent& handler, TObject* sender) {
    try {
        handler(sender);
    } catch (const std::exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException("Unknown error");
    }
}

TForm::TForm() : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                      | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
}

int TForm::ShowModal() {
    QEventLoop loop;
    modalLoop_ = &loop;
    show();
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide();
    return mrCancel;
}

void TForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (modalLoop_ != nullptr)
        modalLoop_->quit();
    else if (Application != nullptr && Application->MainForm == this)
        Application->quit();
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(true);
    setMargin(0);
    setIndent(0);
}

void TLabel::SetCaption(const QString& text) {
    setText(text);
    adjustSize();  // keeps pos(): the left edge stays where it is
}

void TLabel::SetFontColour(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    // A window, not a dialog: Return presses no button, only space does.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            RunHandler(OnClick, this);
    });
}

namespace {

// Every entry of the open list is 16 pixels high.
class FixedHeightItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(16);
        return size;
    }
};

}  // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setItemDelegate(new FixedHeightItems(this));
    // Leaving the field would otherwise select an item whose text was typed,
    // a second change for one edit.
    disconnect(lineEdit(), SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));

    // A choice from the list, by mouse, wheel or keyboard.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!unselecting_ && OnChange)
            RunHandler(OnChange, this);
    });
    // An edit typed into the field: no item is selected any more.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (currentIndex() != -1) {
            const int cursor = lineEdit()->cursorPosition();
            unselecting_ = true;
            setCurrentIndex(-1);  // clears the field, which keeps what was typed
            lineEdit()->setText(text);
            lineEdit()->setCursorPosition(cursor);
            unselecting_ = false;
        }
        if (OnChange)
            RunHandler(OnChange, this);
    });
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

int TMemoLines::Count() const {
    const QTextDocument* text = memo_.document();
    return text->isEmpty() ? 0 : text->blockCount();
}

std::string TMemoLines::Line(int index) const {
    if (index < 0 || index >= Count())
        return std::string();
    return memo_.document()->findBlockByNumber(index).text().toStdString();
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
}

bool TOpenDialog::Execute() {
    QFileDialog dialog(qobject_cast<QWidget*>(parent()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().first();
    return true;
}

TTimer::TTimer(QObject* owner) : QObject(owner) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer)
            RunHandler(OnTimer, this);
    });
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled && !timer_.isActive())
        timer_.start();
    else if (!enabled)
        timer_.stop();
}

// The application object and the form on Qt Widgets.

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSocketNotifier>

#include <memory>

#include "platform/posix/TerminateSignals.h"
#include "ui/TForm.h"
#include "ui/Toolkit.h"
#include "ui/qt/QtPeers.h"

extern const unsigned char kToolIconPng[];
extern const unsigned kToolIconPngSize;

namespace {

// Faces the window names that Linux lacks, and the free face closest to each.
// fonts-dejavu-core is installed with the tool.
struct Substitute {
    const char* asked;
    const char* used;
};
constexpr Substitute kSubstitutes[] = {{"MS Sans Serif", "DejaVu Sans"}};

class ToolApplication : public QApplication {
public:
    ToolApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // An error escaping any event's handling lands in the error box, and the
    // next event is handled as usual.
    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        ShowingErrors([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

// Read by Qt when the application starts; what the user has set stays.
struct X11Settings {
    X11Settings() {
        // With shared memory, Qt asks the X server for a round trip before it
        // paints again where the server may still be reading, which is every
        // progress step that changes the bar; the window is small enough to
        // send its pixels over the connection.
        if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
        // A Wayland desktop runs X11 programs too (XWayland), and there the
        // window keeps its place and stops inviting "are you alive" pings
        // while an update holds the thread. As a Wayland client it could do
        // neither: its compositor places it, and would take it for hung.
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || session == "wayland";
        if (wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

class ApplicationPeer : public TPeer {
public:
    ApplicationPeer(int& argc, char** argv) : application(argc, argv) {
        // Only closing the main form ends the tool; closing the form during
        // its modal run at start-up must not.
        application.setQuitOnLastWindowClosed(false);
        QPixmap icon;
        icon.loadFromData(kToolIconPng, kToolIconPngSize, "PNG");
        application.setWindowIcon(QIcon(icon));
        WatchHandlingEvents(HandlingEventsChanged);
    }
    ~ApplicationPeer() override { WatchHandlingEvents(nullptr); }
    X11Settings x11Settings;  // before the application, which reads them
    ToolApplication application;
    // Signals asking the tool to end, as events.
    std::unique_ptr<QSocketNotifier> terminateRequests;
    TNotifyEvent onTerminateRequest;
};

ApplicationPeer& PeerOf(TPeer& peer) { return static_cast<ApplicationPeer&>(peer); }

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form)
        : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
          form_(form) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_QuitOnClose, false);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::Button));
        setPalette(colours);
        setAutoFillBackground(true);
    }

    QEventLoop* modalLoop = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        form_.Closed();
    }

private:
    TForm& form_;
};

FormWidget& Widget(const TForm& form) { return static_cast<FormWidget&>(*WidgetOf(form)); }

}  // namespace

QWidget* WidgetOf(const TForm& form) { return static_cast<WidgetPeer&>(form.Peer()).Widget(); }

QFont QtFont(const TFont& font) {
    QString face = QString::fromStdString(font.Name);
    for (const Substitute& substitute : kSubstitutes)
        if (font.Name == substitute.asked) face = substitute.used;
    QFont qtFont(face);
    qtFont.setPixelSize(font.PixelHeight);
    qtFont.setWeight(QFont::Normal);
    return qtFont;
}

TFont FontOf(const QFont& font) { return TFont{QFontInfo(font).family().toStdString(), font.pixelSize()}; }

std::unique_ptr<TPeer> NewApplicationPeer(int& argc, char** argv) {
    return std::make_unique<ApplicationPeer>(argc, argv);
}

void RunEventLoop() { QApplication::exec(); }

void QuitEventLoop() { QCoreApplication::quit(); }

void RunModalLoop(TForm& form) {
    FormWidget& widget = Widget(form);
    QEventLoop loop;
    widget.modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    widget.modalLoop = nullptr;
}

void EndModalLoop(TForm& form) {
    if (QEventLoop* loop = Widget(form).modalLoop) loop->quit();
}

// Unlike quit, which only the application's own run heeds, this ends every
// loop running, the modal run's and a dialog's too.
void EndEventLoops() { QCoreApplication::exit(0); }

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::ShowException(const char* message) {
    QMessageBox box(QMessageBox::Critical, QString(), QString::fromUtf8(message), QMessageBox::Ok);
    const NestedEventLoop loop;
    box.exec();
}

void TApplication::CatchTerminateRequests(TNotifyEvent handler) {
    ApplicationPeer& peer = PeerOf(*peer_);
    peer.onTerminateRequest = std::move(handler);
    const int requests = CatchTerminateSignals();
    if (requests < 0 || peer.terminateRequests) return;
    peer.terminateRequests = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
    QObject::connect(peer.terminateRequests.get(), &QSocketNotifier::activated, [this, &peer] {
        if (TakeTerminateSignals() && peer.onTerminateRequest) RunHandler(peer.onTerminateRequest, this);
    });
}

TForm::TForm() : TComponent(nullptr), peer_(std::make_unique<WidgetPeer>(new FormWidget(*this))) {}

TForm::~TForm() { DestroyComponents(); }

std::string TForm::Caption() const { return WidgetOf(*this)->windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { WidgetOf(*this)->setWindowTitle(QString::fromStdString(caption)); }

// A window's position includes its frame.
int TForm::Left() const { return WidgetOf(*this)->pos().x(); }

int TForm::Top() const { return WidgetOf(*this)->pos().y(); }

void TForm::SetLeftTop(int left, int top) { WidgetOf(*this)->move(left, top); }

int TForm::ClientWidth() const { return WidgetOf(*this)->width(); }

int TForm::ClientHeight() const { return WidgetOf(*this)->height(); }

void TForm::SetClientSize(int width, int height) { WidgetOf(*this)->setFixedSize(width, height); }

TFont TForm::Font() const { return FontOf(WidgetOf(*this)->font()); }

void TForm::SetFont(const TFont& font) { WidgetOf(*this)->setFont(QtFont(font)); }

void TForm::SetTabOrder(std::initializer_list<TControl*> controls) {
    const TControl* previous = nullptr;
    for (const TControl* control : controls) {
        if (previous != nullptr) QWidget::setTabOrder(WidgetOf(*previous), WidgetOf(*control));
        previous = control;
    }
}

bool TForm::Showing() const { return WidgetOf(*this)->isVisible(); }

void TForm::Show() { WidgetOf(*this)->show(); }

void TForm::Hide() { WidgetOf(*this)->hide(); }

void TForm::Close() { WidgetOf(*this)->close(); }

void TForm::PaintNow(const TRect& area) {
    QWidget* widget = WidgetOf(*this);
    if (widget->isVisible()) widget->repaint(area.Left, area.Top, area.Width, area.Height);
}

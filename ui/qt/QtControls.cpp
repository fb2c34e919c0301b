// The controls, the file dialog and the timer on Qt Widgets.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

#include "ui/TForm.h"
#include "ui/Toolkit.h"
#include "ui/qt/QtPeers.h"

namespace {

template <class Widget>
Widget& As(const TControl& control) {
    return static_cast<Widget&>(*WidgetOf(control));
}

template <class Widget>
std::unique_ptr<TPeer> NewPeer(TForm* owner) {
    return std::make_unique<WidgetPeer>(new Widget(WidgetOf(*owner)));
}

// Every entry of the open list has the same height.
class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

// The port list's widget, with what the change event needs to tell a choice
// from an edit and from a change made by the code.
class ComboWidget : public QComboBox {
public:
    explicit ComboWidget(QWidget* parent) : QComboBox(parent) {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        // Leaving the field would otherwise select an item whose text was
        // typed: a second change for one edit.
        QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    }
    // Set while the code itself changes the selection: no change event.
    bool quiet = false;
    // The height of the open list's items, as set.
    int itemHeight = 0;
    // Runs before the list opens, however it is opened.
    std::function<void()> aboutToOpen;

    void showPopup() override {
        if (aboutToOpen) aboutToOpen();
        QComboBox::showPopup();
    }
};

// The progress bar's widget. It remembers the position it last painted, so
// that a new position is painted only when it changes what the bar shows.
class ProgressWidget : public QProgressBar {
public:
    explicit ProgressWidget(QWidget* parent) : QProgressBar(parent) {}

    // Whether the bar shows otherwise than when it was last painted. Only for
    // a plain fill that grows from the left is that known from the fill's
    // width; any other drawing counts every change of position.
    bool ChangedSincePainted() const {
        if (!painted_) return true;
        if (!PlainFillFromTheLeft()) return *painted_ != value();
        const int contents = ContentsWidth();
        return FilledWidth(*painted_, contents) != FilledWidth(value(), contents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        painted_ = value();
        QProgressBar::paintEvent(event);
    }

private:
    // Fusion, the style the tool has wherever no desktop theme picks another,
    // draws the fill as a bar in whole pixels, without chunks; other styles
    // may draw text or chunks.
    bool PlainFillFromTheLeft() const {
        return !isTextVisible() && orientation() == Qt::Horizontal && !invertedAppearance() &&
               layoutDirection() == Qt::LeftToRight && style()->name() == QLatin1String("fusion");
    }

    // The width of the style's contents area, which the fill fills at the
    // maximum.
    int ContentsWidth() const {
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this).width();
    }

    // The fill's width in whole pixels: the contents area in proportion to
    // the position; no fill at all at the minimum.
    int FilledWidth(int position, int contentsWidth) const {
        if (position <= minimum()) return -1;
        const qint64 range = std::max<qint64>(1, qint64{maximum()} - minimum());
        return static_cast<int>((qint64{position} - minimum()) * contentsWidth / range);
    }

    std::optional<int> painted_;
};

// A push button whose caption is narrowed, never cut: the face that stands
// in for the window's own is wider, and a caption wider than the room inside
// the frame would be clipped at both ends ("Upgrade software" in its 97
// pixels). Just as much as it needs, as a condensed face would be.
class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(QWidget* parent) : QPushButton(parent), asked_(font()) {}

    void FitCaption() {
        QStyleOptionButton option;
        initStyleOption(&option);
        const int room =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() - 2 * kCaptionMarginPixels;
        QFont fitted = asked_;
        for (int stretch = QFont::Unstretched; stretch > kNarrowestStretch; --stretch) {
            if (QFontMetricsF(fitted).horizontalAdvance(text()) <= room) break;
            fitted.setStretch(stretch - 1);
        }
        fitting_ = true;
        setFont(fitted);
        fitting_ = false;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange && !fitting_) {
            asked_ = font();
            FitCaption();
        }
        QPushButton::changeEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        FitCaption();
        QPushButton::resizeEvent(event);
    }

private:
    // Clear of the frame on either side; and no narrower than a condensed
    // face, past which a caption is cut rather than squeezed further.
    static constexpr int kCaptionMarginPixels = 2;
    static constexpr int kNarrowestStretch = QFont::Condensed;

    QFont asked_;
    bool fitting_ = false;
};

class TimerPeer : public TPeer {
public:
    QTimer timer;
};

QTimer& TimerOf(TPeer& peer) { return static_cast<TimerPeer&>(peer).timer; }

}  // namespace

QWidget* WidgetOf(const TControl& control) { return static_cast<WidgetPeer&>(control.Peer()).Widget(); }

TControl::TControl(TForm* owner, std::unique_ptr<TPeer> peer) : TComponent(owner), peer_(std::move(peer)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const {
    const QRect bounds = WidgetOf(*this)->geometry();
    return TRect{bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

void TControl::SetBounds(int left, int top, int width, int height) {
    WidgetOf(*this)->setGeometry(left, top, width, height);
}

bool TControl::Visible() const { return !WidgetOf(*this)->isHidden(); }

void TControl::SetVisible(bool visible) { WidgetOf(*this)->setVisible(visible); }

TFont TControl::Font() const { return FontOf(WidgetOf(*this)->font()); }

void TControl::SetFont(const TFont& font) { WidgetOf(*this)->setFont(QtFont(font)); }

bool TControl::Focused() const {
    const QWidget* focused = QApplication::focusWidget();
    const QWidget* widget = WidgetOf(*this);
    return focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
}

void TControl::SetFocus() { WidgetOf(*this)->setFocus(); }

// The hints as tool tips while ShowHint is on; the port list's items too.
void ShowHints(const TControl& control) {
    QWidget* widget = WidgetOf(control);
    widget->setToolTip(control.ShowHint() ? QString::fromStdString(control.Hint()) : QString());
    const auto* combo = dynamic_cast<const TComboBox*>(&control);
    if (combo == nullptr) return;
    auto& list = static_cast<QComboBox&>(*widget);
    for (int index = 0; index < list.count(); ++index) {
        const std::string hint = control.ShowHint() ? combo->ItemHint(index) : std::string();
        list.setItemData(index, hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint)), Qt::ToolTipRole);
    }
}

TLabel::TLabel(TForm* owner) : TControl(owner, NewPeer<QLabel>(owner)) {
    QLabel& label = As<QLabel>(*this);
    label.setAutoFillBackground(true);
    label.setMargin(0);
    label.setIndent(0);
}

std::string TLabel::Caption() const { return As<QLabel>(*this).text().toStdString(); }

void TLabel::SetCaption(const std::string& caption) {
    QLabel& label = As<QLabel>(*this);
    label.setText(QString::fromStdString(caption));
    label.adjustSize();  // keeps pos(): the left edge stays where it is
}

TColor TLabel::FontColor() const {
    const QColor colour = As<QLabel>(*this).palette().color(QPalette::WindowText);
    return TColor{static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                  static_cast<uint8_t>(colour.blue())};
}

void TLabel::SetFontColor(TColor colour) {
    QLabel& label = As<QLabel>(*this);
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, QColor(colour.Red, colour.Green, colour.Blue));
    label.setPalette(colours);
}

TButton::TButton(TForm* owner) : TControl(owner, NewPeer<ButtonWidget>(owner)) {
    QPushButton& button = As<QPushButton>(*this);
    // A window, not a dialog: Return presses no button, only space does.
    button.setAutoDefault(false);
    button.setDefault(false);
    QObject::connect(&button, &QPushButton::clicked, &button, [this] { Click(); });
}

std::string TButton::Caption() const { return As<QPushButton>(*this).text().toStdString(); }

void TButton::SetCaption(const std::string& caption) {
    ButtonWidget& button = As<ButtonWidget>(*this);
    button.setText(QString::fromStdString(caption));
    button.FitCaption();
}

TComboBox::TComboBox(TForm* owner) : TControl(owner, NewPeer<ComboWidget>(owner)) {
    ComboWidget& list = As<ComboWidget>(*this);
    // A choice from the list, by mouse, wheel or keyboard.
    QObject::connect(&list, &QComboBox::currentIndexChanged, &list, [this, &list](int) {
        if (!list.quiet && OnChange) RunHandler(OnChange, this);
    });
    list.aboutToOpen = [this] {
        if (OnDropDown) RunHandler(OnDropDown, this);
    };
    // An edit typed into the field: no item is selected any more.
    QObject::connect(list.lineEdit(), &QLineEdit::textEdited, &list, [this, &list](const QString& text) {
        if (list.currentIndex() != -1) {
            const int cursor = list.lineEdit()->cursorPosition();
            list.quiet = true;
            list.setCurrentIndex(-1);  // clears the field, which keeps what was typed
            list.lineEdit()->setText(text);
            list.lineEdit()->setCursorPosition(cursor);
            list.quiet = false;
        }
        if (OnChange) RunHandler(OnChange, this);
    });
}

void TComboBox::AddItem(const std::string& item) {
    ComboWidget& list = As<ComboWidget>(*this);
    list.quiet = true;
    list.addItem(QString::fromStdString(item));
    list.quiet = false;
}

int TComboBox::ItemCount() const { return As<QComboBox>(*this).count(); }

std::string TComboBox::Item(int index) const { return As<QComboBox>(*this).itemText(index).toStdString(); }

int TComboBox::ItemIndex() const { return As<QComboBox>(*this).currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    ComboWidget& list = As<ComboWidget>(*this);
    list.quiet = true;
    list.setCurrentIndex(index);
    list.quiet = false;
}

std::string TComboBox::Text() const { return As<QComboBox>(*this).currentText().toStdString(); }

void TComboBox::SetText(const std::string& text) { As<QComboBox>(*this).setEditText(QString::fromStdString(text)); }

int TComboBox::DropDownCount() const { return As<QComboBox>(*this).maxVisibleItems(); }

void TComboBox::SetDropDownCount(int count) { As<QComboBox>(*this).setMaxVisibleItems(count); }

int TComboBox::ItemHeight() const { return As<ComboWidget>(*this).itemHeight; }

void TComboBox::SetItemHeight(int pixels) {
    ComboWidget& list = As<ComboWidget>(*this);
    list.itemHeight = pixels;
    QAbstractItemDelegate* old = list.itemDelegate();
    list.setItemDelegate(new FixedHeightItems(&list, pixels));
    delete old;
}

TMemo::TMemo(TForm* owner) : TControl(owner, NewPeer<QPlainTextEdit>(owner)) {
    QPlainTextEdit& memo = As<QPlainTextEdit>(*this);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.setTabChangesFocus(true);
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) text.append(QString::fromStdString(line));
    As<QPlainTextEdit>(*this).setPlainText(text.join('\n'));
}

int TMemo::LineCount() const {
    const QTextDocument* text = As<QPlainTextEdit>(*this).document();
    return text->isEmpty() ? 0 : text->blockCount();
}

std::string TMemo::Line(int index) const {
    if (index < 0 || index >= LineCount()) return std::string();
    return As<QPlainTextEdit>(*this).document()->findBlockByNumber(index).text().toStdString();
}

TProgressBar::TProgressBar(TForm* owner) : TControl(owner, NewPeer<ProgressWidget>(owner)) {
    QProgressBar& bar = As<QProgressBar>(*this);
    bar.setTextVisible(false);
    bar.setFocusPolicy(Qt::NoFocus);
}

int TProgressBar::Min() const { return As<QProgressBar>(*this).minimum(); }

int TProgressBar::Max() const { return As<QProgressBar>(*this).maximum(); }

void TProgressBar::SetRange(int min, int max) { As<QProgressBar>(*this).setRange(min, max); }

int TProgressBar::Position() const { return As<QProgressBar>(*this).value(); }

void TProgressBar::SetPosition(int position) {
    ProgressWidget& bar = As<ProgressWidget>(*this);
    // setValue paints by itself, but only once the fill has moved by a chunk
    // of the style: 9 pixels in Fusion, some 46 steps of the window's bar.
    bar.setValue(position);
    if (bar.isVisible() && bar.ChangedSincePainted()) bar.repaint();
}

bool TOpenDialog::Execute() {
    const auto* form = dynamic_cast<const TForm*>(Owner());
    QFileDialog dialog(form != nullptr ? WidgetOf(*form) : nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    int answer;
    {
        const NestedEventLoop loop;
        answer = dialog.exec();
    }
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), peer_(std::make_unique<TimerPeer>()) {
    QTimer& timer = TimerOf(*peer_);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(false);
    timer.setInterval(static_cast<int>(kDefaultTimerIntervalMs));
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        if (OnTimer) RunHandler(OnTimer, this);
    });
}

TTimer::~TTimer() { SetEnabled(false); }

bool TTimer::Enabled() const { return TimerOf(*peer_).isActive(); }

void TTimer::SetEnabled(bool enabled) {
    QTimer& timer = TimerOf(*peer_);
    if (enabled == timer.isActive()) return;
    if (enabled)
        timer.start();
    else
        timer.stop();
    TimerArmed(enabled);
}

unsigned TTimer::Interval() const { return static_cast<unsigned>(TimerOf(*peer_).interval()); }

void TTimer::SetInterval(unsigned milliseconds) { TimerOf(*peer_).setInterval(static_cast<int>(milliseconds)); }

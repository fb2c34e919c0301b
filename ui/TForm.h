#pragma once
// The form toolkit the window is written against: an application object, a
// form with a creation event and a modal run, and the few controls the
// window uses. It names no toolkit type; each toolkit (ui/qt, ui/win32)
// defines these members on its own widgets, and the build picks one.
//
// Handlers take the sender and run through RunHandler, so an error that
// escapes one is shown in the toolkit's error box and the next event is
// handled as usual. Sizes and positions are pixels at 96 dots per inch, and
// fonts are named by face and pixel height at 96 dots per inch, whatever the
// screen's scale: each toolkit scales them to the screen it draws on (Qt's
// device-independent pixels; the Win32 toolkit to its window's DPI, again
// when the window moves to a screen of another scale), and what the getters
// return is in the same units. Everything belongs to the one thread that
// runs events.

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    // The smallest rectangle that holds both.
    TRect United(const TRect& other) const;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor clRed{255, 0, 0};
inline constexpr TColor clBlue{0, 0, 255};

// A regular face at a character height in pixels. A toolkit that lacks the
// face substitutes its closest one.
struct TFont {
    std::string Name;
    int PixelHeight = 0;
};

// Owns the components created with it as their owner, and destroys them,
// the last created first, before itself. A component without an owner
// belongs to whoever created it.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }

protected:
    // For owners whose toolkit object must outlive the components on it.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

class TForm;

// The toolkit's object behind a form, a control, a timer or the application;
// each toolkit derives its own.
class TPeer {
public:
    virtual ~TPeer() = default;
};

// A control placed on a form, which owns it.
class TControl : public TComponent {
public:
    ~TControl() override;

    TRect BoundsRect() const;
    void SetBounds(int left, int top, int width, int height);
    // The stored visibility: a control that is not hidden counts as visible
    // even while its form is hidden.
    bool Visible() const;
    void SetVisible(bool visible);
    // The face as the toolkit resolved it, at the height asked for.
    TFont Font() const;
    void SetFont(const TFont& font);
    bool Focused() const;
    void SetFocus();
    // A one-line hint that shows while the pointer rests on the control, if
    // ShowHint is on (it is off unless set); an empty hint shows nothing.
    std::string Hint() const;
    void SetHint(const std::string& hint);
    bool ShowHint() const;
    void SetShowHint(bool show);

    TPeer& Peer() const { return *peer_; }

protected:
    TControl(TForm* owner, std::unique_ptr<TPeer> peer);

private:
    std::unique_ptr<TPeer> peer_;
    std::string hint_;
    bool showHint_ = false;
};

// Opaque on the window's background; sizes itself to its text at once,
// keeping its left edge.
class TLabel : public TControl {
public:
    explicit TLabel(TForm* owner);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    TColor FontColor() const;
    void SetFontColor(TColor colour);
};

// A push button. Space presses the focused one; no button is a default
// button, so Return presses none.
class TButton : public TControl {
public:
    explicit TButton(TForm* owner);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // Runs OnClick as a press would.
    void Click();
    TNotifyEvent OnClick;
};

// An editable drop-down list. OnChange runs once for every change of the
// selected item by mouse, wheel or keyboard (the field takes the item's
// text), and once for every edit typed into the field, which leaves no item
// selected. The list never gains or loses items by itself. Setting the item
// index or the text from code runs no OnChange.
class TComboBox : public TControl {
public:
    explicit TComboBox(TForm* owner);
    void AddItem(const std::string& item);
    int ItemCount() const;
    std::string Item(int index) const;
    // -1 when no item is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const;
    void SetText(const std::string& text);
    // Items the open list shows at a time, and the height of each in pixels
    // as set (a toolkit that sizes a list's items by its font keeps it as a
    // setting, as the form toolkit the window was designed in does).
    int DropDownCount() const;
    void SetDropDownCount(int count);
    int ItemHeight() const;
    void SetItemHeight(int pixels);
    // A hint for one item, shown while the pointer rests on the item in the
    // open list, if the list's ShowHint is on. An index outside the list is
    // ignored, and has no hint. The Win32 toolkit keeps item hints but shows
    // none.
    std::string ItemHint(int index) const;
    void SetItemHint(int index, const std::string& hint);
    TNotifyEvent OnChange;
    // Runs each time the list is about to open, before it shows its items.
    TNotifyEvent OnDropDown;

private:
    std::vector<std::string> itemHints_;
};

// A multi-line editable text field whose lines wrap at its width. Line(i)
// is the i-th stored line, whole, however the field shows it.
class TMemo : public TControl {
public:
    explicit TMemo(TForm* owner);
    void SetLines(const std::vector<std::string>& lines);
    int LineCount() const;
    std::string Line(int index) const;
};

// Takes no focus. A position outside the range is the toolkit's to handle;
// Position() returns what the bar holds. SetPosition paints, before it
// returns and once, whatever the new position changes of what the bar shows,
// and nothing when it changes no pixel: most steps of a long range move the
// fill by less than one. Where a toolkit cannot tell for a style, it paints
// every change of position. Nothing is painted while the bar is hidden.
class TProgressBar : public TControl {
public:
    explicit TProgressBar(TForm* owner);
    int Min() const;
    int Max() const;
    void SetRange(int min, int max);
    int Position() const;
    void SetPosition(int position);
};

// A modal file-open dialog with no filter, title or start folder.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
    // True when the user confirmed a file; FileName then holds its path as
    // OpenInputFile (platform/InputFile.h) takes it: UTF-8 on Windows, of any
    // length.
    bool Execute();
    std::string FileName;
};

// A repeating timer whose ticks are ordinary queued events, handled between
// other events and never inside a running handler. Enabling an enabled
// timer keeps its running delay.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Milliseconds; 1000 unless set.
    unsigned Interval() const;
    void SetInterval(unsigned milliseconds);
    TNotifyEvent OnTimer;

private:
    std::unique_ptr<TPeer> peer_;
};

// A top-level window with a fixed dialog frame (title bar, system menu and
// close button, no minimise or maximise, not resizable) in the system's
// button-face colour, bearing the tool's icon. It never scrolls.
class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The outer frame's place on the screen.
    int Left() const;
    int Top() const;
    void SetLeftTop(int left, int top);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    TFont Font() const;
    void SetFont(const TFont& font);
    // The order in which Tab moves the focus; controls left out take none.
    void SetTabOrder(std::initializer_list<TControl*> controls);

    // Whether the form is on the screen now (the stored visibility aside:
    // the form is hidden during its creation, and after a close).
    bool Showing() const;
    void Show();
    void Hide();
    // As the user's close: the form is hidden, and its modal run ends, or the
    // application's run when this is the main form.
    void Close();
    // Shows the form and handles events until it is closed; it is hidden
    // afterwards. The result is always mrCancel.
    int ShowModal();
    static constexpr int mrCancel = 2;

    // Paints the area of the client, the controls in it included, before
    // returning, while the event loop is blocked; nothing while hidden. The
    // progress bar needs none: it paints its own changes.
    void PaintNow(const TRect& area);

    TNotifyEvent OnCreate;

    TPeer& Peer() const { return *peer_; }

    // What a close does, whatever asked for it; the toolkit calls it once it
    // has hidden the form.
    void Closed();

private:
    std::unique_ptr<TPeer> peer_;
    bool inModalRun_ = false;
};

class TApplication : public TComponent {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Builds the form, stores it into `form`, runs its creation handler, shows
    // it as stored (visible) and makes it the main form if there is none yet.
    template <class Form>
    void CreateForm(Form*& form) {
        form = new Form();
        FinishCreation(*form);
    }

    // Shows the main form and handles events until it is closed.
    void Run();

    // Handles the events waiting now, and returns.
    void ProcessMessages();

    // The toolkit's error box.
    void ShowException(const std::exception& error);
    void ShowException(const char* message);

    // Ends the tool's runs as the user's closes would: a modal run and the
    // application's run end once the running handler has returned, a form
    // created afterwards is not shown, and Run returns at once.
    void Terminate();
    bool Terminated = false;

    // From this call on, a request of the system to end the tool (on Linux
    // SIGTERM, SIGHUP or SIGINT: a log-out, a kill, Ctrl+C in the terminal)
    // no longer ends the process at once: it runs `handler` between
    // handlers, as any event. Windows sends a window program no such
    // request, so the Win32 toolkit runs it never.
    void CatchTerminateRequests(TNotifyEvent handler);

    TForm* MainForm = nullptr;

private:
    void FinishCreation(TForm& form);
    std::unique_ptr<TPeer> peer_;
};

extern TApplication* Application;

// Runs a handler; an error escaping it is shown in the error box.
void RunHandler(const TNotifyEvent& handler, TObject* sender);

// Whether the thread handles events now: not while a handler runs, except
// while an event loop runs inside it (a modal run, a dialog, the error box),
// which holds a NestedEventLoop meanwhile. A desktop asks a window now and
// then whether it is alive; a toolkit that must tell it when the window
// cannot answer watches this: `changed` runs after each change.
bool HandlingEvents();
void WatchHandlingEvents(void (*changed)());

class NestedEventLoop {
public:
    NestedEventLoop();
    ~NestedEventLoop();
    NestedEventLoop(const NestedEventLoop&) = delete;
    NestedEventLoop& operator=(const NestedEventLoop&) = delete;
};

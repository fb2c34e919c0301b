// The parts of the form toolkit that are the same whatever toolkit draws the
// window: ownership, the application's life and runs, the order of a form's
// creation, what a close ends, and running handlers.

#include "ui/TForm.h"

#include <algorithm>

#include "ui/Toolkit.h"

TApplication* Application = nullptr;

namespace {

// What holds the thread, innermost last: a handler (true) or an event loop
// run inside one (false).
std::vector<bool> holdingTheThread;
void (*handlingEventsChanged)() = nullptr;

// Tells the watcher when whether the thread handles events is no longer what
// it was `before`.
void NotifyWatcherIfChanged(bool before) {
    if (HandlingEvents() != before && handlingEventsChanged != nullptr) handlingEventsChanged();
}

void HoldThread(bool handler) {
    const bool before = HandlingEvents();
    holdingTheThread.push_back(handler);
    NotifyWatcherIfChanged(before);
}

void ReleaseThread() {
    const bool before = HandlingEvents();
    holdingTheThread.pop_back();
    NotifyWatcherIfChanged(before);
}

// From a handler's start to its end.
class HandlerRuns {
public:
    HandlerRuns() { HoldThread(true); }
    ~HandlerRuns() { ReleaseThread(); }
    HandlerRuns(const HandlerRuns&) = delete;
    HandlerRuns& operator=(const HandlerRuns&) = delete;
};

}  // namespace

TRect TRect::United(const TRect& other) const {
    const int left = std::min(Left, other.Left);
    const int top = std::min(Top, other.Top);
    const int right = std::max(Left + Width, other.Left + other.Width);
    const int bottom = std::max(Top + Height, other.Top + other.Height);
    return TRect{left, top, right - left, bottom - top};
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* component = components_.back();
        components_.pop_back();
        component->owner_ = nullptr;
        delete component;
    }
}

// The peer goes last: the components may need the toolkit while they go.
TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), peer_(NewApplicationPeer(argc, argv)) {
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Run() {
    if (MainForm == nullptr || Terminated) return;
    MainForm->Show();
    RunEventLoop();
}

void TApplication::Terminate() {
    Terminated = true;
    EndEventLoops();
}

void TApplication::FinishCreation(TForm& form) {
    if (form.OnCreate) RunHandler(form.OnCreate, &form);
    // The form is stored as visible: it shows once its creation is done,
    // also when the creation handler hid it; not when the tool is ending.
    if (!Terminated) form.Show();
    if (MainForm == nullptr) MainForm = &form;
}

void TApplication::ShowException(const std::exception& error) { ShowException(error.what()); }

int TForm::ShowModal() {
    if (Application != nullptr && Application->Terminated) return mrCancel;
    inModalRun_ = true;
    Show();
    {
        const NestedEventLoop loop;
        RunModalLoop(*this);
    }
    inModalRun_ = false;
    Hide();
    return mrCancel;
}

void TForm::Closed() {
    if (inModalRun_)
        EndModalLoop(*this);
    else if (Application != nullptr && Application->MainForm == this)
        QuitEventLoop();
}

std::string TControl::Hint() const { return hint_; }

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    ShowHints(*this);
}

bool TControl::ShowHint() const { return showHint_; }

void TControl::SetShowHint(bool show) {
    showHint_ = show;
    ShowHints(*this);
}

std::string TComboBox::ItemHint(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= itemHints_.size()) return std::string();
    return itemHints_[static_cast<size_t>(index)];
}

void TComboBox::SetItemHint(int index, const std::string& hint) {
    if (index < 0 || index >= ItemCount()) return;
    if (itemHints_.size() <= static_cast<size_t>(index)) itemHints_.resize(static_cast<size_t>(index) + 1);
    itemHints_[static_cast<size_t>(index)] = hint;
    ShowHints(*this);
}

void TButton::Click() {
    if (OnClick) RunHandler(OnClick, this);
}

void RunHandler(const TNotifyEvent& handler, TObject* sender) {
    ShowingErrors([&] {
        const HandlerRuns runs;
        handler(sender);
    });
}

bool HandlingEvents() { return holdingTheThread.empty() || !holdingTheThread.back(); }

void WatchHandlingEvents(void (*changed)()) { handlingEventsChanged = changed; }

NestedEventLoop::NestedEventLoop() { HoldThread(false); }

NestedEventLoop::~NestedEventLoop() { ReleaseThread(); }

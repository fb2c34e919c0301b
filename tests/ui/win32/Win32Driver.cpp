// The user's moves on the native windows behind the form toolkit.

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/WideText.h"
#include "tests/ui/ToolkitDriver.h"
#include "ui/win32/Win32Peers.h"

namespace {

// A check that runs from the message loop every 10 ms until it reports
// done, so that it also answers a dialog that runs its own loop.
class Watch {
public:
    using Check = std::function<bool()>;
    static void Start(Check check) {
        Watch* watch = new Watch(std::move(check));
        watch->id_ = SetTimer(nullptr, 0, 10, &Watch::Tick);
        Watches().push_back(watch);
    }

private:
    explicit Watch(Check check) : check_(std::move(check)) {}

    static std::vector<Watch*>& Watches() {
        static std::vector<Watch*> watches;
        return watches;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        for (size_t i = 0; i < Watches().size(); ++i) {
            Watch* watch = Watches()[i];
            if (watch->id_ != id || !watch->check_()) continue;
            KillTimer(nullptr, id);
            Watches().erase(Watches().begin() + static_cast<std::ptrdiff_t>(i));
            delete watch;
            return;
        }
    }

    Check check_;
    UINT_PTR id_ = 0;
};

// The shown dialog box (a message box or the file dialog) of this thread.
HWND ShownDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            char kind[16] = {};
            GetClassNameA(window, kind, sizeof kind);
            if (std::strcmp(kind, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The message box's text control.
constexpr int kMessageBoxText = 0xFFFF;
// The file dialog's file-name field, in its two layouts.
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;

}  // namespace

void ChooseItemAsUser(TComboBox& list, int index) {
    // What the list does on a choice: select, then tell its parent.
    const HWND window = WindowOf(list);
    SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(window));
}

void ClickAsUser(TButton& button) { SendMessageA(WindowOf(button), BM_CLICK, 0, 0); }

void AnswerNextFileDialog(const std::string& path) {
    // Answered again until it has gone: a dialog still busy with its folder
    // may not take the first answer.
    auto answered = std::make_shared<bool>(false);
    Watch::Start([path, answered] {
        const HWND dialog = ShownDialog();
        if (dialog == nullptr) return *answered;
        if (path.empty()) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        } else {
            // Typed as a user types it, in any letters.
            std::wstring typed;
            ToWide(path, typed);
            SetDlgItemTextW(dialog, kFileNameCombo, typed.c_str());
            SetDlgItemTextW(dialog, kFileNameEdit, typed.c_str());
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
        *answered = true;
        return false;
    });
}

void ReadNextErrorBox(std::vector<std::string>& shown) {
    Watch::Start([&shown] {
        const HWND box = ShownDialog();
        if (box == nullptr) return false;
        wchar_t text[512] = {};
        GetDlgItemTextW(box, kMessageBoxText, text, static_cast<int>(std::size(text)));
        shown.push_back(ToUtf8(text));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    });
}

void CallWhenEventsRun(std::function<void()> call) {
    Watch::Start([call] {
        call();
        return true;
    });
}

void PostFailingEvent(const std::string& message) {
    // Every event reaches the tool through a handler or a window procedure of
    // the toolkit, which both catch: a timer's tick is the one to fail here.
    auto* tick = new TTimer(Application);
    tick->SetInterval(0);
    tick->OnTimer = [tick, message](TObject*) {
        tick->SetEnabled(false);
        throw std::runtime_error(message);
    };
    tick->SetEnabled(true);
}

void UseTestDisplay() {}

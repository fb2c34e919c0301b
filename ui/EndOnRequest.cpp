#include "ui/EndOnRequest.h"

#include <cstdio>

#include "platform/Interrupts.h"
#include "ui/Unit1.h"

namespace {

constexpr char kEndingAfterTheUpdate[] = "velko-firmware: ending once the update in progress has finished\n";

bool endAfterTheUpdate = false;
// Said once, whether at a request's arrival or when it was taken.
bool userTold = false;

// Ends the tool once the wrapped handler has returned, whatever way it does.
class TerminateAfterwards {
public:
    TerminateAfterwards() = default;
    ~TerminateAfterwards() { Application->Terminate(); }
    TerminateAfterwards(const TerminateAfterwards&) = delete;
    TerminateAfterwards& operator=(const TerminateAfterwards&) = delete;
};

}  // namespace

void EndOnRequest() {
    // Requests are taken between handlers, so no stage runs now; with Timer1
    // armed an update's handshake is done and its programming stage comes at
    // the tick.
    if (Form1 == nullptr || !Form1->Timer1->Enabled()) {
        Application->Terminate();
        return;
    }
    if (endAfterTheUpdate) return;
    endAfterTheUpdate = true;
    if (!userTold) std::fputs(kEndingAfterTheUpdate, stderr);
    userTold = true;
    TNotifyEvent tick = Form1->Timer1->OnTimer;
    Form1->Timer1->OnTimer = [tick](TObject* sender) {
        const TerminateAfterwards terminate;
        tick(sender);
    };
}

// Windows sends a window program no such request (TApplication's
// CatchTerminateRequests).
#ifdef _WIN32
UpdateHoldsRequests::UpdateHoldsRequests() = default;
UpdateHoldsRequests::~UpdateHoldsRequests() = default;
#else
UpdateHoldsRequests::UpdateHoldsRequests() {
    if (!userTold) WriteOnTerminateRequest(kEndingAfterTheUpdate);
}

UpdateHoldsRequests::~UpdateHoldsRequests() {
    userTold = userTold || TerminateNoticeWritten();
    WriteOnTerminateRequest(nullptr);
}
#endif

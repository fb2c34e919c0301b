#include "ui/EndOnRequest.h"

#include <cstdio>

#include "ui/Unit1.h"

namespace {

bool endAfterTheUpdate = false;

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
    std::fprintf(stderr, "velko-firmware: ending once the update in progress has finished\n");
    TNotifyEvent tick = Form1->Timer1->OnTimer;
    Form1->Timer1->OnTimer = [tick](TObject* sender) {
        const TerminateAfterwards terminate;
        tick(sender);
    };
}

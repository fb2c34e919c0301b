#include "update/PortChoice.h"

#include <string>

#include "link/SerialPort.h"
#include "platform/SerialServices.h"
#include "update/DisplayOperations.h"
#include "update/UpdateEvents.h"

namespace {

// The bootloader's line: fixed, nothing to configure.
constexpr uint32_t kBaudRate = 9600;
// The bootloader answers within a few milliseconds, erases and writes
// included; 280 ms rides out a slow adapter while a silent device costs a
// command with four attempts only about a second.
constexpr uint32_t kReadTimeoutMs = 280;
constexpr char kModeText[] = "9600,N,8,1";

}  // namespace

void ApplyPortChoice(const std::string& port) {
    // Let go of the previous choice first: it is exclusive, so keeping it
    // would make choosing the same port again fail, and nothing else uses it.
    ReleasePortHandle();
    PortHandle = OpenComPort(port.c_str(), kBaudRate, kReadTimeoutMs);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        // The status says only that it failed; why goes to whoever follows
        // the update (the window prints it on standard error), and into the
        // status's hint, for whoever started the tool from the menu.
        ReportProblem("cannot open " + LastOpenFailure());
        SetStatusHint("Cannot open " + LastOpenFailure());
        SetStatusText("Wrong COM Settings");
        ShowControl(DisplayControl::StatusLine);
        ShowControl(DisplayControl::ChangePortAdvice);
        HideControl(DisplayControl::UpgradeButton);
        return;
    }
    SetStatusHint("");
    HideControl(DisplayControl::StatusLine);
    HideControl(DisplayControl::ChangePortAdvice);
    ShowControl(DisplayControl::UpgradeButton);
    // The mode text once more, as the line has always been set up; its
    // outcome changes nothing the user sees.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(PortHandle, &dcb);
    BuildCommDCBA(kModeText, &dcb);
    SetCommState(PortHandle, &dcb);
}

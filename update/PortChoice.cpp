#include "update/PortChoice.h"

#include <string>

#include "link/SerialPort.h"
#include "platform/SerialServices.h"
#include "update/DisplayOperations.h"

namespace {

// The bootloader's line: fixed, nothing to configure.
constexpr uint32_t kBaudRate = 9600;
// The bootloader answers within a few milliseconds, erases and writes
// included; 280 ms rides out a slow adapter while a silent device costs a
// command with four attempts only about a second.
constexpr uint32_t kReadTimeoutMs = 280;
constexpr char kModeText[] = "9600,N,8,1";

}  // namespace

void ApplyPortChoice() {
    const std::string name = ChosenPortName();
    // Let go of the previous choice first: it is exclusive, so keeping it
    // would make choosing the same port again fail, and nothing else uses it.
    ReleasePortHandle();
    PortHandle = OpenComPort(name.c_str(), kBaudRate, kReadTimeoutMs);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        // The window says only that it failed; why goes to whoever started
        // the tool (the window prints it on standard error), and into the
        // status's hint, for whoever started it from the menu.
        ReportProblem("cannot open " + LastOpenFailure());
        SetStatusHint("Cannot open " + LastOpenFailure());
        SetStatusText("Wrong COM Settings");
        ShowControl(DisplayControl::Label1);
        ShowControl(DisplayControl::Label2);
        HideControl(DisplayControl::Button2);
        return;
    }
    SetStatusHint("");
    HideControl(DisplayControl::Label1);
    HideControl(DisplayControl::Label2);
    ShowControl(DisplayControl::Button2);
    // The mode text once more, as the line has always been set up; its
    // outcome changes nothing the user sees.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(PortHandle, &dcb);
    BuildCommDCBA(kModeText, &dcb);
    SetCommState(PortHandle, &dcb);
}

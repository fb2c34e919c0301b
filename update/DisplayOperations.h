#pragma once
// What the update and the port choice show the user, as plain functions, so
// that they report without knowing any widget. Whoever shows it (the window,
// the command line's progress, a test's recording) implements StatusDisplay,
// and the program installs it before anything reports; each function below
// goes to it. Only ShowProgrammingError is made here, from the others.

#include <string>

enum class DisplayControl { Label1, Label2, Button2 };
enum class StatusColour { Red, Blue };

void ShowControl(DisplayControl control);
void HideControl(DisplayControl control);

// Label1's caption and font colour; a hidden label stays hidden.
void SetStatusText(const char* text);
void SetStatusColour(StatusColour colour);
// The hint of Label1 and Label2 ("Change COM"): why the chosen port failed,
// for a user who sees no standard error; empty for none.
void SetStatusHint(const std::string& hint);

// ProgressBar1's position, read back from the bar and set unchanged.
int ReadProgress();
void SetProgress(int position);

// Timer1: arming an armed timer does not restart its delay.
void ArmTimer1();
void DisarmTimer1();

// Text of ComboBox1's selected item; empty when no item is selected.
std::string ChosenPortName();

// Label1 shown, red, "Programming error"; nothing else changes.
void ShowProgrammingError();

// What the window shows nothing of, and a command line's progress tells: the
// step of the update that begins now ("handshake", "erase", "program",
// "eeprom", "finish"), and each block that a write pass wrote and the device
// took, with the data bytes it sent.
void ReportStep(const char* step);
void ReportBlockWritten(int bytes);
// The handshake's round that begins now, of all it may take: a device that
// does not answer is seen waiting, not stuck.
void ReportHandshakeRound(int round, int rounds);

// How an update ended, for a front end that acts on it (the command line's
// exit status and summary), so that none reads it back from the status text.
struct UpdateOutcome {
    bool updated = false;
    std::string step;    // where it failed: "port", "image", "handshake", "erase", "program", "eeprom", "finish"
    std::string reason;  // why, in words; empty when updated
    std::string device;  // what became of the device, and what to do now
};
// Stage 1 reports every outcome it reaches; the port choice has none (its
// failure is a problem, below).
void ReportUpdateEnded(const UpdateOutcome& outcome);

// A problem the window shows at most as a hint, and whoever started the
// tool must hear of: why a port could not be opened, why a file was not
// appended, why no trace is written. One line, without the tool's name.
void ReportProblem(const std::string& text);

class StatusDisplay {
public:
    virtual ~StatusDisplay() = default;
    virtual void ShowControl(DisplayControl control) = 0;
    virtual void HideControl(DisplayControl control) = 0;
    virtual void SetStatusText(const char* text) = 0;
    virtual void SetStatusColour(StatusColour colour) = 0;
    virtual void SetStatusHint(const std::string& hint) = 0;
    virtual int ReadProgress() = 0;
    virtual void SetProgress(int position) = 0;
    virtual void ArmTimer1() = 0;
    virtual void DisarmTimer1() = 0;
    virtual std::string ChosenPortName() = 0;
    virtual void StepBegun(const char* /*step*/) {}
    virtual void BlockWritten(int /*bytes*/) {}
    virtual void HandshakeRound(int /*round*/, int /*rounds*/) {}
    virtual void UpdateEnded(const UpdateOutcome& /*outcome*/) {}
    virtual void ProblemFound(const std::string& text) = 0;
};

// From now on the functions above go to `display`, which must outlive its
// use.
void InstallStatusDisplay(StatusDisplay& display);

#pragma once
// What each toolkit (ui/qt, ui/win32) supplies to the parts of the form
// toolkit that are written once (ui/TForm.cpp), besides the members of
// TForm.h that it defines on its own widgets.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ui/TForm.h"

// How many of the arguments from `at` on make one of the toolkit's own
// options, which the window takes (the option and its value); 0 when the
// argument there is none of them.
size_t ToolkitOptionLength(const std::vector<std::string>& arguments, size_t at);

// Whether the toolkit has a display to show the window on, before it is
// started: a toolkit that has none ends the process.
bool HasDisplay(int argc, char** argv);

// A timer's interval until it is given one, in milliseconds.
constexpr unsigned kDefaultTimerIntervalMs = 1000;

// The toolkit's application object for this process.
std::unique_ptr<TPeer> NewApplicationPeer(int& argc, char** argv);

// Handles events until QuitEventLoop is called.
void RunEventLoop();
void QuitEventLoop();

// Handles events for the form's modal run until EndModalLoop is called for it.
void RunModalLoop(TForm& form);
void EndModalLoop(TForm& form);

// Ends every event loop that runs, the modal run's, a dialog's and the
// application's, each once the event it handles now has been handled.
void EndEventLoops();

// Shows the control's Hint as the toolkit's tool tip while its ShowHint is
// on, and nothing otherwise; for the port list, its items' hints too.
void ShowHints(const TControl& control);

// Runs call; an error that escapes it is shown in the error box instead, so
// that the next event is handled as usual and no error unwinds through the
// toolkit's own code.
template <class Call>
void ShowingErrors(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException("Unknown error");
    }
}

#pragma once
// What a user does that the form toolkit has no call for, done through the
// toolkit's own widgets; each toolkit's tests folder implements it.

#include <functional>
#include <string>
#include <vector>

#include "ui/TForm.h"

// Selects the item as a mouse or keyboard choice would: OnChange runs.
void ChooseItemAsUser(TComboBox& list, int index);

// Clicks the button with the mouse.
void ClickAsUser(TButton& button);

// The next file dialog that opens is answered with `path`, or cancelled when
// `path` is empty.
void AnswerNextFileDialog(const std::string& path);

// The next error box that opens is read into `shown` and closed.
void ReadNextErrorBox(std::vector<std::string>& shown);

// Makes the toolkit run `call` once its application handles events; for
// tests that start the tool through its entry.
void CallWhenEventsRun(std::function<void()> call);

// An event whose delivery fails with `message`: on Qt an event posted to an
// object of its own, outside any handler; on Win32, where every event
// reaches the tool through a window procedure or a timer, a timer's handler.
void PostFailingEvent(const std::string& message);

// Makes the toolkit use its offscreen or test display where it has one.
void UseTestDisplay();

// Ends the worker threads that the toolkit pools for its own work and would
// otherwise let expire when idle (Qt starts up to one per core, each holding
// a descriptor), and waits until they have gone; the toolkit starts them
// again when it needs them. A measure of the process taken after it counts
// what the tool holds, the same on any number of cores.
void SettleToolkitWorkers();

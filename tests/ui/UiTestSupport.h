#pragma once
// Driving the window in tests: waiting on the event loop, and answering the
// modal boxes and dialogs that a handler opens.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "ui/TForm.h"

// Handles events until `done` holds or `timeoutMs` has passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Once a top-level widget of type Box is shown, hands it to `answer`; polls
// the event loop, so it works for boxes that run their own loop.
template <class Box>
void WhenShown(std::function<void(Box*)> answer) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<Box*>(widget);
            if (box != nullptr && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(box);
                return;
            }
        }
    });
    poll->start();
}

// Points the port names at an empty folder, so no test opens a real port.
void UseNoRealPorts();

// The application and Form1 as the tool's entry makes them, with the first,
// modal run closed at once: Form1 is then the application's main window, and
// its events run whenever the caller lets the event loop run.
class ShownWindow {
public:
    ShownWindow(int& argc, char** argv);
    ~ShownWindow();
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

private:
    TApplication application_;
};

// The main of a test program that drives the window as the tool leaves it
// after its first close: created, loaded, shown again and the application's
// main window. Real ports are kept out of reach (UseNoRealPorts).
int RunTestsOnShownWindow(int argc, char** argv);

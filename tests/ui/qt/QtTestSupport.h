#pragma once
// Qt-only help for the tests that drive the window's Qt widgets directly.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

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

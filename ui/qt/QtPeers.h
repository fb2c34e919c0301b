#pragma once
// The Qt objects behind the form toolkit: each form and control is one Qt
// widget, owned by its peer. For this toolkit's own code, and for tests that
// drive the widgets as a user would.

#include <QFont>
#include <QPointer>
#include <QWidget>

#include "ui/TForm.h"

// A peer that owns one widget and deletes it with itself. Controls go before
// their form, so a widget is never left to its parent to delete.
class WidgetPeer : public TPeer {
public:
    explicit WidgetPeer(QWidget* widget) : widget_(widget) {}
    ~WidgetPeer() override { delete widget_.data(); }
    QWidget* Widget() const { return widget_.data(); }

private:
    QPointer<QWidget> widget_;
};

// The widget of a form or a control.
QWidget* WidgetOf(const TForm& form);
QWidget* WidgetOf(const TControl& control);

// On X11 the windows invite the desktop's "are you alive" pings
// (_NET_WM_PING) only while the thread handles events and no timer is armed,
// whose tick is a handler to come; the toolkit tells QtDesktopPing.cpp of
// both. Nothing on other platforms.
void HandlingEventsChanged();
void TimerArmed(bool armed);

// The font a TFont names, with a face this machine has.
QFont QtFont(const TFont& font);
TFont FontOf(const QFont& font);

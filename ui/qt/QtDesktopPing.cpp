// The desktop's "are you alive" question on X11.
//
// GNOME's and KDE's window managers send a window _NET_WM_PING when it is
// activated or the user tries to close it, if its WM_PROTOCOLS lists the
// protocol; a window that has not answered within 5 s is dimmed and the user
// is offered to kill it. Qt answers from the event loop, which an update holds for half
// a minute: killing the tool then leaves the device half written. Answering
// from elsewhere would mean handling events inside a handler; instead the
// windows withdraw the protocol while a handler holds the thread, and a
// desktop does not ask a window that does not list it.
//
// A ping already on its way when the protocol goes is still waited for: at
// a handler's start it would wait for the whole handler. So the protocol also
// stays withdrawn while a timer is armed, whose tick starts a handler by
// itself: an update's two stages and the second between them are one
// stretch, and only a user's own click or key starts a handler while the
// protocol is listed, and the ping of a click that activates the window
// comes with the press, before the release that runs the handler.

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ui/qt/QtPeers.h"
#include "ui/qt/XcbAtom.h"

namespace {

// A window's protocols as they were before _NET_WM_PING was taken out.
struct Withdrawn {
    xcb_window_t window;
    std::vector<xcb_atom_t> protocols;
};

std::vector<Withdrawn> withdrawn;
int armedTimers = 0;

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

struct Atoms {
    xcb_atom_t protocols;
    xcb_atom_t ping;
};

const Atoms& AtomsOf(xcb_connection_t* x) {
    static xcb_connection_t* internedFor = nullptr;
    static Atoms atoms{};
    if (internedFor != x) {
        atoms = {InternAtom(x, "WM_PROTOCOLS"), InternAtom(x, "_NET_WM_PING")};
        internedFor = x;
    }
    return atoms;
}

std::vector<xcb_atom_t> ProtocolsOf(xcb_connection_t* x, const Atoms& atoms, xcb_window_t window) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, atoms.protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    std::vector<xcb_atom_t> protocols;
    if (reply != nullptr && reply->format == 32) {
        const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        protocols.assign(listed, listed + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return protocols;
}

void SetProtocols(xcb_connection_t* x, const Atoms& atoms, xcb_window_t window,
                  const std::vector<xcb_atom_t>& protocols) {
    // A window gone meanwhile is no error worth a report.
    const xcb_void_cookie_t cookie =
        xcb_change_property_checked(x, XCB_PROP_MODE_REPLACE, window, atoms.protocols, XCB_ATOM_ATOM, 32,
                                    static_cast<uint32_t>(protocols.size()), protocols.data());
    xcb_discard_reply(x, cookie.sequence);
}

// Withdraws the protocol from every window that lists it, new ones
// included; or puts it back where it was withdrawn.
void InviteDesktopPings(bool invite) {
    xcb_connection_t* x = X11Connection();
    if (x == nullptr) return;
    const Atoms& atoms = AtomsOf(x);
    if (invite) {
        for (const Withdrawn& window : withdrawn) SetProtocols(x, atoms, window.window, window.protocols);
        withdrawn.clear();
    } else {
        for (const QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() == nullptr) continue;  // not on the screen yet: nothing to withdraw
            const auto id = static_cast<xcb_window_t>(window->winId());
            std::vector<xcb_atom_t> protocols = ProtocolsOf(x, atoms, id);
            if (std::find(protocols.begin(), protocols.end(), atoms.ping) == protocols.end()) continue;
            std::vector<xcb_atom_t> without = protocols;
            std::erase(without, atoms.ping);
            SetProtocols(x, atoms, id, without);
            withdrawn.push_back(Withdrawn{id, std::move(protocols)});
        }
    }
    xcb_flush(x);
}

// The protocol is listed while the thread handles events and no timer is
// armed, and withdrawn otherwise.
void InviteDesktopPingsWhileAnswerable() { InviteDesktopPings(HandlingEvents() && armedTimers == 0); }

}  // namespace

void HandlingEventsChanged() { InviteDesktopPingsWhileAnswerable(); }

void TimerArmed(bool armed) {
    armedTimers += armed ? 1 : -1;
    InviteDesktopPingsWhileAnswerable();
}

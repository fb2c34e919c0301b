#pragma once
// An X11 atom by its name: the window's desktop ping and the test window
// manager that pings it must mean the same by each. X11 alone, no Qt.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// XCB_ATOM_NONE when the server cannot be asked.
inline xcb_atom_t InternAtom(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

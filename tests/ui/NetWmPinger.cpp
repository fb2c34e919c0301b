// net-wm-pinger: a window manager that asks its windows "are you alive"
// (_NET_WM_PING) and prints how they answered.
//
// A client answers a ping by sending it back to the root window with the
// substructure-redirect mask, which only the window manager receives; so the
// one who measures must be the window manager. This one manages the least:
// it maps and configures windows as they ask, gives the input focus to each
// window it maps or is asked to activate (_NET_ACTIVE_WINDOW, which it lists
// in _NET_SUPPORTED), and draws no frames. Every interval it reads the
// WM_PROTOCOLS of every mapped window, as GNOME's and KDE's window managers
// do before they ping, and pings those that list _NET_WM_PING. Those desktops
// dim a window that has not answered within 5 s and offer to kill it.
//
// Usage: net-wm-pinger [INTERVAL_MS]   (500 unless given)
// Runs until SIGTERM or SIGINT, gives outstanding pings 1 s more, then
// prints one line per ping not answered within 1 s, and a summary:
//   pings N, answered within 1 s A, late L, unanswered U, withdrawn while
//   outstanding W; slowest answer S ms; not advertised at C checks, longest
//   stretch T ms
// A ping is "withdrawn while outstanding" when its window stopped listing
// _NET_WM_PING after it was sent and before it was answered. Exit status 0
// when every ping was answered within 1 s, 1 otherwise, 2 when it cannot be
// the display's window manager.

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "ui/qt/XcbAtom.h"

namespace {

constexpr int64_t kAnswerLimitMs = 1000;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

struct Ping {
    xcb_window_t window;
    uint32_t stamp;
    int64_t sentMs;
    int64_t answeredMs = -1;
    bool withdrawnWhileOutstanding = false;
};

// What the pinger knows of a window it manages.
struct Managed {
    bool mapped = false;
    int64_t withheldSinceMs = -1;  // not listing _NET_WM_PING since then
};

class Pinger {
public:
    explicit Pinger(xcb_connection_t* x)
        : x_(x),
          root_(xcb_setup_roots_iterator(xcb_get_setup(x)).data->root),
          protocols_(InternAtom(x, "WM_PROTOCOLS")),
          ping_(InternAtom(x, "_NET_WM_PING")),
          activate_(InternAtom(x, "_NET_ACTIVE_WINDOW")) {}

    // Takes the role of window manager; false when another holds it.
    bool Manage() {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error =
            xcb_request_check(x_, xcb_change_window_attributes_checked(x_, root_, XCB_CW_EVENT_MASK, &mask));
        std::free(error);
        if (error != nullptr) return false;
        const xcb_atom_t supported[] = {activate_, ping_};
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, InternAtom(x_, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2,
                            supported);
        xcb_flush(x_);
        return true;
    }

    // One round: every mapped window that lists the protocol is pinged.
    void PingAll() {
        const int64_t now = NowMs();
        for (auto& [window, managed] : windows_) {
            if (!managed.mapped) continue;
            if (!Advertised(window)) {
                ++withheldChecks_;
                if (managed.withheldSinceMs < 0) managed.withheldSinceMs = now;
                longestWithheldMs_ = std::max(longestWithheldMs_, now - managed.withheldSinceMs);
                for (Ping& ping : pings_)
                    if (ping.window == window && ping.answeredMs < 0) ping.withdrawnWhileOutstanding = true;
                continue;
            }
            managed.withheldSinceMs = -1;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols_;
            message.data.data32[0] = ping_;
            message.data.data32[1] = nextStamp_;
            message.data.data32[2] = window;
            xcb_send_event(x_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            pings_.push_back(Ping{window, nextStamp_++, now});
        }
        xcb_flush(x_);
    }

    // Handles what has arrived: requests of windows, answers to pings.
    void TakeEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            Handle(*event);
            std::free(event);
        }
        xcb_flush(x_);
    }

    bool Connected() const { return xcb_connection_has_error(x_) == 0; }

    bool Outstanding() const {
        return std::any_of(pings_.begin(), pings_.end(), [](const Ping& ping) { return ping.answeredMs < 0; });
    }

    // Prints the figures; true when every ping was answered in time.
    bool Report() const {
        int inTime = 0, late = 0, unanswered = 0, withdrawn = 0;
        int64_t slowest = 0;
        for (const Ping& ping : pings_) {
            const char* note = ping.withdrawnWhileOutstanding ? " (withdrawn while outstanding)" : "";
            if (ping.withdrawnWhileOutstanding) ++withdrawn;
            if (ping.answeredMs < 0) {
                ++unanswered;
                std::printf("ping %u unanswered%s\n", ping.stamp, note);
                continue;
            }
            const int64_t took = ping.answeredMs - ping.sentMs;
            slowest = std::max(slowest, took);
            if (took <= kAnswerLimitMs) {
                ++inTime;
            } else {
                ++late;
                std::printf("ping %u answered after %lld ms%s\n", ping.stamp, static_cast<long long>(took), note);
            }
        }
        std::printf(
            "pings %zu, answered within 1 s %d, late %d, unanswered %d, withdrawn while outstanding %d; slowest "
            "answer %lld ms; not advertised at %d checks, longest stretch %lld ms\n",
            pings_.size(), inTime, late, unanswered, withdrawn, static_cast<long long>(slowest), withheldChecks_,
            static_cast<long long>(longestWithheldMs_));
        std::fflush(stdout);
        return late == 0 && unanswered == 0;
    }

private:
    void Handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7F) {
        case XCB_MAP_REQUEST: {
            const auto& request = reinterpret_cast<const xcb_map_request_event_t&>(event);
            xcb_map_window(x_, request.window);
            Focus(request.window);
            windows_[request.window].mapped = true;
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto& request = reinterpret_cast<const xcb_configure_request_event_t&>(event);
            uint32_t values[7];
            int count = 0;
            const uint16_t mask = request.value_mask;
            if (mask & XCB_CONFIG_WINDOW_X) values[count++] = static_cast<uint32_t>(request.x);
            if (mask & XCB_CONFIG_WINDOW_Y) values[count++] = static_cast<uint32_t>(request.y);
            if (mask & XCB_CONFIG_WINDOW_WIDTH) values[count++] = request.width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[count++] = request.height;
            if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[count++] = request.border_width;
            if (mask & XCB_CONFIG_WINDOW_SIBLING) values[count++] = request.sibling;
            if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[count++] = request.stack_mode;
            xcb_configure_window(x_, request.window, mask, values);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            const auto found = windows_.find(notify.window);
            if (found != windows_.end()) found->second.mapped = false;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            windows_.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto& answer = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (answer.type == activate_) {
                Focus(answer.window);
                break;
            }
            if (answer.window != root_ || answer.type != protocols_ || answer.data.data32[0] != ping_) break;
            for (Ping& ping : pings_)
                if (ping.stamp == answer.data.data32[1] && ping.answeredMs < 0) ping.answeredMs = NowMs();
            break;
        }
        default: break;
        }
    }

    // Raised, focused, and named the active window as EWMH tells.
    void Focus(xcb_window_t window) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, activate_, XCB_ATOM_WINDOW, 32, 1, &window);
    }

    bool Advertised(xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, protocols_, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool listed = false;
        if (reply != nullptr && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            listed = std::find(atoms, atoms + count, ping_) != atoms + count;
        }
        std::free(reply);
        return listed;
    }

    xcb_connection_t* x_;
    xcb_window_t root_;
    xcb_atom_t protocols_;
    xcb_atom_t ping_;
    xcb_atom_t activate_;
    std::map<xcb_window_t, Managed> windows_;
    uint32_t nextStamp_ = 1;
    std::vector<Ping> pings_;
    int withheldChecks_ = 0;
    int64_t longestWithheldMs_ = 0;
};

void WaitForEvents(xcb_connection_t* x, int64_t untilMs) {
    pollfd entry{xcb_get_file_descriptor(x), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, untilMs - NowMs())));
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t intervalMs = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 500;
    if (argc > 2 || intervalMs <= 0) {
        std::fprintf(stderr, "usage: %s [INTERVAL_MS]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) != 0) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", argv[0]);
        return 2;
    }
    Pinger pinger(x);
    if (!pinger.Manage()) {
        std::fprintf(stderr, "%s: another window manager runs on this display\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);

    int64_t nextRound = NowMs() + intervalMs;
    while (!stopRequested && pinger.Connected()) {
        if (NowMs() >= nextRound) {
            pinger.PingAll();
            nextRound += intervalMs;
        }
        WaitForEvents(x, nextRound);
        pinger.TakeEvents();
    }
    // Pings still outstanding get the time they were allowed.
    const int64_t lastAnswersBy = NowMs() + kAnswerLimitMs;
    while (pinger.Outstanding() && NowMs() < lastAnswersBy && pinger.Connected()) {
        WaitForEvents(x, lastAnswersBy);
        pinger.TakeEvents();
    }
    const bool inTime = pinger.Report();
    xcb_disconnect(x);
    return inTime ? 0 : 1;
}

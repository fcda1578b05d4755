// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how long a program's GUI event loop keeps events waiting: sends
// the window manager's ping (_NET_WM_PING) to one of its windows every few
// milliseconds and times each answer. Qt answers the ping from its event loop
// on the GUI thread, so the longest answer time is the longest stall.
//
//   stall_probe --pid PID --for-ms 3000 --every-ms 5
//
// The windows of the process are found by their _NET_WM_PID; the first one
// that answers is used. Prints one line:
//   pings=N answered=N max_ms=X median_ms=Y
// Exits 1 when no window answers at all.

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

struct Prober {
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_atom_t protocols;
    xcb_atom_t ping;

    void send(xcb_window_t window, uint32_t serial) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = serial;  // the "timestamp", echoed back
        event.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // Waits until the answer to serial arrives or deadline passes; returns the
    // window that answered, or 0.
    xcb_window_t await(uint32_t serial, Clock::time_point deadline) const {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                xcb_window_t from = 0;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->window == root && message->data.data32[0] == ping &&
                        message->data.data32[1] == serial) {
                        from = message->data.data32[2];
                    }
                }
                std::free(event);
                if (from != 0) {
                    return from;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd waiting{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&waiting, 1, static_cast<int>(std::max<long>(1, left.count())));
        }
        return 0;
    }
};

// The top-level windows whose _NET_WM_PID is pid.
std::vector<xcb_window_t> WindowsOf(xcb_connection_t* connection, xcb_window_t root, uint32_t pid) {
    std::vector<xcb_window_t> found;
    const xcb_atom_t pidAtom = Atom(connection, "_NET_WM_PID");
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr) {
        return found;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto cookie =
            xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* property = xcb_get_property_reply(connection, cookie, nullptr);
        if (property != nullptr && xcb_get_property_value_length(property) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(property)) == pid) {
            found.push_back(children[i]);
        }
        std::free(property);
    }
    std::free(tree);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t pid = 0;
    long forMs = 3000;
    long everyMs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--for-ms" && i + 1 < argc) {
            forMs = std::atol(argv[++i]);
        } else if (arg == "--every-ms" && i + 1 < argc) {
            everyMs = std::atol(argv[++i]);
        } else if (arg == "--pid" && i + 1 < argc) {
            pid = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        }
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) || pid == 0) {
        std::fprintf(stderr, "stall_probe: no display, or no --pid given\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    Prober prober{connection, screens.data->root, Atom(connection, "WM_PROTOCOLS"),
                  Atom(connection, "_NET_WM_PING")};
    // The answers go to the root window; listen there.
    // Qt sends them with the structure-notify mask.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, prober.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    // The window may still be on its way.
    std::vector<xcb_window_t> windows = WindowsOf(connection, prober.root, pid);
    for (int tries = 0; windows.empty() && tries < 60; ++tries) {
        ::poll(nullptr, 0, 50);
        windows = WindowsOf(connection, prober.root, pid);
    }
    uint32_t serial = 1;
    xcb_window_t target = 0;
    for (xcb_window_t window : windows) {
        prober.send(window, serial);
        target = prober.await(serial++, Clock::now() + std::chrono::seconds(2));
        if (target != 0) {
            break;
        }
    }
    if (target == 0) {
        std::printf("pings=0 answered=0 max_ms=nan median_ms=nan\n");
        return 1;
    }

    std::vector<double> answers;
    int pings = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(forMs);
    while (Clock::now() < end) {
        const auto sent = Clock::now();
        prober.send(target, serial);
        ++pings;
        // An answer may take as long as the whole run: that is the stall.
        if (prober.await(serial++, end + std::chrono::seconds(5)) != 0) {
            answers.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        const auto next = sent + std::chrono::milliseconds(everyMs);
        while (Clock::now() < next) {
            ::poll(nullptr, 0, 1);
        }
    }
    std::sort(answers.begin(), answers.end());
    const double max = answers.empty() ? 0 : answers.back();
    const double median = answers.empty() ? 0 : answers[answers.size() / 2];
    std::printf("pings=%d answered=%zu max_ms=%.1f median_ms=%.2f\n", pings, answers.size(), max,
                median);
    xcb_disconnect(connection);
    return 0;
}

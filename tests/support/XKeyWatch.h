#pragma once
// Watching keys on a real X display from a test: the raw key events of the
// whole display, whoever sends them (XInput 2), and the keyboard's state.
// Needs Xlib and Xi.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's short macro names collide with the test framework's and ours.
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success
#undef KeyPress
#undef KeyRelease

#include <chrono>
#include <utility>
#include <vector>

#include <poll.h>

namespace pntest {

class RawKeyWatcher {
public:
    explicit RawKeyWatcher(Display *d) : m_display(d)
    {
        int event = 0, error = 0;
        if (!XQueryExtension(d, "XInputExtension", &m_opcode, &event, &error))
            return;
        int major = 2, minor = 0;
        if (XIQueryVersion(d, &major, &minor) != 0)
            return;
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XIEventMask em{XIAllMasterDevices, int(sizeof mask), mask};
        XISelectEvents(d, DefaultRootWindow(d), &em, 1);
        XSync(d, 0);
        m_ok = true;
    }
    bool ok() const { return m_ok; }

    // (keycode, pressed) of every raw key event that arrived so far.
    std::vector<std::pair<int, bool>> take()
    {
        XSync(m_display, 0);
        std::vector<std::pair<int, bool>> out;
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_opcode)
                continue;
            if (!XGetEventData(m_display, &ev.xcookie))
                continue;
            const auto *raw = static_cast<XIRawEvent *>(ev.xcookie.data);
            if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease)
                out.emplace_back(raw->detail, raw->evtype == XI_RawKeyPress);
            XFreeEventData(m_display, &ev.xcookie);
        }
        return out;
    }

    // Waits for the next press of keycode, at most timeout; at is when it
    // was read. Other events on the way are dropped.
    bool awaitPress(int keycode, std::chrono::steady_clock::time_point &at, std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                const auto now = std::chrono::steady_clock::now();
                if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_opcode
                    || !XGetEventData(m_display, &ev.xcookie))
                    continue;
                const auto *raw = static_cast<XIRawEvent *>(ev.xcookie.data);
                const bool match = raw->evtype == XI_RawKeyPress && raw->detail == keycode;
                XFreeEventData(m_display, &ev.xcookie);
                if (match) {
                    at = now;
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

private:
    Display *m_display;
    int m_opcode = 0;
    bool m_ok = false;
};

inline bool keyDown(Display *d, int keycode)
{
    char keymap[32] = {};
    XQueryKeymap(d, keymap);
    return keycode > 0 && keycode < 256 && (keymap[keycode / 8] >> (keycode % 8)) & 1;
}

inline bool anyKeyDown(Display *d)
{
    char keymap[32] = {};
    XQueryKeymap(d, keymap);
    for (char byte : keymap)
        if (byte)
            return true;
    return false;
}

} // namespace pntest

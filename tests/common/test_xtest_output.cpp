// Key output through XTest, watched as raw key events on a real X display
// (Xvfb under scripts/test.sh). The cases share the display, so they run in
// one process, one after the other.
#include "common/PnKeys.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_xtest.h"
#include "support/ServiceRequirement.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
// Xlib's short macro names collide with the test framework's and ours.
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success
#undef KeyPress
#undef KeyRelease

#include <memory>
#include <vector>

using pn::keyout::xKeyCode;

namespace {

// Watches raw key events of the whole display, whoever sends them.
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

private:
    Display *m_display;
    int m_opcode = 0;
    bool m_ok = false;
};

bool anyKeyDown(Display *d)
{
    char keymap[32] = {};
    XQueryKeymap(d, keymap);
    for (char byte : keymap)
        if (byte)
            return true;
    return false;
}

struct DisplayHandle {
    Display *d = XOpenDisplay(nullptr);
    ~DisplayHandle()
    {
        if (d)
            XCloseDisplay(d);
    }
};

} // namespace

class XTestKeyOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!observer.d)
            PN_SKIP_WITHOUT_SERVICE() << "no X display reachable (DISPLAY=\"" << qgetenv("DISPLAY").toStdString()
                         << "\"); scripts/test.sh starts Xvfb for this test";
        watcher = std::make_unique<RawKeyWatcher>(observer.d);
        ASSERT_TRUE(watcher->ok()) << "the X display has no XInput 2";
        QString error;
        auto sink = pn::keyout::TXTestKeySink::open(QByteArray(), &error);
        ASSERT_NE(sink, nullptr) << error.toStdString();
        keys.RepeatTimer()->stop();
        keys.setSink(std::move(sink));
        watcher->take();
    }

    DisplayHandle observer;
    std::unique_ptr<RawKeyWatcher> watcher;
    TPnKeys keys;
};

TEST_F(XTestKeyOutput, KeyCodesFollowTheEvdevKeymap)
{
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_F5), xKeyCode(0x74));
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_Left), xKeyCode(0x25));
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_Shift_L), xKeyCode(0x10));
}

TEST_F(XTestKeyOutput, CtrlShiftF5GoesDownAndUpInOrder)
{
    ASSERT_TRUE(keys.KeyPress(QStringLiteral("[CTRL][SHIFT] + F5")));
    const int shift = xKeyCode(0x10), ctrl = xKeyCode(0x11), f5 = xKeyCode(0x74);
    using V = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(watcher->take(), (V{{shift, true}, {ctrl, true}, {f5, true}, {shift, false}, {ctrl, false}, {f5, false}}));
    EXPECT_FALSE(anyKeyDown(observer.d));
}

TEST_F(XTestKeyOutput, RepeatsAndInterleavedHoldsLeaveNothingDown)
{
    const int a = xKeyCode(0x41), b = xKeyCode(0x42);
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("A"), QStringLiteral("dev1")));
    for (int tick = 0; tick < 12; ++tick)
        keys.RepeatTimerTick();
    using V = std::vector<std::pair<int, bool>>;
    // A repeat is a release and a press: X ignores a second press of a held key.
    EXPECT_EQ(watcher->take(), (V{{a, true}, {a, false}, {a, true}}));

    ASSERT_TRUE(keys.KeyDown(QStringLiteral("B"), QStringLiteral("dev2")));
    EXPECT_TRUE(anyKeyDown(observer.d));
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("B")));
    EXPECT_EQ(watcher->take(), (V{{b, true}, {b, false}, {a, false}}));
    EXPECT_FALSE(anyKeyDown(observer.d));

    ASSERT_TRUE(keys.KeyDown(QStringLiteral("[CTRL] + A"), QStringLiteral("dev1")));
    keys.ReleaseOwner(QStringLiteral("dev1"));
    EXPECT_FALSE(anyKeyDown(observer.d));
}

// Key output through XTest, watched as raw key events on a real X display
// (Xvfb under scripts/test.sh). The cases share the display, so they run in
// one process, one after the other.
#include "common/PnKeys.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_xtest.h"
#include "support/ServiceRequirement.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "support/XKeyWatch.h"

#include <X11/keysym.h>

#include <memory>
#include <vector>

using pn::keyout::xKeyCode;
using pntest::anyKeyDown;
using pntest::RawKeyWatcher;

namespace {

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
        xtest = sink.get();
        keys.RepeatTimer()->stop();
        keys.setSink(std::move(sink));
        watcher->take();
    }
    // The sink sends on a thread of its own: what was sent so far, once
    // the X server has taken it.
    std::vector<std::pair<int, bool>> sent()
    {
        EXPECT_TRUE(xtest->waitUntilSent(30000));
        return watcher->take();
    }
    bool downAfterSending()
    {
        EXPECT_TRUE(xtest->waitUntilSent(30000));
        return anyKeyDown(observer.d);
    }

    DisplayHandle observer;
    std::unique_ptr<RawKeyWatcher> watcher;
    pn::keyout::TXTestKeySink *xtest = nullptr; // owned by keys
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
    EXPECT_EQ(sent(), (V{{shift, true}, {ctrl, true}, {f5, true}, {shift, false}, {ctrl, false}, {f5, false}}));
    EXPECT_FALSE(downAfterSending());
}

TEST_F(XTestKeyOutput, RepeatsAndInterleavedHoldsLeaveNothingDown)
{
    const int a = xKeyCode(0x41), b = xKeyCode(0x42);
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("A"), QStringLiteral("dev1")));
    for (int tick = 0; tick < 12; ++tick)
        keys.RepeatTimerTick();
    using V = std::vector<std::pair<int, bool>>;
    // A repeat is a release and a press: X ignores a second press of a held key.
    EXPECT_EQ(sent(), (V{{a, true}, {a, false}, {a, true}}));

    // Another device's hold lives and ends on its own.
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("B"), QStringLiteral("dev2")));
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("B"), QStringLiteral("dev2")));
    EXPECT_EQ(sent(), (V{{b, true}, {b, false}}));
    EXPECT_TRUE(downAfterSending());
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("A"), QStringLiteral("dev1")));
    EXPECT_EQ(sent(), (V{{a, false}}));
    EXPECT_FALSE(downAfterSending());

    ASSERT_TRUE(keys.KeyDown(QStringLiteral("[CTRL] + A"), QStringLiteral("dev1")));
    keys.ReleaseOwner(QStringLiteral("dev1"));
    EXPECT_FALSE(downAfterSending());
}

TEST_F(XTestKeyOutput, KeysQueuedAsTheSinkGoesAreStillSent)
{
    QString error;
    auto sink = pn::keyout::TXTestKeySink::open(QByteArray(), &error);
    ASSERT_NE(sink, nullptr) << error.toStdString();
    sink->SendKeys({{0x41, pn::KeyAction::Down}});
    ASSERT_TRUE(sink->waitUntilSent(30000));
    ASSERT_TRUE(anyKeyDown(observer.d));
    // The release of a held key at shutdown comes right before the sink
    // is freed.
    sink->SendKeys({{0x41, pn::KeyAction::Up}});
    sink.reset();
    EXPECT_FALSE(anyKeyDown(observer.d));
}

/*
 * Checks the way from key names to Linux input events. The first test covers the tables that turn
 * virtual key codes into kernel and X key codes. Two others give a TPnKeys object a uinput sink on
 * an ordinary descriptor: a pipe, from which the written events are read back, or /dev/full, where
 * writing fails. They stop the repeat timer, so repeats come only from ticks made by hand. The
 * last opens a device path that does not exist.
 */
#include "common/PnKeys.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_uinput.h"

#include <QTimer>
#include <gtest/gtest.h>


#include <linux/input.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

using pn::KeyAction;
using pn::keyout::linuxKeyCode;
using pn::keyout::xKeyCode;

TEST(KeyCodeMap, NavigationKeysAreTheRealKeysNotTheKeypad)
{
    // The arrow 0x25 must give KEY_LEFT, while keypad 4, 0x64, gives KEY_KP4. A result of 0 means
    // that the code has no key, as for the mouse button 0x01.
    const std::vector<std::pair<int, int>> cases = {
        {0x25, KEY_LEFT},      {0x26, KEY_UP},         {0x27, KEY_RIGHT},     {0x28, KEY_DOWN},
        {0x24, KEY_HOME},      {0x23, KEY_END},        {0x21, KEY_PAGEUP},    {0x22, KEY_PAGEDOWN},
        {0x2D, KEY_INSERT},    {0x2E, KEY_DELETE},     {0x5B, KEY_LEFTMETA},  {0x5C, KEY_RIGHTMETA},
        {0xA3, KEY_RIGHTCTRL}, {0xA5, KEY_RIGHTALT},   {0x6F, KEY_KPSLASH},   {0x64, KEY_KP4},
        {0x10, KEY_LEFTSHIFT}, {0x11, KEY_LEFTCTRL},   {0x12, KEY_LEFTALT},   {0x74, KEY_F5},
        {0x41, KEY_A},         {0xC0, KEY_GRAVE},      {0xBA, KEY_SEMICOLON}, {0xE2, KEY_102ND},
        {0x01, 0},             {0x06, 0},              {0x00, 0},             {0xFF, 0},
    };
    for (const auto &[vk, key] : cases)
        EXPECT_EQ(linuxKeyCode(vk), key) << std::hex << vk;
    // X key codes are the kernel's plus 8, but a code without a key must stay 0 and not become 8.
    EXPECT_EQ(xKeyCode(0x74), KEY_F5 + 8);
    EXPECT_EQ(xKeyCode(0x01), 0);
}

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    // Closes the read end only; the write end is handed to the sink.
    ~Pipe()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    std::vector<input_event> readAll()
    {
        std::vector<input_event> events;
        // The zero timeout ends the loop once the pipe is drained. A plain read would block there,
        // because the write end is still open.
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            input_event ev{};
            if (::read(fds[0], &ev, sizeof ev) != ssize_t(sizeof ev))
                break;
            events.push_back(ev);
        }
        return events;
    }
};

// (code, value) of the EV_KEY events, after checking each is followed by a SYN_REPORT.
std::vector<std::pair<int, int>> keyEvents(const std::vector<input_event> &events)
{
    std::vector<std::pair<int, int>> keys;
    // Steps over pairs, a key event and its SYN_REPORT. A last event without its partner is still
    // listed, and the size check below then fails.
    for (size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].type, EV_KEY);
        if (i + 1 < events.size()) {
            EXPECT_EQ(events[i + 1].type, EV_SYN);
            EXPECT_EQ(events[i + 1].code, SYN_REPORT);
        }
        keys.emplace_back(events[i].code, events[i].value);
    }
    EXPECT_EQ(events.size() % 2, 0u);
    return keys;
}

} // namespace

TEST(UinputKeyOutput, WritesKeyEventsWithRepeatsAsValueTwo)
{
    // Declared before the key object, so it is destroyed after it: the read end stays open for
    // anything written until then.
    Pipe pipe;
    TPnKeys keys;
    keys.RepeatTimer()->stop();
    keys.setSink(pn::keyout::TUinputKeySink::forDescriptor(pipe.fds[1]));

    ASSERT_TRUE(keys.KeyPress(QStringLiteral("[CTRL][SHIFT] + LEFT ARROW")));
    using V = std::vector<std::pair<int, int>>;
    // Shift goes down before Ctrl although the text names Ctrl first, and the keys are released in
    // the order they were pressed.
    EXPECT_EQ(keyEvents(pipe.readAll()), (V{{KEY_LEFTSHIFT, 1}, {KEY_LEFTCTRL, 1}, {KEY_LEFT, 1},
                                            {KEY_LEFTSHIFT, 0}, {KEY_LEFTCTRL, 0}, {KEY_LEFT, 0}}));

    // Twelve ticks must bring exactly one repeat: value 1 for the press, 2 for the repeat, 0 for
    // the release.
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("NUM /")));
    for (int tick = 0; tick < 12; ++tick)
        keys.RepeatTimerTick();
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("NUM /")));
    EXPECT_EQ(keyEvents(pipe.readAll()), (V{{KEY_KPSLASH, 1}, {KEY_KPSLASH, 2}, {KEY_KPSLASH, 0}}));

    // Mouse buttons and unknown names have no key: only the modifier goes out.
    ASSERT_TRUE(keys.KeyPress(QStringLiteral("[ALT] + Left mouse button")));
    EXPECT_EQ(keyEvents(pipe.readAll()), (V{{KEY_LEFTALT, 1}, {KEY_LEFTALT, 0}}));
}

TEST(UinputKeyOutput, AFailingDeviceIsReportedToTheKeyObject)
{
    // Opening this device works but each write fails with ENOSPC, so the error arises while
    // sending and not while opening.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "/dev/full is not available";
    TPnKeys keys;
    keys.RepeatTimer()->stop();
    std::vector<QString> lines;
    keys.OnLog = [&](int level, const QString &text) {
        if (level == 1)
            lines.push_back(text);
    };
    keys.setSink(pn::keyout::TUinputKeySink::forDescriptor(full));
    EXPECT_FALSE(keys.KeyPress(QStringLiteral("A")));
    EXPECT_EQ(lines, std::vector<QString>{QStringLiteral("Error setting Key")});
}

TEST(UinputKeyOutput, OpenReportsAMissingDevice)
{
    QString error;
    EXPECT_EQ(pn::keyout::TUinputKeySink::open(QStringLiteral("/nonexistent/uinput"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}


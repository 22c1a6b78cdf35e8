/*
 * Runs TPnKeys against a sink that records key batches instead of pressing keys. Text such as
 * "[CTRL] + A" goes in through KeyPress, KeyDown or KeyUp, comes out as batches of KeyRecord in a
 * shared log, and take() empties that log, so an expectation covers what was sent since the last
 * take. Holds are kept per device and advance by timer ticks, which the tests call by hand except
 * in the last one, where the event loop drives them. The tests of names, decoding and captured
 * text look only at returned values and state.
 */
#include "common/KeyNameTable.h"
#include "common/PnKeys.h"
#include "platform/keyout/KeyOutput_recording.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using pn::KeyAction;
using pn::KeyRecord;
using pn::keyout::TRecordingKeySink;
using Calls = std::vector<std::vector<KeyRecord>>;

namespace {

constexpr KeyAction D = KeyAction::Down;
constexpr KeyAction U = KeyAction::Up;
// Sent for a key that is already down, whether by the repeat timer or by a further press.
constexpr KeyAction R = KeyAction::Repeat;

struct Fixture {
    // Shared with the sink, so the records can still be read after the key object and its sink are
    // gone.
    std::shared_ptr<TRecordingKeySink::Log> log = std::make_shared<TRecordingKeySink::Log>();
    std::unique_ptr<TPnKeys> keys = std::make_unique<TPnKeys>();
    std::vector<std::pair<int, QString>> lines;

    Fixture()
    {
        keys->RepeatTimer()->stop(); // ticks come from the test
        keys->setSink(std::make_unique<TRecordingKeySink>(log));
        keys->OnLog = [this](int level, const QString &text) { lines.emplace_back(level, text); };
    }
};

// The keys a sequence of calls leaves down.
std::set<int> keysLeftDown(const Calls &calls)
{
    std::set<int> down;
    for (const auto &call : calls)
        for (const KeyRecord &r : call) {
            // A repeat counts as down like a press does, and an Up for a key not in the set
            // changes nothing.
            if (r.action == KeyAction::Up)
                down.erase(r.virtualKey);
            else
                down.insert(r.virtualKey);
        }
    return down;
}

} // namespace

TEST(KeyNameTable, StoredTextDecodesToTheTableInOrder)
{
    EXPECT_EQ(std::strlen(pn::keyNameTableBase64()), 1907u);
    const QStringList lines = pn::keyNameTableLines();
    ASSERT_EQ(lines.size(), 123);
    EXPECT_EQ(lines.first(), QStringLiteral("0x01=Left mouse button"));
    // The trailing blank is part of the stored name, and KeyName hands it out unchanged.
    EXPECT_EQ(lines[9], QStringLiteral("0x0D=ENTER "));
    EXPECT_EQ(lines.last(), QStringLiteral("0xE2=<>"));
    EXPECT_TRUE(lines.contains(QStringLiteral("0xDC=\\")));
    EXPECT_TRUE(lines.contains(QStringLiteral("0xDE=\"")));
    // Two codes carry the name "]". Their order matters, because a lookup by name yields the
    // first, 0xC0.
    EXPECT_EQ(lines.indexOf(QStringLiteral("0xC0=]")) + 1, lines.indexOf(QStringLiteral("0xBA=]")));
}

TEST(PnKeys, KeyCodeAndKeyName)
{
    TPnKeys keys;
    // Blanks around a name do not matter, on either side of the comparison: "ENTER" finds the
    // stored "ENTER ", and "  F5 " finds F5. Case does matter, so "a" is unknown. Unknown and
    // empty names give 0.
    const std::vector<std::pair<QString, int>> codes = {
        {QStringLiteral("A"), 0x41},      {QStringLiteral("ENTER "), 0x0D}, {QStringLiteral("ENTER"), 0x0D},
        {QStringLiteral("Num +"), 0x6B},  {QStringLiteral("+"), 0xBB},      {QStringLiteral("]"), 0xC0},
        {QStringLiteral("\\"), 0xDC},     {QStringLiteral("\""), 0xDE},     {QStringLiteral("a"), 0},
        {QStringLiteral("  F5 "), 0x74},  {QString(), 0},
    };
    for (const auto &[name, code] : codes)
        EXPECT_EQ(keys.KeyCode(name), code) << name.toStdString();

    // The hex digits may be in either case, and an unknown code gives an empty name. The two
    // lookups are not inverse for "]": 0xBA gives that name, but the name gives 0xC0.
    const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral("0x0D"), QStringLiteral("ENTER ")}, {QStringLiteral("0xBA"), QStringLiteral("]")},
        {QStringLiteral("0xa0"), QStringLiteral("Left SHIFT")}, {QStringLiteral("0x41"), QStringLiteral("A")},
        {QStringLiteral("0xFF"), QString()},                {QString(), QString()},
    };
    for (const auto &[code, name] : names)
        EXPECT_EQ(keys.KeyName(code), name) << code.toStdString();
}

TEST(PnKeys, DecodeTable)
{
    struct Case {
        QString text;
        bool ok, ctrl, alt, shift;
        QString key;
    };
    // The key is what follows the " + " after the tags, so a plus inside the key's own name
    // survives: "[ALT] + +" leaves "+", and "Num +", with no blank after its plus, is not split.
    // Tags are matched by case: "[ctrl] + a" loses its tag text but sets no modifier.
    const std::vector<Case> cases = {
        {QStringLiteral("[CTRL] + A"), true, true, false, false, QStringLiteral("A")},
        {QStringLiteral("[SHIFT][CTRL] + F5"), true, true, false, true, QStringLiteral("F5")},
        {QStringLiteral("[CTRL][SHIFT] + Num +"), true, true, false, true, QStringLiteral("Num +")},
        {QStringLiteral("Num +"), true, false, false, false, QStringLiteral("Num +")},
        {QStringLiteral("[ALT] + +"), true, false, true, false, QStringLiteral("+")},
        {QStringLiteral("[ctrl] + a"), true, false, false, false, QStringLiteral("a")},
        {QStringLiteral(" ENTER "), true, false, false, false, QStringLiteral("ENTER")},
        {QStringLiteral("[CTRL][ALT] + DELETE"), true, true, true, false, QStringLiteral("DELETE")},
        // Tags alone mean modifiers and no key.
        {QStringLiteral("[SHIFT]"), true, false, false, true, QString()},
        {QStringLiteral("[CTRL][ALT]"), true, true, true, false, QString()},
        {QStringLiteral("[CTRL] + "), true, true, false, false, QString()},
        {QString(), false, false, false, false, QString()},
    };
    for (const Case &c : cases) {
        // A new object for each case, since Decode adds to the modifiers already set.
        TPnKeys keys;
        EXPECT_EQ(keys.Decode(c.text), c.ok) << c.text.toStdString();
        const auto s = keys.state();
        EXPECT_EQ(s.ctrl, c.ctrl) << c.text.toStdString();
        EXPECT_EQ(s.alt, c.alt) << c.text.toStdString();
        EXPECT_EQ(s.shift, c.shift) << c.text.toStdString();
        EXPECT_EQ(s.currentKey, c.key) << c.text.toStdString();
    }
}

TEST(PnKeys, DecodeAddsModifiersAndLogs)
{
    Fixture f;
    ASSERT_TRUE(f.keys->Decode(QStringLiteral("[CTRL] + A")));
    ASSERT_TRUE(f.keys->Decode(QStringLiteral("[ALT] + B")));
    // Ctrl from the first text is kept and Alt joins it, while the key is replaced: B, not A.
    EXPECT_EQ(f.keys->ToText(), QStringLiteral("[CTRL][ALT] + B"));
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[0], std::make_pair(2, QStringLiteral("Decode Key: A")));
    // Empty text is refused before anything is logged, so the count of lines stays at two.
    EXPECT_FALSE(f.keys->Decode(QString()));
    EXPECT_EQ(f.lines.size(), 2u);
}

TEST(PnKeys, ToTextAndApplyKey)
{
    struct Case {
        QStringList codes;
        QString text;
    };
    // A modifier code toggles: 0x11 twice leaves nothing. A plain key replaces the one before it,
    // and an unknown code such as 0xFF leaves it as it was. 0xa0 counts as a plain key with a
    // name, not as the Shift modifier.
    const std::vector<Case> cases = {
        {{}, QString()},
        {{QStringLiteral("0x11"), QStringLiteral("0x10"), QStringLiteral("0x41")}, QStringLiteral("[CTRL][SHIFT] + A")},
        {{QStringLiteral("0x41")}, QStringLiteral("A")},
        {{QStringLiteral("0x12")}, QStringLiteral("[ALT]")},
        {{QStringLiteral("0x11")}, QStringLiteral("[CTRL]")},
        {{QStringLiteral("0x11"), QStringLiteral("0x11")}, QString()},
        {{QStringLiteral("0x41"), QStringLiteral("0x42")}, QStringLiteral("B")},
        {{QStringLiteral("0x41"), QStringLiteral("0xFF")}, QStringLiteral("A")},
        {{QStringLiteral("0xa0")}, QStringLiteral("Left SHIFT")},
        {{QStringLiteral("0x0D")}, QStringLiteral("ENTER ")},
        {{QStringLiteral("0x11"), QStringLiteral("0x0D")}, QStringLiteral("[CTRL] + ENTER ")},
    };
    for (const Case &c : cases) {
        TPnKeys keys;
        // Gives the case without codes a value to compare; otherwise ApplyKey's return value must
        // agree with ToText.
        QString last = keys.ToText();
        for (const QString &code : c.codes)
            last = keys.ApplyKey(code);
        EXPECT_EQ(last, c.text) << c.codes.join(u',').toStdString();
        EXPECT_EQ(keys.ToText(), c.text);
    }
    TPnKeys keys;
    keys.ApplyKey(QStringLiteral("0x11"));
    keys.ApplyKey(QStringLiteral("0x41"));
    keys.Clear();
    EXPECT_EQ(keys.ToText(), QString());
}

TEST(PnKeys, KeyPressSendsDownsThenUpsInModifierOrder)
{
    Fixture f;
    ASSERT_TRUE(f.keys->KeyPress(QStringLiteral("[SHIFT][CTRL] + F5")));
    // Shift comes before Ctrl although both orders can be written in the text, and the key is
    // last. The Ups form a second batch in the same order as the Downs, not in reverse.
    const Calls expected = {{{0x10, D}, {0x11, D}, {0x74, D}}, {{0x10, U}, {0x11, U}, {0x74, U}}};
    EXPECT_EQ(f.log->take(), expected);
    EXPECT_EQ(f.keys->ToText(), QString());

    // A name the table lacks still sends its modifiers; its record has no key.
    ASSERT_TRUE(f.keys->KeyPress(QStringLiteral("[ALT][SHIFT] + a")));
    // The table has "A" but not "a", so the key's code is 0. Alt follows Shift here although the
    // text names it first.
    const Calls unknown = {{{0x10, D}, {0x12, D}, {0, D}}, {{0x10, U}, {0x12, U}, {0, U}}};
    EXPECT_EQ(f.log->take(), unknown);

    EXPECT_FALSE(f.keys->KeyPress(QString()));
    EXPECT_TRUE(f.log->take().empty());
}

TEST(PnKeys, KeyPressDuringAnotherDevicesHoldIsTypedOnceAndTheHoldStaysItsOwn)
{
    Fixture f;
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("A"), QStringLiteral("dev1")));
    f.log->take();
    // Typed at once, not taken over by the hold...
    EXPECT_TRUE(f.keys->KeyPress(QStringLiteral("[CTRL] + B")));
    EXPECT_EQ(f.log->take(), (Calls{{{0x11, D}, {0x42, D}}, {{0x11, U}, {0x42, U}}}));
    // ...and a press of the held key itself types it once and leaves it down.
    EXPECT_TRUE(f.keys->KeyPress(QStringLiteral("A")));
    // A is already down for dev1, so the press becomes a single repeat. A Down and Up pair would
    // end the hold at the receiving side.
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, R}}}));
    // The first eleven ticks are silent and the twelfth repeats, which makes exactly one batch.
    for (int tick = 1; tick <= 12; ++tick)
        f.keys->RepeatTimerTick();
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, R}}})); // the hold repeats its own key only
    EXPECT_EQ(f.keys->ToText(), QString());      // sending never touches the capture state
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("A"), QStringLiteral("dev1")));
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, U}}}));
    EXPECT_FALSE(f.keys->state().held);
}

TEST(PnKeys, HeldKeyRepeatsFromTheTwelfthTickAndIsReleasedOnThe1001st)
{
    Fixture f;
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[CTRL] + A")));
    EXPECT_EQ(f.log->take(), (Calls{{{0x11, D}, {0x41, D}}}));
    EXPECT_TRUE(f.keys->state().held);

    for (int tick = 1; tick <= 11; ++tick)
        f.keys->RepeatTimerTick();
    EXPECT_TRUE(f.log->take().empty());
    f.keys->RepeatTimerTick(); // 12th
    EXPECT_EQ(f.log->take(), (Calls{{{0x11, R}, {0x41, R}}}));

    for (int tick = 13; tick <= 1000; ++tick)
        f.keys->RepeatTimerTick();
    const Calls repeats = f.log->take();
    // Ticks 13 to 1000 send one batch each, 988 in all.
    EXPECT_EQ(repeats.size(), 1000u - 12u);
    // The count goes up with each tick, the silent ones before the first repeat included.
    EXPECT_EQ(f.keys->state().repeatCount, 1000);

    // This limit ends a hold whose KeyUp does not arrive; the count goes back to 0 with it.
    f.keys->RepeatTimerTick(); // 1001st: forced release
    EXPECT_EQ(f.log->take(), (Calls{{{0x11, U}, {0x41, U}}}));
    const auto s = f.keys->state();
    EXPECT_FALSE(s.held);
    EXPECT_EQ(s.repeatCount, 0);
    EXPECT_EQ(f.keys->ToText(), QString());

    f.keys->RepeatTimerTick();
    EXPECT_TRUE(f.log->take().empty());
    // The device's own KeyUp afterwards: a second, harmless release.
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("[CTRL] + A")));
    // KeyUp sends the Ups for the keys it names even when no hold exists.
    EXPECT_EQ(f.log->take(), (Calls{{{0x11, U}, {0x41, U}}}));
}

TEST(PnKeys, HoldsBelongToTheirDeviceAndKey)
{
    Fixture f;
    const QString dev1 = QStringLiteral("dev1"), dev2 = QStringLiteral("dev2");
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[SHIFT] + A"), dev1));
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[SHIFT] + B"), dev2));
    // Shift is down already: the second hold repeats it rather than pressing it again.
    EXPECT_EQ(f.log->take(), (Calls{{{0x10, D}, {0x41, D}}, {{0x10, R}, {0x42, D}}}));
    // Both holds began before the first tick, so both reach their twelfth together and share one
    // batch.
    for (int tick = 1; tick <= 12; ++tick)
        f.keys->RepeatTimerTick();
    // One step a tick; Shift, down for both, repeats once in it.
    EXPECT_EQ(f.log->take(), (Calls{{{0x10, R}, {0x41, R}, {0x42, R}}}));

    // A release of another device's key does not let it go; the releasing
    // device lets go of all it held, and Shift stays down for dev2.
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("[SHIFT] + B"), dev1));
    // dev1 has no hold on B, so its own hold on A ends instead. B and Shift get no Up, since dev2
    // still holds them.
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, U}}}));
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("[SHIFT] + B"), dev2));
    EXPECT_EQ(f.log->take(), (Calls{{{0x10, U}, {0x42, U}}}));
    EXPECT_FALSE(f.keys->state().held);

    // One device holding two keys lets go of them one by one.
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("C"), dev1));
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("D"), dev1));
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("D"), dev1)); // again: a repeat, still one hold
    EXPECT_EQ(f.log->take(), (Calls{{{0x43, D}}, {{0x44, D}}, {{0x44, R}}}));
    // This time the named key is one that dev1 holds, so only that hold ends and C stays down.
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("D"), dev1));
    EXPECT_EQ(f.log->take(), (Calls{{{0x44, U}}}));
    EXPECT_TRUE(f.keys->state().held);
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("C"), dev1));
    EXPECT_TRUE(keysLeftDown(f.log->take()).empty());
    EXPECT_FALSE(f.keys->state().held);
}

TEST(PnKeys, AKeyHeldBySeveralDevicesRepeatsAtTheRateOfOne)
{
    Fixture f;
    const QString dev1 = QStringLiteral("dev1"), dev2 = QStringLiteral("dev2");
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("A"), dev1));
    for (int tick = 1; tick <= 5; ++tick)
        f.keys->RepeatTimerTick();
    // Five ticks after dev1. A is down already, so dev2's press is sent as a repeat, but its own
    // delay starts from zero.
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("A"), dev2));
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, D}}, {{0x41, R}}}));

    // From dev1's 12th tick on, and on past dev2's: one repeat a tick.
    const auto repeatsOver = [&f](int ticks) {
        for (int tick = 0; tick < ticks; ++tick)
            f.keys->RepeatTimerTick();
        int repeats = 0;
        // Counts records, not batches, so that two repeats of A within one batch would show.
        for (const auto &call : f.log->take())
            for (const KeyRecord &r : call)
                repeats += r.virtualKey == 0x41 && r.action == R;
        return repeats;
    };
    // Five ticks before and six now make eleven for dev1, one short of its first repeat.
    EXPECT_EQ(repeatsOver(6), 0);
    // Covers dev1's ticks 12 to 51. dev2 reaches its twelfth at the sixth of these, and the rate
    // must not double from there.
    EXPECT_EQ(repeatsOver(40), 40);

    // Let go of by one, it stays down and repeats for the other.
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("A"), dev1));
    EXPECT_TRUE(f.log->take().empty());
    // dev2 has 46 ticks behind it, so it goes on repeating at once without a new delay.
    EXPECT_EQ(repeatsOver(10), 10);
    ASSERT_TRUE(f.keys->KeyUp(QStringLiteral("A"), dev2));
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, U}}}));
}

TEST(PnKeys, KeysAreReleasedWhenTheirDeviceGoesAndAtTheEnd)
{
    Fixture f;
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[SHIFT] + X"), QStringLiteral("dev1")));
    f.log->take();
    // dev2 holds nothing, so its release must leave dev1's keys alone.
    f.keys->ReleaseOwner(QStringLiteral("dev2"));
    EXPECT_TRUE(f.log->take().empty());
    EXPECT_TRUE(f.keys->state().held);
    f.keys->ReleaseOwner(QStringLiteral("dev1"));
    EXPECT_EQ(f.log->take(), (Calls{{{0x10, U}, {0x58, U}}}));
    EXPECT_FALSE(f.keys->state().held);
    f.keys->RepeatTimerTick();
    EXPECT_TRUE(f.log->take().empty());

    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[ALT] + TAB")));
    f.log->take();
    // Destroying the object releases what is still held, through the sink, before that is gone.
    f.keys.reset();
    EXPECT_EQ(f.log->take(), (Calls{{{0x12, U}, {0x09, U}}}));

    // At the end of key output, and nothing after it.
    Fixture g;
    ASSERT_TRUE(g.keys->KeyDown(QStringLiteral("B"), QStringLiteral("dev1")));
    g.log->take();
    // Shutdown releases the held key and then drops the sink. Later presses still return true but
    // reach no output.
    g.keys->Shutdown(std::chrono::milliseconds(100));
    EXPECT_EQ(g.log->take(), (Calls{{{0x42, U}}}));
    EXPECT_FALSE(g.keys->hasSink());
    EXPECT_TRUE(g.keys->KeyPress(QStringLiteral("C")));
    EXPECT_TRUE(g.log->take().empty());
}

TEST(PnKeys, ReleasingAllButOneOwnerKeepsOnlyWhatThatOwnerHolds)
{
    Fixture f;
    const QString map = QStringLiteral("controller map");
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[SHIFT] + A"), QStringLiteral("dev1")));
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("B"), QStringLiteral("dev2")));
    ASSERT_TRUE(f.keys->KeyDown(QStringLiteral("[SHIFT] + C"), map));
    f.log->take();
    // Shift stays down for the map's hold.
    f.keys->ReleaseAllBut(map);
    // Shift was held by dev1 and the map, so it gets no Up yet; it goes up together with C when
    // the map's hold ends.
    EXPECT_EQ(f.log->take(), (Calls{{{0x41, U}, {0x42, U}}}));
    EXPECT_TRUE(f.keys->state().held);
    f.keys->ReleaseOwner(map);
    EXPECT_EQ(f.log->take(), (Calls{{{0x10, U}, {0x43, U}}}));
}

TEST(PnKeys, OutputFailuresAreLoggedAndStateStillClears)
{
    Fixture f;
    // Set again before each call below, so that each of the three kinds of output meets a failure
    // of its own.
    f.log->failNext = true;
    EXPECT_FALSE(f.keys->KeyPress(QStringLiteral("[CTRL] + A")));
    EXPECT_EQ(f.lines.back(), std::make_pair(1, QStringLiteral("Error setting Key")));
    f.keys->Clear();

    f.log->failNext = true;
    // Unlike KeyPress, KeyDown reports success when the output fails; the failure shows only in
    // the log.
    EXPECT_TRUE(f.keys->KeyDown(QStringLiteral("B")));
    EXPECT_EQ(f.lines.back(), std::make_pair(1, QStringLiteral("Error setting Key")));
    f.log->failNext = true;
    EXPECT_TRUE(f.keys->KeyUp(QStringLiteral("B")));
    EXPECT_EQ(f.lines.back(), std::make_pair(1, QStringLiteral("Error setting Key UP")));
    // The hold ends although its release could not be sent, so no later tick repeats the key.
    EXPECT_FALSE(f.keys->state().held);
    EXPECT_EQ(f.keys->ToText(), QString());
}

TEST(PnKeys, RepeatTimerRunsOnTheEventLoop)
{
    // Built without the fixture, which stops the repeat timer that this test needs running.
    auto log = std::make_shared<TRecordingKeySink::Log>();
    TPnKeys keys;
    keys.setSink(std::make_unique<TRecordingKeySink>(log));
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("A")));
    QElapsedTimer clock;
    clock.start();
    // Goes on past the repeat delay so that at least one repeat has been sent; the five seconds
    // keep a timer that does not fire from hanging the test.
    while (keys.state().repeatCount <= TPnKeys::kRepeatDelay + 1 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("A")));
    const Calls calls = log->take();
    // The press, at least one repeat and the release; the entry after the press must be the first
    // repeat.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::vector<KeyRecord>{{0x41, R}}));
}

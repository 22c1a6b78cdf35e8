// The guard every port of the server keeps, on a clock the test turns.
#include "common/DoorGuard.h"
#include "common/LogFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace std::chrono_literals;
using pn::DoorClock;

namespace {

struct TestClock {
    DoorClock::time_point now = DoorClock::time_point{} + 1000h;
    pn::DoorClockSource source()
    {
        return [this] { return now; };
    }
};

TEST(DoorGuard, KeyChecksAreCountedPerFullAddressAndAKeyWaitsForItsTurn)
{
    TestClock clock;
    pn::TPnDoorGuard guard({}, clock.source());
    const QString guesser = QStringLiteral("fd00:1:2:3::66"), phone = QStringLiteral("fd00:1:2:3::2");
    DoorClock::time_point turn;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(guard.takeKeyCheck(guesser, turn)) << i;
        EXPECT_EQ(guard.keyChecked(guesser, false), i == 0) << "one line per burst";
    }
    // Its checks spent, the guesser's next key waits for its turn...
    EXPECT_FALSE(guard.takeKeyCheck(guesser, turn));
    EXPECT_GT(turn, clock.now);
    EXPECT_LE(turn, clock.now + 2001ms);
    // ...while its neighbour on the same network has its own.
    EXPECT_TRUE(guard.takeKeyCheck(phone, turn));
    EXPECT_FALSE(guard.keyChecked(phone, true));

    clock.now += 2s;
    ASSERT_TRUE(guard.takeKeyCheck(guesser, turn)) << "its turn came";
    // A right key gives its check back.
    EXPECT_FALSE(guard.keyChecked(guesser, true));
    EXPECT_TRUE(guard.takeKeyCheck(guesser, turn));
    EXPECT_FALSE(guard.keyChecked(guesser, false)) << "still the same burst";
    clock.now += 10s;
    ASSERT_TRUE(guard.takeKeyCheck(guesser, turn));
    EXPECT_TRUE(guard.keyChecked(guesser, false)) << "a new burst after a quiet while";
}

TEST(DoorGuard, OnlyAConnectionPastItsFirstSecondsMakesRoom)
{
    TestClock clock;
    pn::TPnDoorLimits limits;
    limits.waitingConnections = 4;
    limits.waitingPerAddress = 2;
    limits.firstSecondsMs = 5000;
    pn::TPnDoorGuard guard(limits, clock.source());
    const QString a = QStringLiteral("10.0.0.9"), b = QStringLiteral("10.0.0.1"), c = QStringLiteral("10.0.0.5"),
                  d = QStringLiteral("10.0.0.6");
    std::uint64_t id = 0;
    const auto arrive = [&](const QString &address) { return guard.arrive(++id, address); };

    EXPECT_TRUE(arrive(a).admitted); // 1
    EXPECT_TRUE(arrive(a).admitted); // 2
    auto room = arrive(a);           // 3: its address holds its most, all young
    EXPECT_FALSE(room.admitted);
    EXPECT_EQ(room.giveWay, 0u);

    clock.now += 6s;
    room = arrive(a); // 4: its own oldest gives way now
    EXPECT_TRUE(room.admitted);
    EXPECT_EQ(room.giveWay, 1u);
    EXPECT_TRUE(arrive(b).admitted); // 5
    EXPECT_TRUE(arrive(b).admitted); // 6; full: a 2 and 4, b 5 and 6
    // Addresses holding as many: the older connection gives way (a's 2),
    // not the one of the lower address.
    room = arrive(c); // 7
    EXPECT_TRUE(room.admitted);
    EXPECT_EQ(room.giveWay, 2u);
    // Every one waiting is in its first seconds now: no room.
    EXPECT_FALSE(arrive(d).admitted); // 8
    guard.leave(5);
    room = arrive(d); // 9
    EXPECT_TRUE(room.admitted);
    EXPECT_EQ(room.giveWay, 0u);
    EXPECT_EQ(guard.waiting(), 4);

    // All past their first seconds, holding one each: the oldest gives way.
    clock.now += 6s;
    room = arrive(c); // 10
    EXPECT_TRUE(room.admitted);
    EXPECT_EQ(room.giveWay, 4u);
    // The address holding the most gives way first, never with its
    // connection in its first seconds.
    room = arrive(d); // 11
    EXPECT_TRUE(room.admitted);
    EXPECT_EQ(room.giveWay, 7u);
}

// A line of bytes at a time, counting the notes and what passes.
struct Flood {
    pn::TPnLogLimiter &limiter;
    QStringList notes;
    int passed = 0;
    bool line(const QString &address, qsizetype bytes, TPnLogShare share = TPnLogShare::General)
    {
        QString note;
        const bool pass = limiter.admit(address, bytes, share, note);
        if (!note.isEmpty())
            notes << note;
        passed += pass;
        return pass;
    }
};

TEST(LogLimiter, AnAddressPastItsLimitForAMinuteGetsTwoLinesAboutIt)
{
    TestClock clock;
    pn::TPnLogLimiter limiter({}, clock.source());
    Flood flood{limiter, {}, 0};
    const QString peer = QStringLiteral("127.0.0.1");
    // Its budget spent at once...
    while (flood.line(peer, 100))
        ;
    ASSERT_EQ(flood.notes, QStringList{QStringLiteral("Lines caused by 127.0.0.1 are left out for now (log limit)")});
    // ...and ten lines a second for a minute after: the budget refills a
    // line's worth every second or so, which brings no new notes.
    int leftOut = 1;
    for (int i = 0; i < 600; ++i) {
        clock.now += 100ms;
        leftOut += !flood.line(peer, 100);
    }
    EXPECT_EQ(flood.notes.size(), 1) << flood.notes.join(u'\n').toStdString();
    EXPECT_EQ(leftOut, 601);
    // Quiet a while: its next line comes back with one count.
    clock.now += 30min;
    EXPECT_TRUE(flood.line(peer, 100));
    ASSERT_EQ(flood.notes.size(), 2);
    EXPECT_EQ(flood.notes[1], QStringLiteral("601 lines caused by 127.0.0.1 were left out (log limit)"));
}

// Flooders spend what all addresses share; every address keeps its own
// share for the lines about its comings and goings, through the writer.
TEST(LogLimiter, DoorLinesKeepAShareOtherAddressesCannotSpend)
{
    TestClock clock;
    pn::TPnLogLimiter limiter({}, clock.source());
    pntest::TempDir dir;
    TPnLogFile log;
    log.setFileName(dir.file(QStringLiteral("log.txt")));
    log.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(12, 0)); });
    const auto asPeer = [&](const QString &address, const std::function<void()> &write) {
        pn::TPnAddressLogGate gate(limiter, address);
        TPnLogGateScope scope(&gate);
        write();
    };
    const QString line = QString(100, u'x');
    // Six flooders do not spend what all share.
    for (int f = 1; f <= 6; ++f)
        asPeer(QStringLiteral("10.0.0.%1").arg(f), [&] {
            for (int i = 0; i < 2000; ++i)
                log.Info(line);
        });
    asPeer(QStringLiteral("10.0.0.7"), [&] { log.Info(QStringLiteral("[UI] tablet: a line of the seventh")); });
    // Ten do; then only door lines of others get in, each on its own share.
    for (int f = 8; f <= 10; ++f)
        asPeer(QStringLiteral("10.0.0.%1").arg(f), [&] {
            for (int i = 0; i < 2000; ++i)
                log.Info(line);
        });
    asPeer(QStringLiteral("10.0.0.11"), [&] {
        log.Info(QStringLiteral("[UI] tablet: an ordinary line of the eleventh"));
        TPnLogDoorScope door;
        log.Info(QStringLiteral("Login: wrong key from 10.0.0.11"));
    });
    const QString text = QString::fromUtf8(dir.read(QStringLiteral("log.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("a line of the seventh")));
    EXPECT_FALSE(text.contains(QStringLiteral("an ordinary line of the eleventh")));
    EXPECT_TRUE(text.contains(QStringLiteral(": Lines caused by 10.0.0.11 are left out for now (log limit)\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(": Login: wrong key from 10.0.0.11\r\n")));
    for (int f : {1, 2, 3, 4, 5, 6, 8, 9, 10})
        EXPECT_EQ(text.count(QStringLiteral("Lines caused by 10.0.0.%1 are").arg(f)), 1) << f;
    EXPECT_LT(text.size(), 1200 * 1024);
}

} // namespace

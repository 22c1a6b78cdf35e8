/*
 * Runs a hardware-sensor listener against a made-up hwmon tree in a temporary folder and checks
 * what it publishes, which names it writes to pn_variables.dat and what it logs. The messenger
 * callback stores each published value under its name and counts the publications. A test starts
 * the listener, waits until the count, a value or a log line shows that enough polls have run, and
 * then compares. Changing a file of the tree while the listener runs plays the part of a changing
 * sensor.
 */
#include "server/listeners/PnListenerOpenHwObj.h"
#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/HwmonFixture.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

class OpenHwListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PnLog() is shared by the whole process, so TearDown takes this name away again while the
        // temporary folder still exists.
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n,
                                           const QString &v) {
            // The counter goes up for repeated names too, while the map keeps the last value of
            // each. Setting sets to 0 therefore starts a new wait without forgetting the values.
            if (t == EVENT_SET_VARIABLE) {
                values[n] = v;
                ++sets;
            }
        };
    }
    void TearDown() override { PnLog().setFileName(QString()); }

    pntest::TempDir sys, logDir, vars;
    TPnListenerMessenger messenger;
    std::map<QString, QString> values;
    int sets = 0;
};

TEST_F(OpenHwListenerTest, PublishesSensorsAndWritesNamesOncePerStart)
{
    pntest::writeHwmonFixture(sys);
    TPnListenerOpenHW ohw(&messenger, sys.path());
    ohw.Start();
    ASSERT_TRUE(pntest::waitUntil([&] { return sets >= 16; })); // two polls of eight values
    // The whole map is compared, so an extra name fails the test just as a missing one does.
    const std::map<QString, QString> expected = {
        {QStringLiteral("ohm.CPU"), QStringLiteral("coretemp")},
        {QStringLiteral("ohm.HDD"), QStringLiteral("Fast Disk 1TB")},
        {QStringLiteral("ohm.SuperIO"), QStringLiteral("nct6775")},
        {QStringLiteral("ohm.Temperature.Package id 0"), QStringLiteral("45.50")},
        {QStringLiteral("ohm.Temperature.Core 0"), QStringLiteral("51.25")}, // the later chip wins
        {QStringLiteral("ohm.Temperature.temp1"), QStringLiteral("38.85")},
        {QStringLiteral("ohm.Voltage.in0"), QStringLiteral("1.23")},
        {QStringLiteral("ohm.Fan.fan2"), QStringLiteral("1500.00")},
        {QStringLiteral("ohm.Control.pwm1"), QStringLiteral("50.20")},
    };
    EXPECT_EQ(values, expected);
    ohw.Stop();
    EXPECT_FALSE(ohw.Running());
    // The map above is sorted and says nothing about order; this text fixes it. Core 0 stands here
    // once although two chips report it.
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")).toStdString(),
              std::string("ohm.CPU\r\nohm.HDD\r\nohm.SuperIO\r\nohm.Temperature.Package id 0\r\n"
                         "ohm.Temperature.Core 0\r\nohm.Temperature.temp1\r\nohm.Fan.fan2\r\n"
                         "ohm.Voltage.in0\r\nohm.Control.pwm1\r\n"));
    EXPECT_TRUE(logDir.read(QStringLiteral("log.txt")).contains("#209 ERROR"));

    // A negative reading keeps its sign and two decimals.
    sys.write(QStringLiteral("class/hwmon/hwmon1/temp2_input"), "-400\n");
    sets = 0;
    ohw.Start();
    ASSERT_TRUE(pntest::waitUntil([&] { return sets >= 8; }));
    // Raw values are thousandths, so -400 gives -0.40. The whole part is zero and carries no sign
    // in integer arithmetic, which makes this the range where a minus could get lost.
    EXPECT_EQ(values[QStringLiteral("ohm.Temperature.Core 0")], QStringLiteral("-0.40"));
    ohw.Stop();
    // The second Start adds the names to the end of the file, so the first run's block is still
    // there.
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")).count("ohm.CPU\r\n"), 2);
}

TEST_F(OpenHwListenerTest, NoHwmonLogsAndStaysRunning)
{
    TPnListenerOpenHW ohw(&messenger, sys.path());
    ohw.Start();
    EXPECT_TRUE(pntest::waitUntil(
        [&] { return logDir.read(QStringLiteral("log.txt")).contains("#204 Could not connect. Error code = 2"); }));
    EXPECT_TRUE(ohw.Running());
    EXPECT_TRUE(values.empty());
    ohw.Stop();
    ohw.Stop(); // a second stop only logs
}

TEST_F(OpenHwListenerTest, StoppedWhileAHandOverIsQueued)
{
    pntest::writeHwmonFixture(sys);
    for (int i = 0; i < 5; ++i) {
        TPnListenerOpenHW ohw(&messenger, sys.path());
        ohw.Start();
        // Sleeps of 0 to 80 ms make Stop fall at different points of a poll. This thread handles
        // no events meanwhile, so a hand-over stays queued until processEvents, after Stop.
        QThread::msleep(20 * i);
        ohw.Stop();
        QCoreApplication::processEvents();
    }
    SUCCEED();
}

TEST_F(OpenHwListenerTest, AnUnreadableChannelIsLoggedWhenItFailsAndWhenItReadsAgain)
{
    pntest::writeHwmonFixture(sys); // hwmon10/temp3_input can't be read
    TPnListenerOpenHW ohw(&messenger, sys.path());
    const auto log = [&] { return QString::fromUtf8(logDir.read(QStringLiteral("log.txt"))); };
    // The count restarts at each call: pollsAfter(4) waits for 36 further publications.
    const auto pollsAfter = [&](int polls) {
        sets = 0;
        return pntest::waitUntil([&] { return sets >= polls * 9; }, 10000); // nine values a poll
    };
    ohw.Start();
    ASSERT_TRUE(pollsAfter(4));
    // The channel fails in each of these polls, but only the change from readable to failing is
    // logged.
    EXPECT_EQ(log().count(QStringLiteral("#209 ERROR: class/hwmon/hwmon10/temp3_input")), 1) << log().toStdString();

    sys.write(QStringLiteral("class/hwmon/hwmon10/temp3_input"), "30000\n");
    ASSERT_TRUE(pntest::waitUntil([&] { return values.count(QStringLiteral("ohm.Temperature.temp3")) > 0; }));
    ASSERT_TRUE(pollsAfter(3));
    EXPECT_EQ(log().count(QStringLiteral("#209 reads again: class/hwmon/hwmon10/temp3_input")), 1);

    sys.write(QStringLiteral("class/hwmon/hwmon10/temp3_input"), "gone\n");
    ASSERT_TRUE(pollsAfter(3));
    // This shorter pattern matches an error of any channel: the first failure and the one after
    // "gone", which is no number.
    EXPECT_EQ(log().count(QStringLiteral("#209 ERROR: ")), 2) << log().toStdString();
    ohw.Stop();
}

TEST_F(OpenHwListenerTest, AChannelThatNeverAnswersHoldsUpNeitherTheOthersNorStop)
{
    pntest::writeHwmonFixture(sys);
    // A FIFO nobody writes to: a read of it never returns by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sys.file(QStringLiteral("class/hwmon/hwmon0/temp5_input"))).constData(), 0600), 0);
    TPnListenerOpenHW ohw(&messenger, sys.path());
    ohw.Start();
    // The fan belongs to hwmon10 and the FIFO to hwmon0, so this value shows that one chip's
    // blocked read doesn't keep another's from being published.
    ASSERT_TRUE(pntest::waitUntil([&] { return values.count(QStringLiteral("ohm.Fan.fan2")) > 0; }, 10000));
    // The other channels keep being read.
    for (const char *rpm : {"1600", "1700"}) {
        sys.write(QStringLiteral("class/hwmon/hwmon10/fan2_input"), QByteArray(rpm) + '\n');
        EXPECT_TRUE(pntest::waitUntil(
            [&] { return values[QStringLiteral("ohm.Fan.fan2")] == QString::fromLatin1(rpm) + QStringLiteral(".00"); }, 10000));
    }
    ohw.Stop(); // returns, though the FIFO's read would wait for ever
    EXPECT_FALSE(ohw.Running());
    const QString log = QString::fromUtf8(logDir.read(QStringLiteral("log.txt")));
    EXPECT_EQ(log.count(QStringLiteral("#209 ERROR: class/hwmon/hwmon0/temp5_input (no answer within")), 1) << log.toStdString();
}

} // namespace

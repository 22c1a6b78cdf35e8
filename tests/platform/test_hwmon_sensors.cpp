/*
 * Runs the hwmon reader against a sysfs tree written into a temporary folder, so no result depends
 * on the machine's own chips. One test checks which hardware and sensor entries come out of that
 * tree, another the failure given when the class folder is missing. The last two put a FIFO where
 * a channel file would be: a read there gets no data until a writer supplies some, which lets the
 * time limit, the rest and the wake descriptor be checked apart from each other.
 */
#include "platform/hwmon/HwmonSensors.h"
#include "support/HwmonFixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

using pn::platform::HwmonSensors;

TEST(HwmonSensors, ChipsAndChannelsMapToHardwareAndSensors)
{
    pntest::TempDir root;
    pntest::writeHwmonFixture(root);
    HwmonSensors sensors(root.path());
    ASSERT_TRUE(sensors.available(nullptr));

    QStringList hardware;
    for (const auto &h : sensors.hardware())
        hardware.append(h.type + u'=' + h.name);
    // Joining fixes the order as well as the content, and the two coretemp entries show that chips
    // of the same name are kept apart, not merged.
    EXPECT_EQ(hardware.join(u'|').toStdString(), "CPU=coretemp|CPU=coretemp|HDD=Fast Disk 1TB|SuperIO=nct6775");

    QStringList unreadable;
    QStringList readings;
    for (const auto &s : sensors.sensors(&unreadable))
        readings.append(s.type + u'.' + s.name + u'=' + QString::number(s.value, 'f', 2));
    EXPECT_EQ(readings.join(u'|').toStdString(), "Temperature.Package id 0=45.50|Temperature.Core 0=-3.00|"
                                                 "Temperature.Core 0=51.25|Temperature.temp1=38.85|"
                                                 "Fan.fan2=1500.00|Voltage.in0=1.23|Control.pwm1=50.20");
    EXPECT_EQ(unreadable, QStringList{QStringLiteral("class/hwmon/hwmon10/temp3_input")});
}

TEST(HwmonSensors, MissingClassFolderIsReported)
{
    pntest::TempDir root;
    HwmonSensors::Failure failure;
    EXPECT_FALSE(HwmonSensors(root.path()).available(&failure));
    EXPECT_EQ(failure.code, 2);
}

// A channel whose driver never answers (a FIFO with no writer stands in for
// it): the read is given up, the channel rests, and a wake cuts a read short.
TEST(HwmonSensors, AChannelThatNeverAnswersIsGivenUpAndRests)
{
    pntest::TempDir root;
    pntest::writeHwmonFixture(root);
    const QByteArray fifo = QFile::encodeName(root.file(QStringLiteral("class/hwmon/hwmon0/temp5_input")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    HwmonSensors sensors(root.path());
    // The first limit is the wait for an answer in milliseconds. The second is the rest, long
    // enough here that the channel stays skipped until the limits are changed below.
    sensors.setLimits(100, 600000);
    const auto readAll = [&](QStringList *unreadable) {
        QStringList readings;
        for (const auto &s : sensors.sensors(unreadable))
            readings.append(s.name + u'=' + QString::number(s.value, 'f', 2));
        return readings;
    };

    QStringList unreadable;
    const QStringList first = readAll(&unreadable);
    EXPECT_EQ(first.size(), 7); // every other channel
    EXPECT_TRUE(unreadable.contains(QStringLiteral("class/hwmon/hwmon0/temp5_input (no answer within 100 ms)")))
        << unreadable.join(u'|').toStdString();

    // Resting, it isn't read even once it could answer.
    const int keep = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK); // lets the writer open
    const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // A read would turn 40000 thousandths into temp5=40.00. The bytes stay in the pipe while these
    // descriptors are open, ready for the last read.
    ASSERT_EQ(::write(writer, "40000\n", 6), 6);
    EXPECT_FALSE(readAll(&unreadable).contains(QStringLiteral("temp5=40.00")));
    EXPECT_TRUE(unreadable.contains(QStringLiteral("class/hwmon/hwmon0/temp5_input (no answer within 100 ms)")));
    sensors.setLimits(100, 0);
    EXPECT_TRUE(readAll(&unreadable).contains(QStringLiteral("temp5=40.00")));
    // The same list went into the earlier calls, so equality here also shows that a call replaces
    // its contents instead of adding to them.
    EXPECT_EQ(unreadable, QStringList{QStringLiteral("class/hwmon/hwmon10/temp3_input")});
    ::close(writer);
    ::close(keep);
}

TEST(HwmonSensors, AWakeCutsAWaitingReadShort)
{
    pntest::TempDir root;
    pntest::writeHwmonFixture(root);
    const QByteArray fifo = QFile::encodeName(root.file(QStringLiteral("class/hwmon/hwmon0/temp5_input")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    HwmonSensors sensors(root.path(), wake);
    sensors.setLimits(600000, 600000); // only the wake can end the read
    auto done = std::async(std::launch::async, [&] { return sensors.sensors(); });
    // Its waits are at the FIFO or past it; either way the wake ends the poll.
    const uint64_t one = 1;
    // The eventfd starts at 0 and turns readable with this write. It stays so until it is read, so
    // a wake that comes before the poll isn't lost.
    ASSERT_EQ(::write(wake, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    done.get();
    ::close(wake);
}

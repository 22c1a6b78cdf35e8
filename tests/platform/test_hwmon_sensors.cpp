#include "platform/hwmon/HwmonSensors.h"
#include "support/HwmonFixture.h"

#include <gtest/gtest.h>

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

#pragma once
// A small hwmon tree in sysfs layout: two CPU chips of one driver (the
// later one wins shared names), a negative and a fractional reading, a
// disk with a model name and a channel that can't be read.
#include "support/TempDir.h"

#include <QDir>

namespace pntest {

inline void writeHwmonFixture(const TempDir &root)
{
    for (const char *chip : {"hwmon0", "hwmon1", "hwmon2/device", "hwmon10"})
        QDir(root.path()).mkpath(QStringLiteral("class/hwmon/") + QString::fromLatin1(chip));
    const auto w = [&](const char *path, const char *text) {
        root.write(QStringLiteral("class/hwmon/") + QString::fromLatin1(path), QByteArray(text) + '\n');
    };
    w("hwmon0/name", "coretemp");
    w("hwmon0/temp1_input", "45500");
    w("hwmon0/temp1_label", "Package id 0");
    w("hwmon0/temp2_input", "-3000");
    w("hwmon0/temp2_label", "Core 0");
    w("hwmon1/name", "coretemp");
    w("hwmon1/temp2_input", "51250");
    w("hwmon1/temp2_label", "Core 0");
    w("hwmon2/name", "nvme");
    w("hwmon2/device/model", "  Fast Disk 1TB  ");
    w("hwmon2/temp1_input", "38850");
    w("hwmon10/name", "nct6775");
    w("hwmon10/in0_input", "1234");
    w("hwmon10/fan2_input", "1500");
    w("hwmon10/pwm1", "128");
    w("hwmon10/temp3_input", "not a number");
    w("hwmon10/temp3_max", "90000"); // not a reading
}

} // namespace pntest

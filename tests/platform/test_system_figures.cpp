/*
 * Feeds written meminfo and stat files to the reader in place of the real proc folder, and checks
 * the computer name by its form alone, since its value depends on the machine. The CPU test keeps
 * one object throughout because a share is taken against the counts that object saw last, so the
 * order of the writes matters there.
 */
#include "platform/sysinfo/SystemFigures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using pn::platform::SystemFigures;

TEST(SystemFigures, MemoryPrefersAvailableOverFree)
{
    pntest::TempDir proc;
    proc.write(QStringLiteral("meminfo"),
               "MemTotal:        8388608 kB\nMemFree:          524288 kB\nMemAvailable:    3145728 kB\n");
    auto m = SystemFigures(proc.path()).memory();
    ASSERT_TRUE(m.ok()) << m.error().toStdString();
    EXPECT_EQ(m->totalKiB, 8388608u);
    EXPECT_EQ(m->freeKiB, 3145728u);

    // Without a MemAvailable line the free figure falls back to MemFree, here 40.
    proc.write(QStringLiteral("meminfo"), "MemTotal: 100 kB\nMemFree: 40 kB\n");
    EXPECT_EQ(SystemFigures(proc.path()).memory()->freeKiB, 40u);

    proc.write(QStringLiteral("meminfo"), "garbage\n");
    EXPECT_FALSE(SystemFigures(proc.path()).memory().ok());
    EXPECT_FALSE(SystemFigures(proc.file(QStringLiteral("none"))).memory().ok());
}

TEST(SystemFigures, CpuShareBetweenTwoReadings)
{
    pntest::TempDir proc;
    SystemFigures figures(proc.path());
    // user nice system idle iowait irq softirq steal
    proc.write(QStringLiteral("stat"), "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n");
    // Iowait counts as idle: were it busy, the result would be 30.
    EXPECT_EQ(figures.cpuPercent().value(), 20); // since boot: 200 busy of 1000
    proc.write(QStringLiteral("stat"), "cpu  175 0 100 725 100 0 0 0 0 0\n");
    // User time grew by 75 (100 to 175) and idle by 25 (700 to 725), so 75 of the 100 new ticks
    // were busy.
    EXPECT_EQ(figures.cpuPercent().value(), 75);
    proc.write(QStringLiteral("stat"), "cpu  175 0 100 725 100 0 0 0 0 0\n");
    EXPECT_EQ(figures.cpuPercent().value(), 0); // no time passed

    proc.write(QStringLiteral("stat"), "intr 1 2 3\n");
    EXPECT_FALSE(figures.cpuPercent().ok());
    proc.write(QStringLiteral("stat"), "cpu  1 x 3 4\n");
    EXPECT_FALSE(figures.cpuPercent().ok());
}

TEST(SystemFigures, ComputerNameIsShortUpperCase)
{
    const QString name = SystemFigures::computerName();
    EXPECT_LE(name.size(), 15);
    EXPECT_FALSE(name.contains(u'.'));
    EXPECT_EQ(name, name.toUpper());
}

/*
 * Checks that a target reaches the desktop opener as one unchanged argument, with a small script
 * as the opener that leaves what it got in a file the test polls for. It also checks that the
 * opener in use can be replaced, and that a missing one makes open fail.
 */
#include "platform/shell/ShellOpen.h"
#include "support/TempDir.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace pn::platform;

TEST(ShellOpen, TargetReachesTheOpenerAsOneArgumentWithoutAShell)
{
    pntest::TempDir dir;
    const QString opener = dir.file(QStringLiteral("opener.sh"));
    const QString out = dir.file(QStringLiteral("args.txt"));
    // The script writes under a .tmp name and renames it, so the waiting loop can't see a
    // half-written file.
    dir.write(QStringLiteral("opener.sh"),
              QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    XdgShellOpen shell(opener);
    // A shell reading this would split it at the semicolon and create the pwned file.
    const QString target = QStringLiteral("https://example.invalid/a b;touch ") + dir.file(QStringLiteral("pwned")) + QStringLiteral(" $(id)");
    ASSERT_TRUE(shell.open(target));
    for (int i = 0; i < 200 && !QFile::exists(out); ++i)
        QThread::msleep(10);
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("args.txt"))), QStringLiteral("1|") + target + u'|');
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("pwned"))));
}

TEST(ShellOpen, OverrideAndMissingOpener)
{
    RecordingShellOpen rec;
    setShellOpen(&rec);
    EXPECT_TRUE(shellOpen().open(QStringLiteral("/tmp/x")));
    // rec is a local, so the override is taken off before it goes out of scope.
    setShellOpen(nullptr);
    EXPECT_EQ(rec.opened, QStringList{QStringLiteral("/tmp/x")});

    XdgShellOpen missing(QStringLiteral("/nonexistent/opener"));
    EXPECT_FALSE(missing.open(QStringLiteral("x")));
}

// The built PnDesigner, run as its own process: stopped from outside
// (session end, Ctrl+C) it ends in order and keeps its settings.
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DesignerProgram, TerminationSignalsEndItInOrderAndItsSettingsAreSaved)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        pntest::TempDir dir;
        QProcess designer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        designer.setProcessEnvironment(env);
        designer.start(QStringLiteral(PN_DESIGNER_PROGRAM), {});
        ASSERT_TRUE(designer.waitForStarted(10000));

        // The log names the data folder once the window is up.
        const QString dataFolder = dir.file(QStringLiteral("data/Panelon"));
        const QString log = QDir(dataFolder).filePath(QStringLiteral("editor_log.txt"));
        ASSERT_TRUE(pntest::waitUntil([&] { return QFileInfo(log).size() > 0; }, 20000));
        pntest::waitUntil([] { return false; }, 500);
        ASSERT_FALSE(QFileInfo::exists(QDir(dataFolder).filePath(QStringLiteral("editor.cfg"))));

        ::kill(pid_t(designer.processId()), signal);
        ASSERT_TRUE(designer.waitForFinished(20000));
        EXPECT_EQ(designer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(designer.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder).filePath(QStringLiteral("editor.cfg"))));
        // The version it logs is the one its Settings dialog and the server show.
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(logFile.readAll().contains(": PnDesigner 1.1.5 started"));
    }
}

} // namespace

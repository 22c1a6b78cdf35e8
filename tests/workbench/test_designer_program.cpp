// The built PnDesigner, run as its own process: stopped from outside
// (session end, Ctrl+C) it ends in order and keeps its settings, also when
// the signal comes while it starts.
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kStartMs = 60000; // the sanitizer build on a loaded machine

class Designer {
public:
    explicit Designer(bool holdSignals = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        if (holdSignals)
            pntest::holdTerminationSignalsUntilTheProgramRuns(process);
        process.start(QStringLiteral(PN_DESIGNER_PROGRAM), {});
    }
    ~Designer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QString dataFile(const QString &name) const { return QDir(dir.file(QStringLiteral("data/Panelon"))).filePath(name); }

    // Signals it and checks that it ended by itself, in order.
    void stop(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(kStartMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("editor.cfg"))));
    }

    pntest::TempDir dir;
    QProcess process;
};

TEST(DesignerProgram, TerminationSignalsEndItInOrderAndItsSettingsAreSaved)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Designer designer;
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        // It says in its log that it started; editor.cfg is written only
        // when it ends.
        const QString log = designer.dataFile(QStringLiteral("editor_log.txt"));
        ASSERT_TRUE(pntest::waitUntil([&] { return QFileInfo(log).size() > 0; }, kStartMs));
        ASSERT_FALSE(QFileInfo::exists(designer.dataFile(QStringLiteral("editor.cfg"))));
        designer.stop(signal);
        // The version it logs is the one its Settings dialog and the server show.
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(logFile.readAll().contains(": PnDesigner 1.1.5 started"));
    }
}

TEST(DesignerProgram, ASignalAtAnyMomentOfStartUpEndsItInOrder)
{
    // The delay is the point: the signal lands wherever start-up happens to
    // be. Whatever that is, the program ends by itself, in order.
    for (int delayMs : {50, 200, 1000}) {
        SCOPED_TRACE(delayMs);
        Designer designer(true);
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        QThread::msleep(delayMs);
        designer.stop(SIGTERM);
    }
}

} // namespace

#pragma once
// Running a program this project builds as its own process, the way a user
// or a session starts it, and stopping it as they do.
#include "support/SpawnedProcess.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <csignal>
#include <utility>

namespace pntest {

// The stop signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) stay blocked in the
// started program until its own code unblocks them. A signal sent before the program's first instruction runs
// (the loader, the sanitizer runtime) then waits for the program instead of
// killing a process that could not handle it yet; from main on, what the
// program does with it is what the test sees.
inline void holdTerminationSignalsUntilTheProgramRuns(QProcess &process)
{
    process.setChildProcessModifier([] {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
    });
}

// A private X server for one test, on a display number of its own, so the
// test may stop and start it without touching anyone else's.
class PrivateXvfb {
public:
    // screen: the size and depth of its one screen, as Xvfb's -screen takes it.
    explicit PrivateXvfb(QString screen = QStringLiteral("640x480x24")) : m_screen(std::move(screen)) {}
    ~PrivateXvfb() { stop(); }

    // Starts Xvfb on a given display (":N"), or on a free one when empty.
    // A free one is picked at random from a wide range rather than the
    // lowest, so a number given up for a restart is not taken meanwhile by
    // another test's server. False when it could not start (see error()).
    // more: further arguments for Xvfb.
    bool start(const QString &display = QString(), const QStringList &more = {})
    {
        if (!display.isEmpty())
            return startOn(display, more);
        for (int attempt = 0; attempt < 20; ++attempt)
            if (startOn(u':' + QString::number(QRandomGenerator::global()->bounded(200, 30000)), more))
                return true;
        return false;
    }

    // An X server resets when its last client leaves unless told not to,
    // as every test's is; a display manager's does. On for the next start.
    void resetWhenTheLastClientLeaves(bool on) { m_noReset = !on; }

    // Ends it as a display server ends, and waits until it has.
    void stop() { m_process.terminate(10000); }

    // Stops and resumes it as a hung display server (SIGSTOP, SIGCONT);
    // nothing once it has ended.
    void pause() { m_process.signal(SIGSTOP); }
    void resume() { m_process.signal(SIGCONT); }

    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    bool startOn(const QString &display, const QStringList &more)
    {
        stop();
        QStringList args{display, QStringLiteral("-screen"), QStringLiteral("0"), m_screen,
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"), QStringLiteral("1")};
        if (m_noReset)
            args << QStringLiteral("-noreset");
        if (!m_process.start(QStringLiteral("Xvfb"), args + more, {}, {}, true)) {
            m_error = QStringLiteral("Xvfb did not start");
            return false;
        }
        // It writes its display number once it takes connections; it ends
        // at once when the number is taken.
        QByteArray line;
        if (!m_process.readLine(line, 30000)) {
            m_error = QStringLiteral("Xvfb did not start on ") + display;
            stop();
            return false;
        }
        m_display = u':' + QString::fromLatin1(line.trimmed());
        return true;
    }

    QString m_screen;
    bool m_noReset = true;
    SpawnedProcess m_process;
    QString m_display;
    QString m_error;
};

} // namespace pntest

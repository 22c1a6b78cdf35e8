#pragma once
// Running a program this project builds as its own process, the way a user
// or a session starts it, and stopping it as they do.
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <QList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pntest {

// SIGINT and SIGTERM stay blocked in the started program until its own code
// unblocks them. A signal sent before the program's first instruction runs
// (the loader, the sanitizer runtime) then waits for the program instead of
// killing a process that could not handle it yet; from main on, what the
// program does with it is what the test sees.
inline void holdTerminationSignalsUntilTheProgramRuns(QProcess &process)
{
    process.setChildProcessModifier([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
    });
}

// A private X server for one test, on a display number of its own, so the
// test may stop and start it without touching anyone else's. Started with
// posix_spawn rather than QProcess: QProcess starts children the vfork way,
// which ThreadSanitizer can't follow, and its reports in the test process
// would then be noise.
class PrivateXvfb {
public:
    PrivateXvfb() = default;
    PrivateXvfb(const PrivateXvfb &) = delete;
    PrivateXvfb &operator=(const PrivateXvfb &) = delete;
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

    // Ends it as a display server ends, and waits until it has.
    void stop()
    {
        if (m_pid <= 0)
            return;
        resume();
        ::kill(m_pid, SIGTERM);
        if (!reaped(10000)) {
            ::kill(m_pid, SIGKILL);
            reaped(10000);
        }
        m_pid = 0;
    }

    // Stops and resumes it as a hung display server (SIGSTOP, SIGCONT);
    // nothing once it has ended.
    void pause()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGSTOP);
    }
    void resume()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }

    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    // Waits for the server's end, at most timeoutMs.
    bool reaped(int timeoutMs)
    {
        for (int waited = 0;; waited += 5) {
            const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
            if (r == m_pid || (r < 0 && errno == ECHILD))
                return true;
            if (waited >= timeoutMs)
                return false;
            ::usleep(5000);
        }
    }

    bool startOn(const QString &display, const QStringList &more)
    {
        stop();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            m_error = QStringLiteral("Xvfb did not start: no pipe");
            return false;
        }
        QList<QByteArray> args{"Xvfb", display.toLocal8Bit(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                               "-noreset", "-displayfd", "1"};
        for (const QString &a : more)
            args.append(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(std::strerror(rc));
            return false;
        }
        m_pid = pid;
        // It writes its display number once it takes connections; it ends
        // at once when the number is taken.
        QByteArray line;
        bool ended = false;
        for (int waited = 0; !line.contains('\n') && !ended && waited < 30000;) {
            pollfd p{out[0], POLLIN, 0};
            const int n = ::poll(&p, 1, 100);
            waited += 100;
            if (n <= 0)
                continue;
            char buf[64];
            const ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got > 0)
                line.append(buf, got);
            else if (got == 0 || errno != EINTR)
                ended = true;
        }
        ::close(out[0]);
        if (!line.contains('\n')) {
            m_error = QStringLiteral("Xvfb did not start on ") + display;
            stop();
            return false;
        }
        m_display = u':' + QString::fromLatin1(line.trimmed());
        return true;
    }

    pid_t m_pid = 0;
    QString m_display;
    QString m_error;
};

} // namespace pntest

#pragma once
// Helper programs of the tests (X and sound servers, pactl) started with
// posix_spawn. QProcess starts children the vfork way: the child then runs
// in the test's own memory until it executes, and under ThreadSanitizer its
// calls land in the test's bookkeeping, which then reports races and fails
// its own checks where there are none.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

class SpawnedProcess {
public:
    SpawnedProcess() = default;
    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;
    ~SpawnedProcess() { kill(); }

    // Starts program (looked up in PATH) with args. env: the whole
    // environment as KEY=VALUE texts; empty keeps the test's. Standard
    // output and error go to outputFile (appended) when one is given; with
    // capture set, standard output goes to captured() and errors nowhere;
    // else both go nowhere.
    bool start(const QString &program, const QStringList &args, const QStringList &env = {},
               const QString &outputFile = {}, bool capture = false)
    {
        kill();
        m_output.clear();
        int out[2] = {-1, -1};
        if (capture && ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        QList<QByteArray> argBytes{program.toLocal8Bit()};
        for (const QString &a : args)
            argBytes.append(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : argBytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        QList<QByteArray> envBytes;
        for (const QString &e : env)
            envBytes.append(e.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const QByteArray outPath = outputFile.toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (capture) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        } else {
            const char *path = outputFile.isEmpty() ? "/dev/null" : outPath.constData();
            posix_spawn_file_actions_addopen(&actions, 1, path, O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.isEmpty() ? environ : envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (capture)
            ::close(out[1]);
        if (rc != 0) {
            if (capture)
                ::close(out[0]);
            return false;
        }
        m_pid = pid;
        m_capture = capture ? out[0] : -1;
        return true;
    }

    bool running() const { return m_pid > 0; }
    void signal(int sig) const
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }

    // Waits at most timeoutMs for the program's end, reading what it
    // writes meanwhile; true once it has ended.
    bool waitFinished(int timeoutMs)
    {
        for (int waited = 0; m_pid > 0;) {
            if (m_capture >= 0)
                readSome(5);
            else
                ::usleep(5000);
            waited += 5;
            const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
            if (r == m_pid || (r < 0 && errno == ECHILD))
                m_pid = 0;
            else if (waited >= timeoutMs)
                return false;
        }
        drain();
        return true;
    }

    // The first line it writes (without its line break), once it has
    // written it; false when it ended or the time was up first.
    bool readLine(QByteArray &line, int timeoutMs)
    {
        for (int waited = 0; !m_output.contains('\n'); waited += 5) {
            if (m_capture < 0 || waited >= timeoutMs)
                return false;
            readSome(5);
        }
        const qsizetype end = m_output.indexOf('\n');
        line = m_output.left(end);
        m_output.remove(0, end + 1);
        return true;
    }

    // Ends it as a service is ended (SIGTERM, after SIGCONT in case it was
    // stopped), and at once (SIGKILL) when it hasn't ended within timeoutMs.
    void terminate(int timeoutMs)
    {
        signal(SIGCONT);
        signal(SIGTERM);
        if (!waitFinished(timeoutMs))
            kill();
    }

    // Ends it at once (SIGKILL) and waits for its end.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
        drain();
    }

    QByteArray captured() const { return m_output; }

    // Runs a program to its end and gives what it wrote; empty when it did
    // not end within timeoutMs (it is killed then).
    static QByteArray output(const QString &program, const QStringList &args, int timeoutMs = 10000)
    {
        SpawnedProcess p;
        if (!p.start(program, args, {}, {}, true) || !p.waitFinished(timeoutMs))
            return QByteArray();
        return p.captured();
    }

private:
    // Takes what the program wrote within waitMs; closes the pipe at its end.
    void readSome(int waitMs)
    {
        pollfd p{m_capture, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return;
        char buf[4096];
        const ssize_t got = ::read(m_capture, buf, sizeof buf);
        if (got > 0)
            m_output.append(buf, got);
        else if (got == 0 || errno != EINTR) {
            ::close(m_capture);
            m_capture = -1;
        }
    }

    void drain()
    {
        if (m_capture < 0)
            return;
        char buf[4096];
        for (ssize_t got; (got = ::read(m_capture, buf, sizeof buf)) > 0;)
            m_output.append(buf, got);
        ::close(m_capture);
        m_capture = -1;
    }

    pid_t m_pid = 0;
    int m_capture = -1;
    QByteArray m_output;
};

} // namespace pntest

#pragma once
// A PulseAudio server of a test's own, reached through server(); for cases
// that stop it or change its devices.
#include "support/EventLoop.h"
#include "support/SpawnedProcess.h"
#include "support/TempDir.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

namespace pntest {

// One null output, so that stopping it or changing its devices touches
// nobody else's sound.
class PrivatePulseAudio {
public:
    static inline const QString kSink = QStringLiteral("pn_private_sink");

    // Started at once unless asked not to (to test a server that comes late).
    explicit PrivatePulseAudio(bool startNow = true)
    {
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QDir(dir.path()).mkpath(QStringLiteral("state"));
        if (startNow)
            start();
    }
    // Starts the server (again, after kill()) on the same socket; true when
    // it answers.
    bool start()
    {
        QStringList env;
        for (char **e = environ; *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            if (!entry.startsWith(QLatin1String("PULSE_SERVER=")) && !entry.startsWith(QLatin1String("PULSE_RUNTIME_PATH="))
                && !entry.startsWith(QLatin1String("PULSE_STATE_PATH=")))
                env.append(entry);
        }
        env.append(QStringLiteral("PULSE_RUNTIME_PATH=") + dir.file(QStringLiteral("run")));
        env.append(QStringLiteral("PULSE_STATE_PATH=") + dir.file(QStringLiteral("state")));
        ready = process.start(QStringLiteral("pulseaudio"),
                              {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                               QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                               QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit=yes"),
                               QStringLiteral("--log-target=file:") + dir.file(QStringLiteral("log.txt")),
                               QStringLiteral("--load=module-null-sink sink_name=") + kSink,
                               QStringLiteral("--load=module-native-protocol-unix socket=") + socket()
                                   + QStringLiteral(" auth-anonymous=1")},
                              env, dir.file(QStringLiteral("output.txt")))
                && pntest::waitUntil([&] { return pactl({QStringLiteral("info")}).contains("Default Sink"); }, 20000);
        return ready;
    }
    // Ends the server at once, as a crash would.
    void kill()
    {
        process.kill();
        stopped = false;
        ready = false;
    }
    ~PrivatePulseAudio() { kill(); }
    QString server() const { return QStringLiteral("unix:") + socket(); }
    QByteArray pactl(const QStringList &args) const
    {
        return SpawnedProcess::output(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server()} + args);
    }
    void stop()
    {
        process.signal(SIGSTOP);
        stopped = true;
    }
    void resume()
    {
        if (stopped)
            process.signal(SIGCONT);
        stopped = false;
    }
    // The volume of each channel of the server's output in percent, in
    // channel order; empty when the server doesn't answer.
    QList<int> channelPercents() const
    {
        QList<int> percents;
        const QString text = QString::fromUtf8(pactl({QStringLiteral("get-sink-volume"), kSink}));
        const QString firstLine = text.section(u'\n', 0, 0);
        static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
        for (auto it = percent.globalMatch(firstLine); it.hasNext();)
            percents.append(it.next().captured(1).toInt());
        return percents;
    }
    QString log() const
    {
        return QString::fromUtf8(dir.read(QStringLiteral("output.txt")) + dir.read(QStringLiteral("log.txt")));
    }

    bool ready = false;

private:
    QString socket() const { return dir.file(QStringLiteral("native")); }
    pntest::TempDir dir;
    SpawnedProcess process;
    bool stopped = false;
};

} // namespace pntest

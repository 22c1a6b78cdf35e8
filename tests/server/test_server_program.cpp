// The built PnServer, run as its own process with a device on loopback:
// a sound server that hangs (stopped with SIGSTOP, as when it deadlocks or
// the desktop session freezes) must not hold up the variables broadcast,
// and the user's locale shapes the system listener's time and date.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "server/core/PnProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using pntest::PanelTestClient;

namespace {

using Variables = std::map<QString, QString>;

Variables parseVariables(const QByteArray &payload)
{
    Variables v;
    for (QByteArray line : payload.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            v[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return v;
}

// A PulseAudio server of the test's own, with one null output, so that
// stopping it touches nobody else's sound.
class PrivatePulseAudio {
public:
    PrivatePulseAudio()
    {
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QDir(dir.path()).mkpath(QStringLiteral("state"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir.file(QStringLiteral("run")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir.file(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.file(QStringLiteral("output.txt")));
        process.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--disallow-exit=yes"),
                       QStringLiteral("--log-target=file:") + dir.file(QStringLiteral("log.txt")),
                       QStringLiteral("--load=module-null-sink sink_name=pn_stall_sink"),
                       QStringLiteral("--load=module-native-protocol-unix socket=") + socket()
                           + QStringLiteral(" auth-anonymous=1")});
        if (!process.waitForStarted(10000))
            return;
        ready = pntest::waitUntil([&] { return pactl({QStringLiteral("info")}).contains("Default Sink"); }, 20000);
    }
    ~PrivatePulseAudio()
    {
        resume();
        process.kill();
        process.waitForFinished(10000);
    }
    QString server() const { return QStringLiteral("unix:") + socket(); }
    QByteArray pactl(const QStringList &args) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server()} + args);
        if (!p.waitForFinished(10000))
            return QByteArray();
        return p.readAllStandardOutput();
    }
    void stop()
    {
        ::kill(pid_t(process.processId()), SIGSTOP);
        stopped = true;
    }
    void resume()
    {
        if (stopped)
            ::kill(pid_t(process.processId()), SIGCONT);
        stopped = false;
    }
    QString log() const
    {
        return QString::fromUtf8(dir.read(QStringLiteral("output.txt")) + dir.read(QStringLiteral("log.txt")));
    }

    bool ready = false;

private:
    QString socket() const { return dir.file(QStringLiteral("native")); }
    pntest::TempDir dir;
    QProcess process;
    bool stopped = false;
};

// PnServer with a data folder of its own and the given listeners.cfg.
class ServerProgram {
public:
    ServerProgram(const QByteArray &listeners, const QProcessEnvironment &extra)
    {
        QTcpServer probe; // a free port for the devices
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        const QString data = dir.file(QStringLiteral("data/Panelon"));
        QDir().mkpath(data);
        QDir().mkpath(dir.file(QStringLiteral("run")));
        QFile::setPermissions(dir.file(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        dir.write(QStringLiteral("data/Panelon/setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n");
        dir.write(QStringLiteral("data/Panelon/listeners.cfg"), listeners);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.file(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(PN_SERVER_PROGRAM), {});
    }
    ~ServerProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // A device logged in; null when the server never listened.
    std::unique_ptr<PanelTestClient> device()
    {
        std::unique_ptr<PanelTestClient> client;
        pntest::waitUntil([&] {
            client = std::make_unique<PanelTestClient>(port);
            return client->connected();
        }, 30000);
        if (!client->connected() || client->login(QStringLiteral("tablet")) != MSG_LOGIN_OK)
            return nullptr;
        return client;
    }
    // Ends it as the session does; true when it ended in order.
    bool terminate()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QString log() const { return QString::fromUtf8(dir.read(QStringLiteral("data/Panelon/app_log.txt"))); }

private:
    pntest::TempDir dir;
    QProcess process;
    quint16 port = 0;
};

// The next variables frame whose values `want` accepts.
std::optional<Variables> awaitVariables(PanelTestClient &device, const std::function<bool(const Variables &)> &want,
                                        int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        auto frame = device.readFrameOfType(MSG_VARIABLES, 1000);
        if (!frame)
            continue;
        const Variables v = parseVariables(frame->payload);
        if (want(v))
            return v;
    }
    return std::nullopt;
}

TEST(ServerProgram, AHungSoundServerHoldsUpNoVariablesFrame)
{
    PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("30%")});

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    ServerProgram server(R"({"listeners":[{"TPnListenerAudio":{"name":"Audio","enabled":true}}]})", extra);
    auto device = server.device();
    ASSERT_TRUE(device) << server.log().toStdString();
    const auto volumeIs = [](const char *percent) {
        return [percent](const Variables &v) {
            auto it = v.find(QStringLiteral("system.volume"));
            return it != v.end() && it->second == QLatin1String(percent);
        };
    };
    ASSERT_TRUE(awaitVariables(*device, volumeIs("30"))) << server.log().toStdString();

    // A volume set from a panel reads back as set.
    device->sendKeyPress(QStringLiteral("VOLUME 40"));
    ASSERT_TRUE(awaitVariables(*device, volumeIs("40")));
    EXPECT_TRUE(pulse.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}).contains("40%"));

    // The sound server hangs for 4 s, while a panel asks for a change.
    pulse.stop();
    device->sendKeyPress(QStringLiteral("MUTE"));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGapMs = 0;
    int frames = 0;
    while (clock.elapsed() < 4000) {
        auto frame = device->readFrameOfType(MSG_VARIABLES, 2000);
        ASSERT_TRUE(frame) << "no variables frame for 2 s";
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - last);
        last = now;
        ++frames;
        // The last known values stay with the panels meanwhile.
        EXPECT_EQ(parseVariables(frame->payload)[QStringLiteral("system.volume")], QStringLiteral("40"));
    }
    pulse.resume();
    EXPECT_LT(longestGapMs, 300) << frames << " frames in 4 s";

    // Awake again: what the server reports reaches the panels once more,
    // and the change asked for meanwhile has reached the server.
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("55%")});
    EXPECT_TRUE(awaitVariables(*device, volumeIs("55")));
    EXPECT_TRUE(pntest::waitUntil(
        [&] { return pulse.pactl({QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")}).contains("yes"); }));
    device.reset();
    EXPECT_TRUE(server.terminate()) << server.log().toStdString();
}

TEST(ServerProgram, SystemTimeAndDateFollowTheUsersLocale)
{
    QProcessEnvironment extra;
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"})
        extra.insert(QString::fromLatin1(name), QStringLiteral("de_DE.UTF-8"));
    ServerProgram server(R"({"listeners":[{"TPnListenerSystem":{"name":"System","enabled":true}}]})", extra);
    auto device = server.device();
    ASSERT_TRUE(device) << server.log().toStdString();
    const auto v = awaitVariables(*device, [](const Variables &v) { return v.count(QStringLiteral("system.date")) > 0; });
    ASSERT_TRUE(v) << server.log().toStdString();
    const QString time = v->at(QStringLiteral("system.time")), date = v->at(QStringLiteral("system.date"));
    // German: the long time "HH:mm:ss", the short date "dd.MM.yy".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(time).hasMatch()) << time.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$")).match(date).hasMatch()) << date.toStdString();
    device.reset();
    EXPECT_TRUE(server.terminate()) << server.log().toStdString();
}

} // namespace

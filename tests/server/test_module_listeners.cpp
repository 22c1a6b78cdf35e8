// Listeners inside the running server: a device sees the system listener's
// figures in the variables broadcast, and its RUN commands reach the opener
// only while the listener allows them.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/PrivatePulseAudio.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "common/Json.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListnerSystemObj.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

using pntest::PanelTestClient;

namespace {

class ModuleListenersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        proc.write(QStringLiteral("meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 3145728 kB\n");
        proc.write(QStringLiteral("stat"), "cpu  100 0 100 700 100 0 0 0 0 0\n");
        TPnListenerSystem::setDefaultProcRoot(proc.path());

        // A recording opener first on PATH stands in for xdg-open: each run
        // leaves one whole record of its own.
        QDir(bin.path()).mkdir(QStringLiteral("opened"));
        bin.write(QStringLiteral("xdg-open"),
                  QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1/.run.'$$ && mv '%1/.run.'$$ '%1/run.'$$\n")
                      .arg(bin.file(QStringLiteral("opened")))
                      .toUtf8());
        QFile::setPermissions(bin.file(QStringLiteral("xdg-open")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        dir.write(QStringLiteral("Data/listeners.cfg"),
                  R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerSystem":{"name":"System","enabled":true,"allowexec":true}}]})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
        port = quint16(module->TcpServer()->BoundPort());
    }
    void TearDown() override
    {
        module.reset();
        qputenv("PATH", oldPath);
        TPnListenerSystem::setDefaultProcRoot(QStringLiteral("/proc"));
    }
    // The openers' records, in no particular order.
    QStringList opened() const
    {
        QStringList records;
        const QDir dir(bin.file(QStringLiteral("opened")));
        for (const QString &name : dir.entryList({QStringLiteral("run.*")}, QDir::Files))
            records.append(QString::fromUtf8(bin.read(QStringLiteral("opened/") + name)));
        records.sort();
        return records;
    }
    // A VALUE event after the events sent before it: once its variable
    // comes back in the broadcast, the server has handled them all.
    bool handledSoFar(PanelTestClient &c, const QByteArray &mark)
    {
        c.sendFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"test.mark","PARAM2":")" + mark + R"("})");
        return bool(next(c, MSG_VARIABLES, [&](const QByteArray &p) { return p.contains(QByteArray("test.mark=" + mark + "\r\n")); }));
    }

    std::optional<pn::TPnFrame> next(PanelTestClient &c, int type, const std::function<bool(const QByteArray &)> &want)
    {
        return c.awaitFrame(type, 15000, want);
    }

    pntest::TempDir dir, proc, bin;
    QByteArray oldPath;
    std::unique_ptr<TAppServerModule> module;
    quint16 port = 0;
};

TEST_F(ModuleListenersTest, DeviceSeesSystemFiguresAndRunsFilesOnlyWhenAllowed)
{
    PanelTestClient device(port);
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    // Under a loaded machine the first polls can take a while.
    auto vars = next(device, MSG_VARIABLES, [](const QByteArray &p) { return p.contains("system.memory=62\r\n"); });
    ASSERT_TRUE(vars) << "no variables broadcast with the system figures";
    EXPECT_TRUE(vars->payload.contains("system.totalmemory=8388608\r\n"));
    // The processor's share is measured between two polls; whichever polls
    // came before, the one after this change sees 200 of 800 ticks busy.
    // The new figures replace the file whole, as /proc never shows half.
    proc.write(QStringLiteral("stat.new"), "cpu  200 0 200 1300 100 0 0 0 0 0\n");
    ASSERT_EQ(::rename(QFile::encodeName(proc.file(QStringLiteral("stat.new"))).constData(),
                       QFile::encodeName(proc.file(QStringLiteral("stat"))).constData()), 0);
    EXPECT_TRUE(next(device, MSG_VARIABLES, [](const QByteArray &p) { return p.contains("system.cpu_total=25\r\n"); }));

    const QString file = proc.file(QStringLiteral("a file; rm x"));
    proc.write(QStringLiteral("a file; rm x"), "x");
    device.sendKeyPress(QStringLiteral("RUN ") + file);
    ASSERT_TRUE(pntest::waitUntil([&] { return !opened().isEmpty(); }, 15000));
    EXPECT_EQ(opened(), QStringList{QStringLiteral("1|") + file + u'|'});

    // Not allowed: this RUN opens nothing. Once it is handled, a RUN that
    // is allowed again is the only one that follows.
    auto sys = std::dynamic_pointer_cast<TPnListenerSystem>(module->Listeners()->Items(0));
    ASSERT_TRUE(sys);
    sys->setAllowExec(false);
    device.sendKeyPress(QStringLiteral("RUN ") + file);
    ASSERT_TRUE(handledSoFar(device, "1"));
    sys->setAllowExec(true);
    const QString second = proc.file(QStringLiteral("second"));
    proc.write(QStringLiteral("second"), "x");
    device.sendKeyPress(QStringLiteral("RUN ") + second);
    ASSERT_TRUE(pntest::waitUntil([&] { return opened().size() >= 2; }, 15000));
    EXPECT_EQ(opened(), (QStringList{QStringLiteral("1|") + file + u'|', QStringLiteral("1|") + second + u'|'}));
}

// The panel port held by the server's own TCP listener: the log says the
// port is taken and by whom, not just "Address already in use".
TEST(ModuleListenersPort, APanelPortHeldByATcpListenerIsToldInWords)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    pntest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n");
    dir.write(QStringLiteral("Data/listeners.cfg"),
              R"({"listeners":[{"TPnListenerTCPServer":{"name":"Mine","enabled":true,"port":)" + QByteArray::number(port)
                  + "}}]}");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, false); };
    auto module = std::make_unique<TAppServerModule>(std::move(options));
    module->DataModuleCreate();
    ASSERT_TRUE(module->Listeners()->Items(0)->Running());
    EXPECT_FALSE(module->TcpServer()->Active());
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("Data/app_log.txt")));
    module.reset();
    EXPECT_TRUE(log.contains(QStringLiteral("can't listen on port %1: the port is taken by a TCP listener of this server").arg(port)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Address already in use"))) << log.toStdString();
}

// A sound server that is killed and started again is followed: a device's
// volume command reaches the new one and its volume the device, and the
// listener shows offline meanwhile.
TEST(ModuleListenersAudio, AVolumeIsFollowedAcrossASoundServerRestart)
{
    pntest::PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    struct Restore {
        QByteArray old;
        ~Restore()
        {
            if (old.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", old);
        }
    } restore{oldServer};

    pntest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    dir.write(QStringLiteral("Data/listeners.cfg"), R"({"listeners":[{"TPnListenerAudio":{"name":"Audio","enabled":true}}]})");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    auto module = std::make_unique<TAppServerModule>(std::move(options));
    module->DataModuleCreate();
    ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
    PanelTestClient device(quint16(module->TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    // A server just reached is still being set up: the command is sent
    // again until the volume it asks for comes back.
    const auto volumeSet = [&](const char *percent) {
        const QByteArray line = QByteArray("system.volume=") + percent + "\r\n";
        for (int i = 0; i < 20; ++i) {
            device.sendKeyPress(QStringLiteral("VOLUME ") + QString::fromLatin1(percent));
            if (device.awaitFrame(MSG_VARIABLES, 500, [&](const QByteArray &p) { return p.contains(line); }))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(volumeSet("30"));

    const auto audio = module->Listeners()->Items(0);
    pulse.kill();
    ASSERT_TRUE(pntest::waitUntil([&] { return !audio->Running(); })) << "still shown online without its sound server";
    ASSERT_TRUE(pulse.start()) << pulse.log().toStdString();
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(pntest::waitUntil([&] { return audio->Running(); }, 10000));
    ASSERT_TRUE(volumeSet("35"));
    std::cout << "volume followed " << back.elapsed() << " ms after the sound server answered again\n";
    EXPECT_TRUE(pulse.pactl({QStringLiteral("get-sink-volume"), pntest::PrivatePulseAudio::kSink}).contains(" 35% "));
    module.reset();
}

} // namespace

// Listeners inside the running server: a device sees the system listener's
// figures in the variables broadcast, and its RUN commands reach the opener
// only while the listener allows them.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "common/Json.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListnerSystemObj.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using pntest::PanelTestClient;

namespace {

class ModuleListenersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        proc.write(QStringLiteral("meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 3145728 kB\n");
        proc.write(QStringLiteral("stat"), "cpu  100 0 100 700 100 0 0 0 0 0\n");
        TPnListenerSystem::setDefaultProcRoot(proc.path());

        // A recording opener first on PATH stands in for xdg-open.
        bin.write(QStringLiteral("xdg-open"),
                  QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(opened()).toUtf8());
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
    QString opened() const { return bin.file(QStringLiteral("opened.txt")); }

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
    EXPECT_TRUE(vars->payload.contains("system.cpu_total=20\r\n"));

    const QString file = proc.file(QStringLiteral("a file; rm x"));
    proc.write(QStringLiteral("a file; rm x"), "x");
    device.sendKeyPress(QStringLiteral("RUN ") + file);
    ASSERT_TRUE(pntest::waitUntil([&] { return QFile::exists(opened()); }, 15000));
    EXPECT_EQ(QString::fromUtf8(bin.read(QStringLiteral("opened.txt"))), QStringLiteral("1|") + file + u'|');

    auto sys = std::dynamic_pointer_cast<TPnListenerSystem>(module->Listeners()->Items(0));
    ASSERT_TRUE(sys);
    sys->setAllowExec(false);
    QFile::remove(opened());
    device.sendKeyPress(QStringLiteral("RUN ") + file);
    EXPECT_FALSE(pntest::waitUntil([&] { return QFile::exists(opened()); }, 700));
}

} // namespace

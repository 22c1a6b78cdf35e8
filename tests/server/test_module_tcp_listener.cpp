// The TCP listener inside the running server: what another program sends
// it reaches a logged-in device as variables and commands, and its key
// stays out of the server log.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"

#include <QDir>
#include <QTcpSocket>
#include <map>
#include <gtest/gtest.h>

using pntest::PanelTestClient;

namespace {

// Runs a whole TAppServerModule out of a temporary program folder, whose setup.ini and
// listeners.cfg are written before the module is created. The panel server and the listener both
// get port 0, so the system picks free ports and the test has to ask for them afterwards.
class ModuleTcpListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings folder is moved into a temporary one for the length of the test, so the
        // user's own configuration is neither read nor changed.
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        dir.write(QStringLiteral("Data/listeners.cfg"),
                  R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerTCPServer":)"
                  R"({"name":"Bridge","enabled":true,"port":0,"key":"s3cret","prefix":"ext"}}]})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
        auto tcp = std::dynamic_pointer_cast<TPnListenerTCPServer>(module->Listeners()->Items(0));
        ASSERT_TRUE(tcp);
        // The port reads 0 until the listener is bound, which happens while the event loop runs,
        // so it is polled here.
        ASSERT_TRUE(pntest::waitUntil([&] { return tcp->ListeningPort() != 0; }));
        listenerPort = tcp->ListeningPort();
    }
    void TearDown() override
    {
        // The module goes first, while its folders and the changed environment are still in place.
        module.reset();
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // Reads frames until those of the type, taken together, hold every part.
    bool frameWith(PanelTestClient &c, int type, const QList<QByteArray> &parts)
    {
        // Payloads are collected by type in a member that outlives the call. A part that arrived
        // during an earlier wait still counts, and parts may be spread over several frames in any
        // order.
        return pntest::waitUntil([&] {
            if (auto f = c.readFrame(5))
                seen[f->type] += f->payload;
            return std::all_of(parts.begin(), parts.end(), [&](const QByteArray &p) { return seen[type].contains(p); });
        }, 10000);
    }

    pntest::TempDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<TAppServerModule> module;
    quint16 listenerPort = 0;
    std::map<int, QByteArray> seen;
};

TEST_F(ModuleTcpListenerTest, VariablesAndActionsReachTheDevice)
{
    PanelTestClient device(quint16(module->TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);

    QTcpSocket program;
    program.connectToHost(QHostAddress::LocalHost, listenerPort);
    QByteArray got;
    ASSERT_TRUE(pntest::waitUntil([&] {
        got += program.readAll();
        return got.contains("WELCOME");
    }));
    // Key and two requests in one write, the last one split over two.
    program.write(R"({"cmd":"KEY","p1":"s3cret"}{"cmd":"VARIABLE","p1":"temp","p2":"21.5"}{"cmd":"ACT)");
    program.flush();
    // The condition is never true, so this just runs the event loop for 50 ms and lets the first
    // piece leave on its own.
    pntest::waitUntil([] { return false; }, 50);
    program.write(R"(ION","p1":"PAGE 2"})");
    const QByteArray replies = R"({"cmd":"OK","name":"KEY"}{"cmd":"OK","name":"VARIABLE"}{"cmd":"OK","name":"ACTION"})";
    got.clear();
    ASSERT_TRUE(pntest::waitUntil([&] {
        got += program.readAll();
        // Waiting for the length and comparing afterwards shows a wrong reply as a difference in
        // text instead of a timeout.
        return got.size() >= replies.size();
    }));
    EXPECT_EQ(got, replies);

    // The prefix "ext" from listeners.cfg becomes the first half of the connection variable's
    // name, while "temp" from the request is used as sent.
    EXPECT_TRUE(frameWith(device, MSG_VARIABLES, {"temp=21.5\r\n", "ext.connected=127.0.0.1\r\n"}));
    EXPECT_TRUE(frameWith(device, MSG_COMMAND, {"PAGE 2"}));

    program.disconnectFromHost();
    EXPECT_TRUE(frameWith(device, MSG_VARIABLES, {"ext.disconnected=127.0.0.1\r\n"}));
    EXPECT_FALSE(dir.read(QStringLiteral("Data/app_log.txt")).contains("s3cret"));
}

} // namespace

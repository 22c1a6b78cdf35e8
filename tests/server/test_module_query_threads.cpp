// Shutdown and the database listener's query threads: the module does not
// end while one of them still runs, and it does not wait out a query that
// hangs on a silent server: the query is let go at once.
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/listeners/PnListenerDatabaseObj.h"

#include <QDir>
#include <QTcpServer>
#include <gtest/gtest.h>

TEST(ModuleShutdown, NoDatabaseQueryOutlivesTheModule)
{
    pntest::TempDir dir, config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    // Accepts and never greets, and the query would wait a minute for it:
    // longer than the shutdown waits for query threads.
    TMySqlTimeouts timeouts;
    timeouts.connectMs = 60000;
    TMySqlQueryThreads::SetTimeouts(timeouts);
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    dir.write(QStringLiteral("Data/listeners.cfg"),
              QStringLiteral(R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerDatabase":)"
                             R"({"name":"Db","enabled":true,"host":"127.0.0.1","port":%1,"database":"d",)"
                             R"("user":"u","sqlquery":"SELECT 1"}}]})")
                  .arg(silent.serverPort())
                  .toUtf8());
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    auto module = std::make_unique<TAppServerModule>(std::move(options));
    module->DataModuleCreate();
    ASSERT_TRUE(pntest::waitUntil([] { return TMySqlQueryThreads::LiveCount() > 0; }));

    module.reset();
    EXPECT_EQ(TMySqlQueryThreads::LiveCount(), 0);
    EXPECT_FALSE(dir.read(QStringLiteral("Data/app_log.txt")).contains("database queries still running"));
    TMySqlQueryThreads::SetTimeouts({});
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

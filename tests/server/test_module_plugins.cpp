// The plug-in host switched on in the server module: the plug-in folder
// made at start-up, and a plug-in's variable, texts and objects reaching a
// device over loopback.
#include "PanelTestClient.h"
#include "PluginTestSupport.h"
#include "support/TempDir.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PluginManagerObj.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

using pntest::PanelTestClient;

namespace {

// Gives each test a program folder with a minimal setup.ini, but leaves starting the module to the
// test. A plug-in has to be installed before start() is called, because the folder is loaded
// during DataModuleCreate(). After that the test talks to the module over a loopback connection,
// and the module's log and the plug-in's trace are read from the same temporary folder.
class ModulePluginsTest : public ::testing::Test {
protected:
    void start()
    {
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
        port = quint16(module->TcpServer()->BoundPort());
    }
    void SetUp() override
    {
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    }
    // Also runs after a test that has already reset the module; resetting an empty pointer does
    // nothing.
    void TearDown() override { module.reset(); }

    // The next frame of a type, with the event loop running in between.
    std::optional<pn::TPnFrame> next(PanelTestClient &c, int type, int timeoutMs = 3000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The test and the module share this thread, so a plain blocking read would hold up the
        // module's timers and queued calls. Short turns of 5 ms serve both sides. A frame of
        // another type is dropped, so callers must ask for frames in the order they arrive.
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            auto f = c.readFrame(5);
            if (f && f->type == type)
                return f;
        }
        return std::nullopt;
    }

    pntest::TempDir dir;
    // The path is built from dir, so dir must be declared first. Members are destroyed in reverse
    // order, which also ends the module before the folder it works in is removed.
    pntest::PluginTrace trace{dir.file(QStringLiteral("trace.txt"))};
    std::unique_ptr<TAppServerModule> module;
    quint16 port = 0;
};

} // namespace

TEST_F(ModulePluginsTest, StartUpMakesThePluginFolderAndAManager)
{
    // SetUp() makes only Data, so the plugins folder checked below was created during start-up.
    start();
    EXPECT_EQ(module->PluginFolder(), dir.file(QStringLiteral("Data/plugins")));
    EXPECT_TRUE(QFileInfo(module->PluginFolder()).isDir());
    ASSERT_NE(module->PluginManager(), nullptr);
    EXPECT_EQ(module->PluginManager()->Count(), 0);
    EXPECT_TRUE(dir.read(QStringLiteral("Data/app_log.txt")).contains("Loading Plugins From: "));
    // The shutdown is called directly so that the module object is still there to be asked for its
    // manager afterwards.
    module->DataModuleDestroy();
    EXPECT_EQ(module->PluginManager(), nullptr);
}

// Four loadable copies of the sample plug-in are laid out before start-up, each with its own
// manifest name where it matters, and only the one in "sample" may be loaded. The others separate
// two cases: leftovers are deleted, while the user's hidden folder is skipped but kept.
TEST_F(ModulePluginsTest, WhatAnInterruptedUnpackLeftIsRemovedAndNeverLoaded)
{
    const QString plugins = dir.file(QStringLiteral("Data/plugins"));
    // A package cut off mid-unpack (complete enough to load), a replacement
    // cut off beside the plug-in folder, a hidden folder of the user's, and
    // a link among the leftovers whose target must survive.
    pntest::installPlugin(plugins, QStringLiteral(".pn-package-Ab12Cd"), pntest::samplePluginPath(),
                          pntest::sampleManifest(QStringLiteral("Half unpacked")));
    pntest::installPlugin(dir.file(QStringLiteral("Data/.pn-replace-Xy34Zw")), QStringLiteral("new"),
                          pntest::samplePluginPath(), pntest::sampleManifest(QStringLiteral("Half replaced")));
    pntest::installPlugin(plugins, QStringLiteral(".mine"), pntest::samplePluginPath(),
                          pntest::sampleManifest(QStringLiteral("Hidden")));
    pntest::installPlugin(plugins, QStringLiteral("sample"), pntest::samplePluginPath(), pntest::sampleManifest());
    QDir(dir.path()).mkdir(QStringLiteral("kept"));
    dir.write(QStringLiteral("kept/file.txt"), "stays");
    // A removal that followed this link would empty "kept"; only the link itself may go.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("kept")), plugins + QStringLiteral("/.pn-package-Link00")));

    start();
    ASSERT_NE(module->PluginManager(), nullptr);
    ASSERT_EQ(module->PluginManager()->Count(), 1);
    // The count alone would not tell which copy was loaded, so the name from the manifest is
    // compared too.
    EXPECT_EQ(module->PluginManager()->ReadItems(0)->Name, QStringLiteral("Sample plug-in"));
    // Without QDir::Hidden the listing would omit names that start with a dot, and a leftover
    // would go unnoticed.
    EXPECT_EQ(QDir(plugins).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral(".mine"), QStringLiteral("sample")}));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Data/.pn-replace-Xy34Zw"))));
    EXPECT_EQ(dir.read(QStringLiteral("kept/file.txt")), QByteArray("stays"));
    EXPECT_TRUE(dir.read(QStringLiteral("Data/app_log.txt")).contains("Removed what an interrupted plugin unpack left: "));
}

TEST_F(ModulePluginsTest, PluginAnswersADeviceThroughVariablesTextsCommandsAndObjects)
{
    pntest::installPlugin(dir.file(QStringLiteral("Data/plugins")), QStringLiteral("sample"),
                          pntest::samplePluginPath(), pntest::sampleManifest());
    start();
    ASSERT_EQ(module->PluginManager()->Count(), 1);

    PanelTestClient device(port);
    device.readGreeting();
    // The login is done step by step so that next() keeps the event loop running while the answer
    // is awaited.
    device.sendFrame(MSG_LOGIN, "phone");
    ASSERT_TRUE(next(device, MSG_LOGIN_OK).has_value());
    device.sendFrame(MSG_UI_READY, "main.pnu");
    device.sendFrame(MSG_COMMAND, "hello");

    // One "hello" command leads to a text, a command and an object, which are awaited in this
    // order because next() discards whatever comes before the wanted type.
    auto text = next(device, MSG_PLUGIN_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->payload, QByteArray("hello"));
    auto command = next(device, MSG_COMMAND);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->payload, QByteArray("hello"));
    auto canvas = next(device, MSG_CANVAS_UPDATE);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->payload, QByteArray(R"({"name":"canvas1","data":"a"})"));
    bool seen = false;
    // A broadcast may carry nothing or other variables, so up to 20 of them are searched for the
    // echoed line.
    for (int i = 0; i < 20 && !seen; ++i) {
        auto f = next(device, MSG_VARIABLES);
        ASSERT_TRUE(f.has_value());
        seen = f->payload.contains("plugin_echo=hello\r\n");
    }
    EXPECT_TRUE(seen);

    // The module goes first so that the trace is complete, with the plug-in's destruction as its
    // last entry.
    module.reset();
    const QStringList lines = trace.lines();
    ASSERT_FALSE(lines.isEmpty());
    // The client id is assigned at run time, so it is taken from the second word of the first
    // ClientStatus line. With "ClientStatus 7 phone Connected 100" the line looked for is "UiReady
    // 7 main.pnu 0 0 0".
    EXPECT_TRUE(lines.contains(QStringLiteral("UiReady ") + lines.filter(QStringLiteral("ClientStatus")).value(0).section(QLatin1Char(' '), 1, 1) +
                               QStringLiteral(" main.pnu 0 0 0")));
    EXPECT_TRUE(lines.filter(QStringLiteral("ClientStatus")).value(0).endsWith(QStringLiteral(" phone Connected 100")));
    EXPECT_EQ(lines.last(), QStringLiteral("DestroyPlugin"));
}

// listeners.cfg through a server run: what the user configured survives a
// broken file, secrets that can't be sealed and kinds this build doesn't
// know, and what goes wrong is shown through the module's notifier. A TCP
// listener on the panel port costs the devices their port, not the
// broadcast.
#include "support/EventLoop.h"
#include "support/RecordingNotifier.h"
#include "support/TempDir.h"

#include "common/Json.h"
#include "common/TextUtil.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/listeners/PnListenerDatabaseObj.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerWeatherApiObj.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The UTF-8 byte order mark, put in front of some listener files.
const QByteArray kBom("\xEF\xBB\xBF");

// Gives each test its own program folder and configuration folder. A test writes its files and
// sets its environment first and then calls start(), since the module reads them while starting
// up.
class ModuleListenerConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Keeps the per-user key file out of the real user's configuration.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        // Port 0 lets the system pick a free port, so a test that doesn't care about the port
        // can't collide with anything.
        writeData(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=0\r\n");
    }
    void TearDown() override
    {
        // The module goes first, while the environment and folders it was started with are still
        // in place.
        module.reset();
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void writeData(const QString &name, const QByteArray &bytes) { dir.write(QStringLiteral("Data/") + name, bytes); }
    QByteArray listenersFile() const { return dir.read(QStringLiteral("Data/listeners.cfg")); }
    void start()
    {
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.notifier = notifier;
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
    }
    // Gives null when the listener at that index is of another kind.
    template <typename Kind>
    std::shared_ptr<Kind> listener(int index) const
    {
        return std::dynamic_pointer_cast<Kind>(module->Listeners()->Items(index));
    }

    // Members are destroyed in reverse order, so the module, declared last, goes before the
    // folders it works in.
    pntest::TempDir dir, config;
    QByteArray oldConfig;
    // Shared with the module, so the test can still read the messages after the module has shut
    // down.
    std::shared_ptr<pntest::RecordingNotifier> notifier = std::make_shared<pntest::RecordingNotifier>();
    std::unique_ptr<TAppServerModule> module;
};

TEST_F(ModuleListenerConfigTest, ABrokenFileIsShownAndSoIsTheSaveItSkips)
{
    // Cut off inside the second element. The first one is complete, and it is still loaded: the
    // count below is 1.
    const QByteArray broken = kBom + R"({"listeners":[{"TPnListenerSystem":{"name":"S","enabled":true}},{"TPnList)";
    writeData(QStringLiteral("listeners.cfg"), broken);
    start();
    EXPECT_EQ(notifier->messages, std::vector<QString>{QStringLiteral("Error in listeners config file.")});
    ASSERT_EQ(module->Listeners()->Count(), 1);
    // A broken listeners file doesn't keep the server from sending variables.
    EXPECT_TRUE(module->TimerVariablesSend()->isActive());

    module->Listeners()->AddNew(1); // an edit the broken file can't take
    // Shutting down is what saves the listeners, so the second message can't come earlier than
    // this.
    module->DataModuleDestroy();
    ASSERT_EQ(notifier->messages.size(), 2u);
    EXPECT_TRUE(notifier->messages[1].startsWith(QStringLiteral("The changes made to the listeners are not saved: ")));
    // The file is left byte for byte as it was, so the user can still repair it by hand.
    EXPECT_EQ(listenersFile(), broken);
}

TEST_F(ModuleListenerConfigTest, SecretsThatCannotBeSealedKeepWhatTheFileHeldAndTheUserIsToldOnce)
{
    // The per-user key file can't be made: its folder would lie below a file.
    const QString noKeyHome = config.file(QStringLiteral("not-a-folder"));
    config.write(QStringLiteral("not-a-folder"), "x");
    // Replaces the folder chosen in SetUp, and has to happen before start().
    qputenv("XDG_CONFIG_HOME", noKeyHome.toUtf8());

    // Kept in a variable because the saved file has to hold exactly this text again.
    const QByteArray sealedElsewhere = "pnsec1:q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJCrze8SNFZ4kA==";
    const QByteArray text =
        R"({"version":"1","name":"PN Listeners","listeners":[)"
        R"({"TPnListenerSystem":{"name":"S","description":"","enabled":true,"allowexec":false,"allowweblink":false}},)"
        R"({"TPnListenerTCPServer":{"name":"T","description":"","enabled":false,"port":2026,"key":"old-tcp-key","prefix":"tcp."}},)"
        R"({"TPnListenerFromLaterVersion":{"name":"kept","anything":[1,{"b":true}]}},)"
        R"({"TPnListenerDatabase":{"name":"D","description":"","enabled":false,"port":3306,"host":"h","database":"d",)"
        R"("user":"u","password":")" + sealedElsewhere + R"(","dbtype":"MySql","prefix":"db.","sqlquery":"SELECT 1",)"
        R"("graph_name":"","graph_variable":"","refresh_timer":10}},)"
        R"({"TPnListenerWeatherApi":{"name":"W","description":"","enabled":false,"lat":"1","lon":"2","language":"en",)"
        R"("key":"old-weather-key","refresh":60}}]})";
    writeData(QStringLiteral("listeners.cfg"), kBom + text);
    start();
    // Four of the five elements; the unknown kind gets no listener. Indexes therefore differ
    // behind it: the database is listener 2 here but element 3 in the file.
    ASSERT_EQ(module->Listeners()->Count(), 4);
    // Told at start, while a box can be seen: the file's plain secrets stay plain.
    ASSERT_EQ(notifier->messages.size(), 1u);
    EXPECT_TRUE(notifier->messages[0].contains(QStringLiteral("\"T\"")) && notifier->messages[0].contains(QStringLiteral("\"W\"")))
        << notifier->messages[0].toStdString();
    // The user edits every secret in the Listeners Manager.
    listener<TPnListenerTCPServer>(1)->setKey(QStringLiteral("new-tcp-key"));
    auto db = listener<TPnListenerDatabase>(2);
    // The settings are taken out, changed and set back as a whole, so the other fields keep the
    // file's values.
    TPnDatabaseSettings dbSettings = db->Settings();
    dbSettings.Password = QStringLiteral("new-db-password");
    db->setSettings(dbSettings);
    // Only the description changes here, to show that an edit without a secret is saved even when
    // the same listener's key can't be sealed.
    listener<TPnListenerWeatherApi>(3)->setDescription(QStringLiteral("edited"));
    // Closing the Listeners Manager tells what the save at the end will
    // keep unsealed; the save itself does not tell it again.
    module->Listeners()->TellSaveProblems();
    // The second call finds nothing new to tell, so the count stays at one message from the start
    // and one from here.
    module->Listeners()->TellSaveProblems();
    ASSERT_EQ(notifier->messages.size(), 2u);
    module->DataModuleDestroy();

    auto saved = pn::parseJson(listenersFile());
    ASSERT_TRUE(saved.ok());
    const pn::Json &list = saved.value()["listeners"];
    QStringList kinds;
    // Each element is an object whose single key names the kind of listener.
    for (const pn::Json &element : list)
        kinds << pn::fromStd(element.begin().key());
    // The unknown kind keeps its place between the others instead of moving to the end.
    EXPECT_EQ(kinds.join(u' '), QStringLiteral("TPnListenerSystem TPnListenerTCPServer TPnListenerFromLaterVersion "
                                               "TPnListenerDatabase TPnListenerWeatherApi"));
    // The new key is not written in plain text; the value the file already held stays instead. The
    // same goes for the database password below.
    EXPECT_EQ(list[1]["TPnListenerTCPServer"]["key"], "old-tcp-key");
    // Compared as parsed values, so a change in spacing would not matter.
    EXPECT_EQ(list[2], pn::parseJson(QByteArray(R"({"TPnListenerFromLaterVersion":{"name":"kept","anything":[1,{"b":true}]}})")).value());
    EXPECT_EQ(list[3]["TPnListenerDatabase"]["password"], sealedElsewhere.toStdString());
    EXPECT_EQ(list[4]["TPnListenerWeatherApi"]["key"], "old-weather-key");
    EXPECT_EQ(list[4]["TPnListenerWeatherApi"]["description"], "edited"); // the rest of the edits are saved

    // Still two: the save during shutdown added no message.
    ASSERT_EQ(notifier->messages.size(), 2u);
    const QString shown = notifier->messages[1];
    EXPECT_TRUE(shown.contains(QStringLiteral("\"T\"")) && shown.contains(QStringLiteral("\"D\""))
                && shown.contains(QStringLiteral("\"W\"")))
        << shown.toStdString();
    // The messages name the listeners concerned, but neither they nor the log may show a secret,
    // old or new.
    for (const char *secret : {"new-tcp-key", "new-db-password", "old-tcp-key", "old-weather-key"}) {
        EXPECT_FALSE(notifier->messages[0].contains(QString::fromLatin1(secret))) << secret;
        EXPECT_FALSE(shown.contains(QString::fromLatin1(secret))) << secret;
        EXPECT_FALSE(dir.read(QStringLiteral("Data/app_log.txt")).contains(secret)) << secret;
    }
}

TEST_F(ModuleListenerConfigTest, ATcpListenerOnThePanelPortIsShownAndTheBroadcastStillRuns)
{
    QTcpServer probe; // finds a free port
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    // Closed before the server starts, or the probe itself would hold the port.
    probe.close();
    // Replaces the file from SetUp, so that the panel server and the TCP listener are both given
    // this port.
    writeData(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n");
    writeData(QStringLiteral("listeners.cfg"),
              R"({"listeners":[{"TPnListenerTCPServer":{"name":"T","enabled":true,"port":)" + QByteArray::number(port)
                  + "}}]}");
    start();

    // The clash is reported as an error, which the notifier keeps apart from its messages, and the
    // text has to name the port.
    ASSERT_EQ(notifier->errors.size(), 1u);
    EXPECT_TRUE(notifier->errors[0].contains(QString::number(port))) << notifier->errors[0].toStdString();
    // The listener got the port and the panel server did without; the timer for the variables runs
    // all the same.
    EXPECT_FALSE(module->TcpServer()->Active());
    EXPECT_TRUE(module->TimerVariablesSend()->isActive());
    ASSERT_TRUE(module->Listeners()->Items(0)->Running());

    // The port is the TCP listener's: it greets. (It runs on this thread,
    // so the wait runs the event loop.)
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QByteArray greeting;
    EXPECT_TRUE(pntest::waitUntil([&] {
        // The greeting may arrive in several parts, so they are added up until the word is
        // complete.
        greeting += client.readAll();
        return greeting.contains("WELCOME");
    })) << greeting.constData();
}

} // namespace

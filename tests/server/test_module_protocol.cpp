// The panel server inside the server module: the 100 ms variables tick,
// listener commands and pictures, key output, and the shutdown message at
// shutdown and on SIGTERM.
#include "PanelTestClient.h"
#include "support/TempDir.h"

#include "common/KeySink.h"
#include "common/Json.h"
#include "common/LogFile.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"
#include "platform/programend/ProgramEnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <thread>

using pntest::PanelTestClient;

namespace {

// Takes the place of real key output, so no test types into the desktop. It adds one per
// SendKeys() call, however many records the call carries. The counter is shared with the fixture,
// which can then read it without holding a pointer to the sink that the module owns.
class RecordingSink : public pn::TPnKeySink {
public:
    explicit RecordingSink(std::shared_ptr<std::atomic<int>> calls) : m_calls(std::move(calls)) {}
    void SendKeys(const std::vector<pn::KeyRecord> &) override { ++*m_calls; }

private:
    std::shared_ptr<std::atomic<int>> m_calls;
};

// Starts a module with no listeners configured before each test, on a port the system picks. Tests
// play the listener's part by calling ListenerEvent() themselves, and play the devices through
// loggedIn().
class ModuleProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        // The lambda keeps its own reference to the counter, so neither the factory nor the sinks
        // it makes depend on the fixture's member.
        options.createKeySink = [calls = keyCalls] { return std::make_unique<RecordingSink>(calls); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
        port = quint16(module->TcpServer()->BoundPort());
    }
    void TearDown() override { module.reset(); }

    std::unique_ptr<PanelTestClient> loggedIn(const QString &name)
    {
        auto c = std::make_unique<PanelTestClient>(port);
        c->readGreeting();
        c->sendFrame(MSG_LOGIN, name.toUtf8());
        // The login answer comes from the connection's thread; keep the
        // main thread's timer running meanwhile.
        auto answer = next(*c, MSG_LOGIN_OK);
        // An ASSERT cannot be used in a function that returns a value, so the client is returned
        // even if the login was not answered.
        EXPECT_TRUE(answer.has_value());
        return c;
    }
    // The next frame of a type, with the event loop running in between.
    std::optional<pn::TPnFrame> next(PanelTestClient &c, int type, int timeoutMs = 3000)
    {
        // The limit covers the whole search: the frequent variables frames that are skipped do not
        // extend it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            auto f = c.readFrame(5);
            if (f && f->type == type)
                return f;
        }
        return std::nullopt;
    }

    pntest::TempDir dir;
    std::shared_ptr<std::atomic<int>> keyCalls = std::make_shared<std::atomic<int>>(0);
    // Declared after dir, and therefore destroyed before the folder is removed.
    std::unique_ptr<TAppServerModule> module;
    quint16 port = 0;
};

} // namespace

TEST_F(ModuleProtocolTest, VariablesTickMergesAndEmptiesTheList)
{
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    // Connected and greeted but never logged in; it stays silent through the whole test and is
    // checked at the end.
    auto stranger = std::make_unique<PanelTestClient>(port);
    stranger->readGreeting();

    // With nothing set, each tick still sends the 8-byte empty stream.
    for (int i = 0; i < 3; ++i) {
        auto f = next(*a, MSG_VARIABLES);
        ASSERT_TRUE(f.has_value());
        // The length counts the 8 bytes that the payload leaves out, so an empty broadcast has
        // length 8 and an empty payload.
        EXPECT_EQ(f->length, 8);
        EXPECT_TRUE(f->payload.isEmpty());
    }
    // Set between two ticks: one line per name (latest spelling), removed ones never sent.
    module->SetVariable(QStringLiteral("Temp"), QStringLiteral("20"));
    // Enters through the listener route but must land in the same list as SetVariable(). No events
    // are processed between these five calls, so a tick on this thread cannot split them over two
    // broadcasts.
    module->ListenerEvent(QString(), QStringLiteral("sys"), EVENT_SET_VARIABLE, QStringLiteral("cpu"), QStringLiteral("5"));
    module->SetVariable(QStringLiteral("TEMP"), QStringLiteral("21"));
    module->SetVariable(QStringLiteral("gone"), QStringLiteral("1"));
    module->SetVariable(QStringLiteral("GONE"), QString());
    for (auto *c : {a.get(), b.get()}) {
        // Ticks from before may still be on their way: take the first
        // broadcast that carries anything.
        std::optional<pn::TPnFrame> f;
        for (int i = 0; i < 20 && (!f || f->payload.isEmpty()); ++i)
            f = next(*c, MSG_VARIABLES);
        ASSERT_TRUE(f.has_value());
        // Temp=20 is replaced by TEMP=21, cpu=5 stays, and "gone" is taken out again by the null
        // value set under "GONE", which leaves two lines.
        EXPECT_EQ(f->payload, QByteArray("TEMP=21\r\ncpu=5\r\n"));
    }
    // A device's VALUE event reaches the others through a following tick.
    a->sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":"VALUE","PARAM1":"vol","PARAM2":"7"})"));
    bool seen = false;
    for (int i = 0; i < 20 && !seen; ++i) {
        auto f = next(*b, MSG_VARIABLES);
        ASSERT_TRUE(f.has_value());
        // The comparison is exact: had TEMP and cpu stayed in the list after being sent, they
        // would appear here too.
        seen = f->payload == "vol=7\r\n";
    }
    EXPECT_TRUE(seen);
    // Anything sent to it earlier would still be waiting to be read, so this covers the whole test
    // and not just the last 300 ms.
    EXPECT_FALSE(stranger->readFrame(300).has_value()); // not logged in: no broadcast
}

TEST_F(ModuleProtocolTest, KeyEventsTypeThroughTheKeyObject)
{
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    a->sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":"KEYPRESS","PARAM1":"[CTRL] + C"})"));
    // The other device gets the event as well, which shows that the server has taken it in before
    // the key count is awaited.
    ASSERT_TRUE(next(*b, MSG_EVENT).has_value());
    // This loop processes no events, so a count that rises here was raised on another thread; that
    // is why it is atomic.
    for (int i = 0; i < 300 && keyCalls->load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(keyCalls->load(), 0) << dir.read(QStringLiteral("Data/app_log.txt")).toStdString();
}

TEST_F(ModuleProtocolTest, ListenerCommandsAndPicturesReachTheDevices)
{
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    // The cast is valid because the fixture's factory creates exactly this type.
    auto &clients = static_cast<TPnPanelTcpServer *>(module->TcpServer())->Clients();
    ASSERT_EQ(clients.Count(), 2);
    // loggedIn() returns only after waiting for the login answer, so "a" was in the list before
    // "b" connected and is item 0.
    const QString aId = clients.Items(0)->ClientId;

    module->ListenerEvent(aId, QStringLiteral("tcp"), EVENT_SEND_COMMAND, QString(), QStringLiteral("only a"));
    // An empty client id addresses all logged-in devices.
    module->ListenerEvent(QString(), QStringLiteral("tcp"), EVENT_SEND_COMMAND, QString(), QStringLiteral("everyone"));
    EXPECT_EQ(next(*a, MSG_COMMAND)->payload, QByteArray("only a"));
    EXPECT_EQ(next(*a, MSG_COMMAND)->payload, QByteArray("everyone"));
    // The first command "b" receives is the second one sent, so "only a" did not go to it.
    EXPECT_EQ(next(*b, MSG_COMMAND)->payload, QByteArray("everyone"));

    QByteArray picture;
    for (int i = 0; i < 256; ++i)
        picture.append(char(i));
    module->ListenerEvent(QString(), QStringLiteral("gallery"), EVENT_CANVAS, QStringLiteral("cam"), QString(), picture);
    // An empty picture is still sent, with empty data, rather than being skipped.
    module->ListenerEvent(QString(), QStringLiteral("gallery"), EVENT_CANVAS, QStringLiteral("blank"), QString(), {});
    auto f = next(*b, MSG_CANVAS_UPDATE);
    ASSERT_TRUE(f.has_value());
    // 256 bytes leave one over after 85 groups of three, so the base64 text has 344 characters and
    // ends in two padding signs.
    EXPECT_EQ(f->payload, "{\"name\":\"cam\",\"format\":\"0\",\"data\":\"" + picture.toBase64() + "\"}");
    auto json = pn::parseJson(f->payload);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(json.value()["data"].get<std::string>())), picture);
    EXPECT_EQ(next(*b, MSG_CANVAS_UPDATE)->payload, QByteArray(R"({"name":"blank","format":"0","data":""})"));
}

TEST_F(ModuleProtocolTest, SigtermShutsDownWithTheShutdownMessage)
{
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    auto stranger = std::make_unique<PanelTestClient>(port);
    stranger->readGreeting();

    pn::TProgramEnd end(QStringLiteral("test"));
    // The first step is left empty; the second hands its deadline on to the module, which shuts
    // down inside exec().
    end.setSteps({{}, [&](pn::TProgramEnd::Clock::time_point deadline) { return module->DataModuleDestroy(deadline); }});
    // Raised from a timer so that it arrives while exec() is running. SIGTERM's default action
    // would end the test process, so the object has to exist first.
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    EXPECT_EQ(end.exec(), 0);

    for (auto *c : {a.get(), b.get()}) {
        // Broadcasts sent before the shutdown may still be queued ahead of the message, so they
        // are passed over.
        auto f = c->readFrameOfType(MSG_SHUTDOWN, 1000);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->length, 0);
        EXPECT_FALSE(c->readFrame(200).has_value()); // nothing after it
        EXPECT_TRUE(c->closedWithin(1000));
    }
    // A client that has not logged in is disconnected too, but without the message.
    EXPECT_FALSE(stranger->readFrameOfType(MSG_SHUTDOWN, 300).has_value());
    EXPECT_TRUE(stranger->closedWithin(1000));
}

/*
 * Drives a TPnPanelServer over real loopback sockets and checks what it sends, what it hands to
 * its host and what it logs. Frames from the test clients are handled on connection threads,
 * turned into calls on RecordingHost and kept there under a mutex until the test thread looks at
 * them. The server config has to be filled in before start(), while the host's settings may change
 * as the server runs. Because the work happens on other threads, tests send a marker command and
 * wait for it before they judge what came earlier.
 */
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "server/core/PnPanelServer.h"
#include "server/core/PnProtocol.h"
#include "server/core/ServerVariables.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using pntest::PanelTestClient;

namespace {

// Records every call the server makes into the module.
class RecordingHost : public TPnPanelServerHost {
public:
    // One recorded call. Fields a call has no use for stay empty or 0, so the calls can share one
    // list and be compared in the order they came.
    struct Call {
        QString what;
        QString clientId;
        int code = 0;
        QStringList args;
    };

    TPnPanelSettings PanelSettings() const override
    {
        // The server asks for the settings from its own threads while a test may be changing them,
        // so a whole copy is made under the lock.
        std::lock_guard lock(m_mutex);
        return m_settings;
    }
    void setSettings(const TPnPanelSettings &s)
    {
        std::lock_guard lock(m_mutex);
        m_settings = s;
    }
    bool KeyPress(const QString &k) override
    {
        // The hook runs before the call is recorded and without the lock. A test can therefore go
        // on reading calls() while the hook blocks, and a recorded KeyPress means that the hook
        // has returned.
        if (beforeKeyPress)
            beforeKeyPress();
        return record({QStringLiteral("KeyPress"), {}, 0, {k}}), true;
    }
    // Runs on the connection's thread as a key is typed; set before the
    // server starts.
    std::function<void()> beforeKeyPress;
    bool KeyDown(const QString &id, const QString &k) override
    {
        return record({QStringLiteral("KeyDown"), id, 0, {k}}), true;
    }
    // Reports failure on purpose: the event table relies on it to show that a key-up that could
    // not be carried out still reaches the listeners.
    bool KeyUp(const QString &id, const QString &k) override { return record({QStringLiteral("KeyUp"), id, 0, {k}}), false; }
    void ReleaseKeys(const QString &id) override { record({QStringLiteral("ReleaseKeys"), id, 0, {}}); }
    void ClientEvent(const QString &id, int code, const QString &name, const QString &p1, const QString &p2,
                     const QString &data) override
    {
        record({QStringLiteral("ClientEvent"), id, code, {name, p1, p2, data}});
    }
    void UiReady(const QString &id, const QString &ui) override { record({QStringLiteral("UiReady"), id, 0, {ui}}); }
    void UiExit(const QString &id, const QString &ui) override { record({QStringLiteral("UiExit"), id, 0, {ui}}); }
    void ClientStatus(const QString &id, const QString &name, const QString &status, int code) override
    {
        record({QStringLiteral("ClientStatus"), id, code, {name, status}});
    }
    void ObjectData(const QString &id, const QString &json) override
    {
        // Throws on text that does not parse, which gives the tests a way to let an error escape
        // from a handler: they send MSG_OBJECT_DATA with "not json".
        if (!pn::parseJson(json).ok())
            throw std::runtime_error("ObjectData: not JSON");
        record({QStringLiteral("ObjectData"), id, 0, {json}});
    }
    // Goes to the variable store and not into the call list, so tests check it through the text
    // the store gives out.
    void SetVariable(const QString &name, const QString &value) override { variables.Set(name, value); }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    // Waits for a ClientEvent with that code and data (the tests' marker).
    bool waitFor(int code, const QString &data, int timeoutMs = 3000) const
    {
        // The steady clock keeps the time limit right even if the system time is changed during
        // the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            // Looks through a fresh copy each round, so the lock is not held during the sleep.
            // Calls from before the wait count too, so a marker has to be a text not used since
            // the last clear(). The data is the fourth argument; value(3) gives an empty text for
            // a call with fewer.
            for (const Call &c : calls())
                if (c.what == u"ClientEvent" && c.code == code && c.args.value(3) == data)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TServerVariables variables;

private:
    void record(Call c)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(c));
    }
    mutable std::mutex m_mutex;
    TPnPanelSettings m_settings;
    std::vector<Call> m_calls;
};

// Holds one server with its host, client list, log and folder. Nothing listens until start(), so a
// test can still change config after SetUp.
class PanelServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(dir.path()).mkdir(QStringLiteral("ui"));
        PnLog().setFileName(dir.file(QStringLiteral("app_log.txt")));
        PnLog().setDebugEnabled(true);
        config.DataFolder = dir.path();
        config.UiFolder = dir.file(QStringLiteral("ui"));
        // Port 0 lets the system choose a free port; client() reads the real one from
        // server.Port().
        config.Port = 0;
        config.LoopbackOnly = true;
        // Shortens the pause in the greeting so that the many logins stay quick. A test that needs
        // a peer to vanish during the greeting sets it higher.
        config.GreetingPauseMs = 1;
        config.LogLimiter = &logLimiter; // each test's lines on a budget of their own
    }
    void TearDown() override
    {
        // The server is stopped before the log lets go of its file, so the lines written while
        // closing still land in this test's folder.
        server.Deactivate();
        PnLog().setFileName(QString());
    }
    void start()
    {
        // A failed assertion leaves only start(), not the calling test, which then goes on with a
        // server that is not running.
        const auto status = server.Activate(config);
        ASSERT_TRUE(status.ok()) << status.error().toStdString();
    }
    std::unique_ptr<PanelTestClient> client()
    {
        auto c = std::make_unique<PanelTestClient>(server.Port());
        EXPECT_TRUE(c->connected());
        return c;
    }
    std::unique_ptr<PanelTestClient> loggedIn(const QString &name)
    {
        // Uses an expectation because a fatal assertion cannot stand in a function that returns a
        // value; the client is returned even when the login failed.
        auto c = client();
        EXPECT_EQ(c->login(name), MSG_LOGIN_OK);
        return c;
    }
    // Sends a command as a marker and waits until the server handled it, so
    // everything the client sent before has been handled too.
    void sync(PanelTestClient &c, const QString &marker)
    {
        // Works because the frames of one connection are handled in the order they were sent. It
        // says nothing about frames from other clients, so the marker has to be sent by the client
        // whose earlier frames matter.
        c.sendFrame(MSG_COMMAND, marker.toUtf8());
        ASSERT_TRUE(host.waitFor(CLIENT_COMMAND, marker));
    }
    QString log() const { return QString::fromUtf8(dir.read(QStringLiteral("app_log.txt"))); }

    // Members are destroyed from the last to the first, so the server goes before the host and the
    // client list it refers to, and the folder goes last. Keep this order when adding members.
    pntest::TempDir dir;
    pn::TPnLogLimiter logLimiter;
    RecordingHost host;
    TSmartIdList clients;
    TPnPanelServer server{host, clients};
    TPnPanelServerConfig config;
};

QByteArray inflate(const QByteArray &body)
{
    // The body is unpacked by the frame reader itself, which wants a whole frame, so a header with
    // the matching length is put in front. The type is 0 because only the payload is used.
    pn::TPnFrameReader r;
    r.append(pn::frameHeader(0, qint32(body.size())) + body);
    pn::TPnFrame f;
    r.next(f);
    return f.payload;
}

// Text that hardly compresses: the base64 of that many pseudo-random bytes.
QByteArray noiseText(qsizetype bytes, quint32 seed)
{
    QByteArray noise(bytes, Qt::Uninitialized);
    for (auto &ch : noise) {
        // A linear congruential step that wraps at 32 bits. The top byte is taken because the low
        // bits of such a generator repeat after short periods. The same seed gives the same text
        // on each run.
        seed = seed * 1664525u + 1013904223u;
        ch = char(seed >> 24);
    }
    // Base64 turns 3 bytes into 4 characters, so 192 * 1024 bytes become 262144 characters. Each
    // character carries 6 bits, so packing can win back about a quarter and the data on the wire
    // stays about as large as the noise.
    return noise.toBase64();
}

qint32 le32(const QByteArray &b, int at)
{
    // Lowest byte first: cc 00 00 00 gives 204. Each byte is made unsigned before it is widened,
    // or one of 0x80 and above would be extended with ones and spoil the higher bytes.
    return qint32(quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
                  quint32(quint8(b[at + 3])) << 24);
}

} // namespace

TEST(PanelServerIds, ClientIdIsAnUpperCaseGuidWithoutBraces)
{
    // 32 hex digits and 4 hyphens make 36 characters, the length other tests use to recognise a
    // client id.
    const QString id = NewClientId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_NE(id, NewClientId());
}

TEST_F(PanelServerTest, GreetingBytes)
{
    start();
    auto c = client();
    QByteArray bytes;
    // WELCOME, VERSION (each a header and a zlib payload), LOGIN_REQUEST.
    for (const auto &[type, text] : {std::pair{MSG_WELCOME, QByteArray("Connected to Panelon Server")},
                                     std::pair{MSG_SERVER_VERSION, QByteArray("1.1.5")}}) {
        // A header is 8 bytes: the type in the first four and the length of the packed payload in
        // the last four. That length says how much to read next, so a wrong one would also upset
        // the message after it.
        const QByteArray header = c->readRaw(8);
        ASSERT_EQ(header.size(), 8);
        EXPECT_EQ(le32(header, 0), type);
        const QByteArray body = c->readRaw(le32(header, 4));
        ASSERT_EQ(body.size(), le32(header, 4));
        // 78 9c is how a zlib stream at the default compression level begins. Comparing only the
        // unpacked text would let a change of level or format through.
        EXPECT_EQ(body.left(2).toHex(), QByteArray("789c"));
        EXPECT_EQ(inflate(body), text);
    }
    // Type 204 with length 0. An empty message is its header alone, with no packed empty text
    // behind it.
    EXPECT_EQ(c->readRaw(8).toHex(), QByteArray("cc000000" "00000000"));
    EXPECT_TRUE(c->quietFor(150)); // nothing more until the device logs in
}

TEST_F(PanelServerTest, LoginWithAndWithoutKey)
{
    const QString key = QStringLiteral("s3cret-Key");
    struct Case {
        const char *what;
        QString serverKey;
        // No value means that no key frame is sent, an empty text means that an empty key is sent.
        // With a server key set the first is answered by MSG_KEY_REQUIRED and the second by
        // MSG_WRONG_KEY.
        std::optional<QString> sentKey;
        int answer;
    };
    const Case cases[] = {
        {"no server key", {}, std::nullopt, MSG_LOGIN_OK},
        {"right key", key, key, MSG_LOGIN_OK},
        {"right key with blanks and line end", key, QStringLiteral("  ") + key + QStringLiteral("\r\n"), MSG_LOGIN_OK},
        {"key in other letter case", key, key.toUpper(), MSG_WRONG_KEY},
        {"wrong key", key, QStringLiteral("guess"), MSG_WRONG_KEY},
        {"empty key", key, QString(), MSG_WRONG_KEY},
        {"key asked, none sent", key, std::nullopt, MSG_KEY_REQUIRED},
    };
    start();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Changed while the server runs, so the server must ask the host for the key again and not
        // keep the one it saw at its start.
        host.setSettings({tc.serverKey, false, QStringLiteral("default.pnu")});
        auto c = client();
        EXPECT_EQ(c->login(QStringLiteral("Tablet"), tc.sentKey), tc.answer);
        // Served only when logged in.
        c->sendEmpty(MSG_GETUI);
        if (tc.answer == MSG_LOGIN_OK) {
            EXPECT_TRUE(c->readFrameOfType(MSG_UI_FILE).has_value());
        } else {
            EXPECT_TRUE(c->quietFor(200));
        }
    }
    const auto calls = host.calls();
    ASSERT_FALSE(calls.empty());
    // The first case logs in, so its status report has to be the very first call; a refused login
    // must not have put anything before it.
    EXPECT_EQ(calls.front().what, QStringLiteral("ClientStatus"));
    EXPECT_EQ(calls.front().args, (QStringList{QStringLiteral("Tablet"), QStringLiteral("Connected")}));
    EXPECT_EQ(calls.front().code, STATUS_CONNECTED);
    EXPECT_TRUE(log().contains(QStringLiteral("Login: Tablet")));
    // Letter case is ignored because one of the cases sends the key in capitals, and that form
    // must stay out of the log as well.
    EXPECT_FALSE(log().contains(key, Qt::CaseInsensitive)); // the key never reaches the log
}

// Guessing: a connection is closed after its third wrong key, and one
// address has five keys checked at once, then one a turn; a key past those
// waits for its turn and is checked then, never refused unchecked. Another
// address is checked at once. One log line names the address; no guess
// reaches the log.
TEST_F(PanelServerTest, WrongKeysAreLimitedPerConnectionAndAKeyWaitsForItsAddresssTurn)
{
    // One turn a second is short enough for the test and long enough to tell a wait from an
    // immediate answer.
    config.Door.keyCheckEveryMs = 1000;
    host.setSettings({QStringLiteral("k3y"), false, QStringLiteral("default.pnu")});
    start();
    // Gives the type of the answer, or -1 when none came in 5 s. That is well over one turn, so a
    // key that has to wait is still answered in time.
    const auto guess = [](PanelTestClient &c, const QByteArray &key) {
        c.sendFrame(MSG_LOGIN_KEY, key);
        auto f = c.readFrame(5000);
        return f ? f->type : -1;
    };
    auto first = client();
    first->readGreeting();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(guess(*first, "guess-a" + QByteArray::number(i)), MSG_WRONG_KEY) << i;
    EXPECT_TRUE(first->closedWithin(3000));

    auto second = client();
    second->readGreeting();
    // Three guesses on the first connection and two here make the five that are checked at once.
    // Stopping at two also keeps this connection below its own limit of three.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(guess(*second, "guess-b" + QByteArray::number(i)), MSG_WRONG_KEY) << i;
    // Five checked: the right key waits for the address's next turn, then
    // is taken.
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(guess(*second, "k3y"), MSG_LOGIN_OK);
    // Half a turn is asked for, not a full 1000 ms, because part of the turn may have passed
    // before the timer was started.
    EXPECT_GE(waited.elapsed(), 500);

    // Connects to the same server from a second loopback address. Its key is right and gets its
    // answer although the first address has used up its checks.
    auto other = std::make_unique<PanelTestClient>(PanelTestClient::socketFrom(0x7F000002), 0x7F000001, server.Port());
    ASSERT_TRUE(other->connected());
    EXPECT_EQ(other->login(QStringLiteral("other"), QStringLiteral("k3y")), MSG_LOGIN_OK);

    // Five guesses were wrong, yet the address is named once.
    EXPECT_EQ(log().count(QStringLiteral("Login: wrong key from 127.0.0.1")), 1) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("guess-")));
    EXPECT_FALSE(log().contains(QStringLiteral("k3y")));
}

// A key waiting for its turn is never answered unchecked, and its
// connection still ends at the login deadline, or when its peer closes it.
TEST_F(PanelServerTest, AConnectionWhoseKeyWaitsEndsAtItsDeadlineOrItsPeersClose)
{
    // One check at once and the next a minute later: after the spender's guess no other key from
    // this address can have its turn while the test runs.
    config.Door.keyChecksAtOnce = 1;
    config.Door.keyCheckEveryMs = 60000;
    config.LoginTimeoutMs = 1500;
    host.setSettings({QStringLiteral("k3y"), false, QStringLiteral("default.pnu")});
    start();
    auto spender = client();
    spender->readGreeting();
    spender->sendFrame(MSG_LOGIN_KEY, "guess");
    ASSERT_EQ(spender->readFrame()->type, MSG_WRONG_KEY);

    auto waiting = client();
    waiting->readGreeting();
    waiting->sendFrame(MSG_LOGIN_KEY, "k3y");
    auto leaving = client();
    leaving->readGreeting();
    leaving->sendFrame(MSG_LOGIN_KEY, "k3y");
    // Three connections in the log mean that the server has taken this one too. Closing it sooner
    // could end it before its key was waiting.
    ASSERT_TRUE(pntest::waitUntil([&] { return log().count(QStringLiteral("Connection from")) == 3; }));
    leaving.reset();
    EXPECT_TRUE(pntest::waitUntil([&] { return log().contains(QStringLiteral("Closed by the peer while its key waited")); }))
        << log().toStdString();
    // No answer at all, and closed at the deadline.
    EXPECT_FALSE(waiting->readFrame(1000).has_value());
    // The silence before this covers 1000 ms of the 1500 ms deadline; the close may then take up
    // to 3 s more on a slow machine.
    EXPECT_TRUE(waiting->closedWithin(3000));
    EXPECT_TRUE(log().contains(QStringLiteral("Not logged in within 1.5 s")));
    // Both counts have to come back to 0, or a waiting key would keep its connection's place after
    // the close.
    EXPECT_TRUE(pntest::waitUntil([&] { return server.ConnectionCount() == 0 && server.WaitingCount() == 0; }));
}

TEST_F(PanelServerTest, KeyLessServerAndLoginKeyFrames)
{
    start();
    auto c = client();
    c->readGreeting();
    // A key frame without a server key: empty is fine, anything else is refused
    // and logs the device out again.
    c->sendFrame(MSG_LOGIN_KEY, QByteArray());
    EXPECT_EQ(c->readFrame()->type, MSG_LOGIN_OK);
    c->sendFrame(MSG_LOGIN_KEY, QByteArray("x"));
    EXPECT_EQ(c->readFrame()->type, MSG_WRONG_KEY);
    auto other = loggedIn(QStringLiteral("other"));
    // A joystick event is relayed but causes no key and no listener call, so the relay is the one
    // effect to look for.
    other->sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":"JOYSTICK"})"));
    sync(*other, QStringLiteral("m1"));
    EXPECT_TRUE(c->quietFor(200)); // logged out: no relay
    // An empty login name is taken as it is.
    auto anon = client();
    EXPECT_EQ(anon->login(QString()), MSG_LOGIN_OK);
}

TEST_F(PanelServerTest, RequestsBeforeLoginAreIgnored)
{
    // Both files exist, so silence in answer to the requests below comes from the missing login
    // and not from a missing file.
    dir.write(QStringLiteral("uimanager.cfg"), "{}");
    dir.write(QStringLiteral("ui/default.pnu"), "{}");
    start();
    auto c = client();
    c->readGreeting();
    c->sendEmpty(MSG_GETUI);
    c->sendFrame(MSG_UI_LIST, QByteArray());
    c->sendFrame(MSG_COMMAND, QByteArray("RUN x"));
    c->sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":"KEYPRESS","PARAM1":"A"})"));
    c->sendFrame(MSG_UI_READY, QByteArray("main"));
    // The host throws on this text, so if it were handed over the connection would end and the
    // login at the bottom would fail.
    c->sendFrame(MSG_OBJECT_DATA, QByteArray("not json"));
    auto watcher = loggedIn(QStringLiteral("watcher"));
    EXPECT_TRUE(c->quietFor(300));
    EXPECT_TRUE(watcher->quietFor(100)); // the event was not relayed either
    // The watcher's login is reported as ClientStatus; any other kind of call would have come from
    // a frame sent before login.
    for (const auto &call : host.calls())
        EXPECT_EQ(call.what, QStringLiteral("ClientStatus")) << call.what.toStdString();
    // Still connected, and it can log in now.
    c->sendFrame(MSG_LOGIN, QByteArray("late"));
    EXPECT_EQ(c->readFrame()->type, MSG_LOGIN_OK);
}

TEST_F(PanelServerTest, GetUiServesPlainNamesOnly)
{
    // The file that the climbing paths point to really exists, as does the one in the subfolder.
    // An empty answer therefore means that the name was refused, not that nothing was found.
    dir.write(QStringLiteral("setup.ini"), "[SERVER]\r\nSERVERKEY=top\r\n");
    dir.write(QStringLiteral("ui/default.pnu"), "{\"name\":\"Default\"}");
    dir.write(QStringLiteral("ui/bom.pnu"), "\xEF\xBB\xBF{\"name\":\"B\xC3\xA4r\"}");
    QDir(dir.path()).mkpath(QStringLiteral("ui/sub"));
    dir.write(QStringLiteral("ui/sub/inner.pnu"), "{}");
    start();
    auto c = loggedIn(QStringLiteral("t"));
    struct Case {
        QByteArray request;
        QByteArray served; // empty: MSG_UI_FILE with length 0
    };
    // An empty request stands for the default panel. Names with either kind of slash, dot names, a
    // folder and full paths get the same empty answer as a missing file.
    const Case cases[] = {
        {"", "{\"name\":\"Default\"}"},
        {"default.pnu", "{\"name\":\"Default\"}"},
        {"bom.pnu", "{\"name\":\"B\xC3\xA4r\"}"}, // byte-order mark dropped
        {"missing.pnu", ""},
        {"../setup.ini", ""},
        {"..\\setup.ini", ""},
        {"..", ""},
        {".", ""},
        {"sub", ""},
        {"sub/inner.pnu", ""},
        {dir.file(QStringLiteral("setup.ini")).toUtf8(), ""},
        {"C:\\Windows\\win.ini", ""},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.request.toStdString());
        c->sendFrame(MSG_GETUI, tc.request);
        auto f = c->readFrameOfType(MSG_UI_FILE);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->payload, tc.served);
        if (tc.served.isEmpty()) {
            // A packed empty text would unpack to the same empty payload but have a length above
            // 0, so the length on the wire is checked as well.
            EXPECT_EQ(f->length, 0);
        }
    }
}

TEST_F(PanelServerTest, UiListIsTheLibraryFileOrNothing)
{
    start();
    auto c = loggedIn(QStringLiteral("t"));
    c->sendFrame(MSG_UI_LIST, QByteArray("ignored"));
    // Unlike a panel request, which is answered with an empty frame, a missing list gets no answer
    // at all; the log line is the only sign of it.
    EXPECT_TRUE(c->quietFor(300));
    EXPECT_TRUE(log().contains(QStringLiteral("Missing File: uimanager.cfg")));

    // The raw text is broken off around the accented letter so that its two UTF-8 bytes can be
    // written as escapes, which a raw string would leave as plain characters.
    const QByteArray library = R"({"default.pnu":{"version":"1","name":"Caf)" "\xC3\xA9" R"(","width":"1024","height":"768",)"
                               R"("hidden":"false","filename":"default.pnu","author":"","url":"","description":"","icon":""}})";
    // The three bytes of the byte-order mark are put in front of the file and must be gone from
    // the answer, with the rest unchanged.
    dir.write(QStringLiteral("uimanager.cfg"), "\xEF\xBB\xBF" + library);
    c->sendEmpty(MSG_UI_LIST);
    auto f = c->readFrameOfType(MSG_UI_LIST);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->payload, library);
}

TEST_F(PanelServerTest, EventIsRelayedToOtherLoggedInDevicesOnlyBeforeItsKeyIsTyped)
{
    // The key is typed only once the others have the event (or after 5 s).
    std::atomic<bool> othersHaveIt{false}, typedAfterTheRelay{false};
    // Blocks the connection's thread inside the key press. If the relay came after the key, the
    // others could not get the event during the block, and the limit of 5 s ends the wait so that
    // the test fails and does not hang. The hook refers to locals of this test, so no key may be
    // typed once the test body has ended.
    host.beforeKeyPress = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!othersHaveIt && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        typedAfterTheRelay = othersHaveIt.load();
    };
    start();
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    auto d = loggedIn(QStringLiteral("d"));
    auto stranger = client();
    stranger->readGreeting();
    // Escapes, blanks and a character outside ASCII are there because the others must get the text
    // byte for byte, not a version that was parsed and written again.
    const QByteArray event = R"({"EVENT":"KEYPRESS","NAME":"btn1","PARAM1":"[CTRL] + C","PARAM2":"","DATA":"RUN x\r\n€"})";
    a->sendFrame(MSG_EVENT, event);
    for (auto *peer : {b.get(), d.get()}) {
        auto f = peer->readFrameOfType(MSG_EVENT);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->payload, event);
    }
    othersHaveIt = true;
    // The call is recorded after the hook has returned, so once it is seen the flag has its final
    // value.
    ASSERT_TRUE(pntest::waitUntil([&] {
        for (const auto &call : host.calls())
            if (call.what == u"KeyPress")
                return true;
        return false;
    }));
    EXPECT_TRUE(typedAfterTheRelay);
    EXPECT_TRUE(a->quietFor(200));
    EXPECT_TRUE(stranger->quietFor(50));
}

TEST_F(PanelServerTest, EventWordsBecomeKeysAndListenerCalls)
{
    start();
    auto c = loggedIn(QStringLiteral("t"));
    struct Case {
        const char *what;
        QByteArray json;
        bool blockKey;
        std::vector<std::string> keys; // key calls expected, "KeyPress:A"
        // With 0 no listener call may be made; the event may still be relayed or logged.
        int code;                      // listener code, 0: none
        std::vector<std::string> args; // name, param1, param2, data
    };
    // Key events pass DATA on as the fourth argument, while value, mouse and sensor events leave
    // it empty even when it was sent. For example the value row sends DATA "x" and expects s, vol,
    // 42 and an empty text.
    const Case cases[] = {
        {"keypress", R"({"EVENT":"KEYPRESS","NAME":"b","PARAM1":"[SHIFT] + A","PARAM2":"p","DATA":"d"})", false,
         {"KeyPress:[SHIFT] + A"}, CLIENT_KEYPRESS, {"b", "[SHIFT] + A", "p", "d"}},
        {"keypress blocked", R"({"EVENT":"KEYPRESS","PARAM1":"A"})", true, {}, CLIENT_KEYPRESS, {"", "A", "", ""}},
        {"keypress without key", R"({"EVENT":"KEYPRESS","DATA":"RUN calc"})", false, {}, CLIENT_KEYPRESS, {"", "", "", "RUN calc"}},
        {"keydown", R"({"EVENT":"KEYDOWN","PARAM1":"F5","DATA":"d"})", false, {"KeyDown:F5"}, CLIENT_KEYDOWN, {"", "F5", "", "d"}},
        {"keyup failing still calls", R"({"EVENT":"KEYUP","PARAM1":"F5"})", false, {"KeyUp:F5"}, CLIENT_KEYUP, {"", "F5", "", ""}},
        {"keydown blocked", R"({"EVENT":"KEYDOWN","PARAM1":"F5"})", true, {}, CLIENT_KEYDOWN, {"", "F5", "", ""}},
        // Blocking stops presses, never a release.
        {"keyup blocked still goes out", R"({"EVENT":"KEYUP","PARAM1":"F5"})", true, {"KeyUp:F5"}, CLIENT_KEYUP, {"", "F5", "", ""}},
        {"value", R"({"EVENT":"VALUE","NAME":"s","PARAM1":"vol","PARAM2":"42","DATA":"x"})", false, {}, CLIENT_VALUE, {"s", "vol", "42", ""}},
        {"mousedown", R"({"EVENT":"MOUSEDOWN","NAME":"n","PARAM1":"1","PARAM2":"2","DATA":"x"})", false, {}, CLIENT_MOUSEDOWN, {"n", "1", "2", ""}},
        {"mousemove", R"({"EVENT":"MOUSEMOVE","PARAM1":"1"})", false, {}, CLIENT_MOUSEMOVE, {"", "1", "", ""}},
        {"mouseup", R"({"EVENT":"MOUSEUP","PARAM2":"2"})", false, {}, CLIENT_MOUSEUP, {"", "", "2", ""}},
        {"sensor", R"({"EVENT":"SENSOR","NAME":"gyro","PARAM1":"0.5","DATA":"x"})", false, {}, CLIENT_SENSOR, {"gyro", "0.5", "", ""}},
        {"joystick", R"({"EVENT":"JOYSTICK","PARAM1":"A"})", false, {}, 0, {}},
        {"log", R"({"EVENT":"LOG","NAME":"panel","DATA":"hello"})", false, {}, 0, {}},
        {"lower case word", R"({"EVENT":"keypress","PARAM1":"A"})", false, {}, 0, {}},
        // A value equal to a member name is not a member name.
        {"name that reads DATA", R"({"EVENT":"KEYPRESS","NAME":"DATA","DATA":"real"})", false, {}, CLIENT_KEYPRESS, {"DATA", "", "", "real"}},
        // A number stops the reading: what came before counts, the rest is empty.
        {"number stops", R"({"EVENT":"KEYDOWN","NAME":"n","PARAM1":5,"DATA":"lost"})", false, {}, CLIENT_KEYDOWN, {"n", "", "", ""}},
        {"object stops", R"({"EVENT":"SENSOR","NAME":{"x":"y"},"DATA":"lost"})", false, {}, CLIENT_SENSOR, {"", "", "", ""}},
        {"broken json keeps what was read", R"({"EVENT":"SENSOR","NAME":"n",)", false, {}, CLIENT_SENSOR, {"n", "", "", ""}},
        {"other members skipped", R"({"X":{"EVENT":"LOG"},"Y":[1,true],"EVENT":"MOUSEUP","Z":3})", false, {}, CLIENT_MOUSEUP, {"", "", "", ""}},
        {"not json", "KEYPRESS A", false, {}, 0, {}},
    };
    // Numbered markers keep the waits of the cases apart.
    int n = 0;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Switched while the device stays connected, so blocking has to be looked up for each
        // event and not once at login.
        host.setSettings({QString(), tc.blockKey, QStringLiteral("default.pnu")});
        // The previous case ended with a sync, so none of its calls can still arrive after this.
        host.clear();
        c->sendFrame(MSG_EVENT, tc.json);
        sync(*c, QStringLiteral("marker %1").arg(++n));
        QStringList keys;
        std::vector<RecordingHost::Call> events;
        for (const auto &call : host.calls()) {
            // Takes in KeyPress, KeyDown and KeyUp. ReleaseKeys begins with another word and stays
            // out. The marker's own CLIENT_COMMAND is left out of the events below for the same
            // reason: it belongs to the test.
            if (call.what.startsWith(u"Key"))
                keys << call.what + u':' + call.args.value(0);
            else if (call.what == u"ClientEvent" && call.code != CLIENT_COMMAND)
                events.push_back(call);
        }
        auto strings = [](const std::vector<std::string> &v) {
            QStringList l;
            for (const auto &x : v)
                l << QString::fromStdString(x);
            return l;
        };
        EXPECT_EQ(keys, strings(tc.keys));
        if (tc.code == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].code, tc.code);
            EXPECT_EQ(events[0].args, strings(tc.args));
            EXPECT_EQ(events[0].clientId.size(), 36);
        }
    }
    EXPECT_TRUE(log().contains(QStringLiteral(": [UI] panel: hello\r\n")));
    EXPECT_TRUE(log().contains(QStringLiteral("[ERROR] EventHandler:: value of PARAM1 is a number, not a string\r\n")));
    EXPECT_TRUE(log().contains(QStringLiteral("[ERROR] EventHandler:: value of NAME is an object, not a string\r\n")));
    // Only the value event writes a variable: PARAM1 is its name and PARAM2 its text. The many
    // other events in the table must have left nothing here.
    EXPECT_EQ(host.variables.TakeText(), QStringLiteral("vol=42\r\n"));
}

TEST_F(PanelServerTest, OtherClientFramesGoToTheListeners)
{
    start();
    auto c = loggedIn(QStringLiteral("t"));
    // The ignored frames show up as missing entries: seven frames and the marker are sent after
    // this point or here, and the list below holds four calls.
    c->sendFrame(MSG_COMMAND, QByteArray()); // empty text: ignored
    c->sendEmpty(MSG_COMMAND);
    c->sendFrame(MSG_UI_READY, QByteArray("  main \r\n"));
    c->sendFrame(MSG_UI_EXIT, QByteArray("main"));
    c->sendFrame(MSG_OBJECT_DATA, QByteArray(R"( {"NAME":"cv","WIDTH":10,"HEIGHT":20} )"));
    c->sendFrame(7, QByteArray("x"));   // server-to-client type: ignored
    c->sendFrame(999, QByteArray("x")); // unknown: ignored
    sync(*c, QStringLiteral("end"));
    QStringList seen;
    for (const auto &call : host.calls())
        if (call.what != u"ClientStatus")
            seen << call.what + u'|' + call.args.join(u'|');
    // The list is compared as a whole, so order and trimming count. The last entry is the marker:
    // its name and two parameters are empty, so joining them with the data "end" gives four bars
    // in a row.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("UiReady|main"), QStringLiteral("UiExit|main"),
                                 QStringLiteral(R"(ObjectData|{"NAME":"cv","WIDTH":10,"HEIGHT":20})"),
                                 QStringLiteral("ClientEvent||||end")}));
    // An error that escapes a handler ends that connection only.
    auto other = loggedIn(QStringLiteral("o"));
    // Here the host's exception leaves the handler. The other device logged in before it and is
    // used afterwards to show that the server goes on.
    c->sendFrame(MSG_OBJECT_DATA, QByteArray("not json"));
    EXPECT_TRUE(c->closedWithin(3000));
    sync(*other, QStringLiteral("still here"));
}

TEST_F(PanelServerTest, ShutdownReachesEveryLoggedInDeviceBeforeTheClose)
{
    start();
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    auto stranger = client();
    stranger->readGreeting();
    // An empty id addresses the logged-in devices. The stranger is connected as well but must get
    // nothing.
    server.Send(QString(), MSG_SHUTDOWN, nullptr, true);
    // Called straight after Send, so Deactivate has to let the queued frame out before it closes
    // the sockets.
    server.Deactivate();
    for (auto *c : {a.get(), b.get()}) {
        auto f = c->readFrame();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->type, MSG_SHUTDOWN);
        EXPECT_EQ(f->length, 0);
        EXPECT_TRUE(c->closedWithin(1000));
    }
    EXPECT_FALSE(stranger->readFrame(500).has_value());
    EXPECT_TRUE(stranger->closedWithin(100));
    // Deactivate returns only after the connections have left the list, so no waiting is needed
    // here.
    EXPECT_EQ(clients.Count(), 0);
}

TEST_F(PanelServerTest, ClientListFollowsConnections)
{
    start();
    auto first = loggedIn(QStringLiteral("first"));
    auto second = loggedIn(QStringLiteral("second"));
    auto third = loggedIn(QStringLiteral("third"));
    EXPECT_EQ(clients.Count(), 3);
    first.reset();
    second.reset();
    // The closes are noticed by the connections' own threads, so the count drops some time later;
    // 300 rounds of 10 ms allow about 3 s.
    for (int i = 0; i < 300 && clients.Count() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Fatal, because the lines below reach into the first entry and mean nothing if the list is
    // empty.
    ASSERT_EQ(clients.Count(), 1);
    EXPECT_EQ(clients.Items(0)->Name, QStringLiteral("third"));
    EXPECT_EQ(clients.Items(0)->PeerIP, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(clients.Items(0)->LoggedIn.load());
    // The entry is freed by its connection's thread once third goes; the
    // list's lock taken again here orders these reads before that.
    EXPECT_EQ(clients.Count(), 1);
}

// MAXCONNECTIONS counts the devices that logged in: when every place is
// taken a newcomer is closed before any greeting, and one that logs in
// later finds no place either.
TEST_F(PanelServerTest, ConnectionsBeyondTheLimitAreClosedBeforeAnyGreeting)
{
    config.MaxConnections = 2;
    start();
    auto a = loggedIn(QStringLiteral("a"));
    auto b = loggedIn(QStringLiteral("b"));
    auto c = client();
    // Asks for a single byte: even the start of a greeting would fail this.
    EXPECT_EQ(c->readRaw(1, 2000), QByteArray());
    EXPECT_TRUE(c->closedWithin(1000));

    // b logs out with a wrong key: a newcomer is greeted and takes the place.
    b->sendFrame(MSG_LOGIN_KEY, QByteArray("wrong"));
    ASSERT_TRUE(b->readFrameOfType(MSG_WRONG_KEY).has_value());
    auto d = client();
    EXPECT_EQ(d->login(QStringLiteral("d")), MSG_LOGIN_OK);
    // The connection of b is still open, but its place went to d. With a and d logged in both
    // places are taken, so this login is refused by closing.
    b->sendFrame(MSG_LOGIN, QByteArray("b again"));
    EXPECT_TRUE(b->closedWithin(3000));
    EXPECT_TRUE(log().contains(QStringLiteral("Connection limit reached; closing")));
    sync(*a, QStringLiteral("a stays"));

    // With 0 there is no limit: two devices are logged in, as many as before, and a newcomer is
    // greeted again.
    server.SetMaxConnections(0);
    auto e = client();
    EXPECT_NO_THROW(e->readGreeting());
}

// Connections that have not logged in are bounded on their own, a few per
// address; only one past its first seconds makes room; they keep no device
// out and end at the login timeout.
TEST_F(PanelServerTest, ConnectionsThatDoNotLogInNeitherKeepDevicesOutNorStay)
{
    config.MaxConnections = 5;
    config.LoginTimeoutMs = 4000;
    // Six in all and two per address, so three addresses with two connections each fill the room
    // exactly.
    config.Door.waitingConnections = 6;
    config.Door.waitingPerAddress = 2;
    config.Door.firstSecondsMs = 1500;
    start();
    // Adds the number to the start of the loopback range, which gives each number a source address
    // of its own without any network setup.
    const auto from = [&](int host) {
        return std::make_unique<PanelTestClient>(PanelTestClient::socketFrom(0x7F000000 + quint32(host)), 0x7F000001,
                                                 server.Port());
    };
    std::vector<std::unique_ptr<PanelTestClient>> idle;
    for (int host = 10; host < 13; ++host)
        for (int i = 0; i < 2; ++i)
            idle.push_back(from(host));
    // Full, every one in its first seconds: a third from one address and
    // a newcomer from another, taken right after them, are closed
    // unanswered.
    std::vector<std::unique_ptr<PanelTestClient>> late;
    // The two are turned away for different reasons: address 10 already has its two connections,
    // while address 20 has none but the total of six is reached.
    for (int host : {10, 20})
        late.push_back(from(host));
    for (auto &c : late) {
        EXPECT_EQ(c->readRaw(1, 1000), QByteArray());
        EXPECT_TRUE(c->closedWithin(1000));
    }
    for (auto &c : idle)
        c->readGreeting();
    EXPECT_EQ(server.WaitingCount(), 6);

    // Past their first seconds, the oldest makes room for a device; those
    // that logged in wait no more, so the next ones find room.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    // The sleep of 1600 ms is just over the 1500 ms of protection and well under the login timeout
    // of 4000 ms, so the idle connections can now be pushed out but have not ended by themselves.
    std::vector<std::unique_ptr<PanelTestClient>> devices;
    // The first device finds six waiting and pushes out the oldest. Once it has logged in five are
    // waiting, so the second takes the sixth place and frees it again by logging in, and so does
    // the third.
    for (int i = 0; i < 3; ++i) {
        auto device = from(30 + i);
        ASSERT_EQ(device->login(QStringLiteral("device %1").arg(i)), MSG_LOGIN_OK) << i;
        sync(*device, QStringLiteral("device %1 served").arg(i));
        devices.push_back(std::move(device));
    }
    // Connections are taken in the order they were made, so the front of the list is the oldest.
    EXPECT_TRUE(idle.front()->closedWithin(3000));
    // The idle ones left are closed at the login timeout; the devices stay.
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_TRUE(idle[i]->closedWithin(5000)) << i;
    for (int i = 0; i < 500 && server.ConnectionCount() != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.ConnectionCount(), 3);
    EXPECT_TRUE(log().contains(QStringLiteral("Not logged in within 4 s")));
    // The log names the first device, the one for which room had to be made.
    EXPECT_TRUE(log().contains(QStringLiteral("to make room for a newcomer from 127.0.0.30")));
    sync(*devices.back(), QStringLiteral("still here"));
}

// A port check connects and closes before the greeting is out: the
// greeting's sends fail on a peer that is gone, which is no error here.
// One gone before the server took it is let go without a word.
TEST_F(PanelServerTest, AConnectionClosedBeforeItsGreetingIsNoError)
{
    // Long enough for the peer to be gone while the greeting is still being sent.
    config.GreetingPauseMs = 200;
    start();
    for (int i = 0; i < 5; ++i) {
        PanelTestClient check(PanelTestClient::socketFrom(0x7F000001 + quint32(i)), 0x7F000001, server.Port());
        // Waits until the server has taken the connection before the client goes out of scope and
        // closes it. Each round uses another address and expects one more line, so limits per
        // address do not come into play.
        ASSERT_TRUE(pntest::waitUntil([&] { return log().count(QStringLiteral("[TCP] - Connection from")) == i + 1; }));
    }
    {
        // Closed while it waits in the queue of connections to take.
        std::vector<std::unique_ptr<PanelTestClient>> gone;
        for (int i = 0; i < 20; ++i)
            gone.push_back(std::make_unique<PanelTestClient>(PanelTestClient::socketFrom(0x7F000010 + quint32(i)),
                                                             0x7F000001, server.Port()));
    }
    // How many of the twenty were still in the queue depends on timing, so no fixed number is
    // expected. What must hold is that each logged connection also has its disconnect line and
    // that none is left open.
    EXPECT_TRUE(pntest::waitUntil([&] {
        return server.ConnectionCount() == 0
            && log().count(QStringLiteral("[TCP] - Disconnect")) == log().count(QStringLiteral("[TCP] - Connection from"));
    }));
    // The five from the first loop were seen by the server for certain, which keeps the comparison
    // above from passing on two empty counts.
    EXPECT_GE(log().count(QStringLiteral("[TCP] - Disconnect")), 5);
    EXPECT_FALSE(log().contains(QStringLiteral("[ERROR]"))) << log().toStdString();
}

TEST_F(PanelServerTest, OversizedOrStalledFramesCloseTheConnection)
{
    config.ReadTimeoutMs = 300;
    start();
    struct Case {
        const char *what;
        bool login;
        QByteArray bytes;
        bool closes;
    };
    // The packed payload without its 8-byte header, so that the cases can cut header and payload
    // at places of their own.
    const QByteArray body = pn::encodeFrame(MSG_COMMAND, QByteArray(200, 'c')).mid(8);
    // The first case is one byte over 16 MiB and sends only the header, so the length alone must
    // be enough to close. The payload case stops after 10 bytes, the header case after 5 of 8.
    const Case cases[] = {
        {"length over 16 MiB", true, pn::frameHeader(MSG_EVENT, 16 * 1024 * 1024 + 1), true},
        {"big frame before login", false, pn::encodeFrame(MSG_LOGIN, QByteArray(20000, 'n')).left(9000), true},
        {"payload stalls half-way", true, pn::frameHeader(MSG_COMMAND, qint32(body.size())) + body.left(10), true},
        {"header stalls: the frame may still complete", true, pn::frameHeader(MSG_COMMAND, qint32(body.size())).left(5), false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        auto c = client();
        if (tc.login)
            ASSERT_EQ(c->login(QStringLiteral("x")), MSG_LOGIN_OK);
        else
            c->readGreeting();
        c->sendRaw(tc.bytes);
        // 1500 ms is five times the read timeout, so the connection that should stay open has
        // clearly outlived it.
        EXPECT_EQ(c->closedWithin(1500), tc.closes);
        if (!tc.closes) {
            // Sends the 3 header bytes still owed and then the payload. The command arriving whole
            // shows that the first 5 bytes were kept through the pause.
            c->sendRaw(pn::frameHeader(MSG_COMMAND, qint32(body.size())).mid(5) + body);
            EXPECT_TRUE(host.waitFor(CLIENT_COMMAND, QString(200, u'c')));
        }
    }
    EXPECT_TRUE(log().contains(QStringLiteral("over the limit")));
    EXPECT_TRUE(log().contains(QStringLiteral("[Server ReadStream] :: read timed out inside a payload")));
}

TEST_F(PanelServerTest, DeviceThatStopsReadingDoesNotHoldUpTheOthers)
{
    config.SendDeadlineMs = 1000;
    start();
    // A small receive buffer of 4096 bytes makes the server's sends back up soon once this client
    // stops reading.
    auto stuck = std::make_unique<PanelTestClient>(server.Port(), 4096);
    ASSERT_EQ(stuck->login(QStringLiteral("stuck")), MSG_LOGIN_OK);
    auto reader = loggedIn(QStringLiteral("reader"));

    // Incompressible commands fill the stuck device's buffers quickly.
    const QByteArray text = noiseText(256 * 1024, 12345);
    int received = 0;
    for (int i = 0; i < 40; ++i) {
        // The reader takes each broadcast before the next is sent, so frames pile up for the stuck
        // device alone and the reader cannot run into the deadline itself.
        server.Send(QString(), MSG_COMMAND, &text, true);
        auto f = reader->readFrameOfType(MSG_COMMAND);
        ASSERT_TRUE(f.has_value()) << i;
        // Adds 1 when the text has its full length, so a frame that was cut short lowers the final
        // count.
        received += f->payload.size() == text.size();
    }
    // Forty broadcasts, far more than the stuck device's buffers hold: a
    // writer that blocked on it would never have delivered them.
    EXPECT_EQ(received, 40);
    // The stuck device is dropped after its deadline; the reader stays.
    for (int i = 0; i < 400 && server.ConnectionCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("device dropped")));
    sync(*reader, QStringLiteral("alive"));
}

// A device that reads slowly has frames waiting for it; the variables of
// the next tick go ahead of them, not behind.
TEST_F(PanelServerTest, AVariablesFrameGoesAheadOfWhatWaitsForADevice)
{
    start();
    auto slow = std::make_unique<PanelTestClient>(server.Port(), 4096);
    ASSERT_EQ(slow->login(QStringLiteral("slow")), MSG_LOGIN_OK);
    const QByteArray text = noiseText(192 * 1024, 99);
    // None of these is read yet. About 192 KiB each is far more than the small buffer takes, so
    // most of the twenty are still waiting in the server when the variables are sent.
    for (int i = 0; i < 20; ++i)
        server.Send(QString(), MSG_COMMAND, &text, true);
    const QByteArray variables = "probe=1\r\n";
    server.Send(QString(), MSG_VARIABLES, &variables, true);
    int before = 0;
    for (;;) {
        auto f = slow->readFrame(5000);
        ASSERT_TRUE(f) << before;
        // The text is compared too, so that a variables frame from elsewhere would not end the
        // loop early.
        if (f->type == MSG_VARIABLES && f->payload == variables)
            break;
        // Counts the commands that came first. A variables frame put at the end of the queue would
        // give 20 here.
        before += f->type == MSG_COMMAND;
    }
    // At most those the socket had taken, and the one under way.
    EXPECT_LE(before, 4);
}

TEST_F(PanelServerTest, EveryWayAConnectionEndsReleasesTheKeysItsDeviceHolds)
{
    config.SendDeadlineMs = 500;
    start();
    const QByteArray noise = noiseText(256 * 1024, 7);
    struct Case {
        const char *what;
        int rcvBuf;
        // Takes the client's pointer by reference so that a case can destroy the client itself,
        // which is how the device closes.
        std::function<void(std::unique_ptr<PanelTestClient> &)> end;
    };
    // The shutdown stands last because it stops the server. The other cases end one connection and
    // leave the server running for the next.
    const Case cases[] = {
        {"the device closes", 0, [](std::unique_ptr<PanelTestClient> &c) { c.reset(); }},
        {"a wrong key logs it out", 0, [](std::unique_ptr<PanelTestClient> &c) {
             c->sendFrame(MSG_LOGIN_KEY, QByteArray("guess"));
             EXPECT_TRUE(c->readFrameOfType(MSG_WRONG_KEY).has_value());
         }},
        {"an error in a handler ends it", 0, [](std::unique_ptr<PanelTestClient> &c) {
             c->sendFrame(MSG_OBJECT_DATA, QByteArray("not json"));
         }},
        {"it stops reading and is dropped", 4096, [&](std::unique_ptr<PanelTestClient> &) {
             // Far more than its buffers hold: it takes no byte for the deadline.
             for (int i = 0; i < 40; ++i)
                 server.Send(QString(), MSG_COMMAND, &noise, true);
         }},
        {"the server shuts down", 0, [&](std::unique_ptr<PanelTestClient> &) {
             server.Send(QString(), MSG_SHUTDOWN, nullptr, true);
             server.Deactivate();
         }},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // A case that follows a shutdown needs the server started again.
        if (!server.Active())
            start();
        // Removes the previous holder's calls, or its key press could be mistaken for the new one.
        host.clear();
        auto c = std::make_unique<PanelTestClient>(server.Port(), tc.rcvBuf);
        ASSERT_EQ(c->login(QStringLiteral("holder")), MSG_LOGIN_OK);
        c->sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":"KEYDOWN","PARAM1":"A"})"));
        sync(*c, QStringLiteral("held"));
        // The client does not know the id the server gave it, so the id is taken from the recorded
        // key press.
        QString holder;
        for (const auto &call : host.calls())
            if (call.what == u"KeyDown")
                holder = call.clientId;
        ASSERT_EQ(holder.size(), 36);

        // Except where the case destroys it, the client stays open until the end of the round, so
        // a release seen below comes from this ending and not from the client's destructor.
        tc.end(c);
        // The id has to match as well, so that keys released for another connection do not count.
        const auto released = [&] {
            for (const auto &call : host.calls())
                if (call.what == u"ReleaseKeys" && call.clientId == holder)
                    return true;
            return false;
        };
        // Allows 10 s, since the device that stops reading is dropped only after the send deadline
        // of 500 ms has run out on a full buffer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(released());
    }
}

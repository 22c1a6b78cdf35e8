/*
 * Drives the TCP and UDP listeners through real loopback sockets and checks the JSON splitter and
 * the key comparison on their own. The clients live on the test's thread and their sockets
 * progress while the event loop runs, so most steps wait in waitUntil. The fixture's callback
 * appends every event to a list that variable and count search afterwards. Tests set port 0, start
 * the listener and only then ask which port the system gave it. A TCP exchange ends with a marker
 * request whose reply is known, so a request that got no reply can be told from one whose reply is
 * late.
 */
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/ListenerKinds.h"
#include "common/DoorGuard.h"
#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(JsonObjectSplitter, CutsWholeObjectsOutOfTheStream)
{
    struct Case {
        const char *name;
        // Each chunk is one append, as one read from a socket would be; an object may begin in one
        // and end in the next.
        QList<QByteArray> chunks;
        QList<QByteArray> pieces; // objects as they come out; junk is marked with a leading '!'
        // Bytes still held at the end. In the last case {"b": is unfinished, so its 5 bytes stay
        // for the next read.
        qsizetype leftOver;
    } cases[] = {
        {"two in one read", {R"({"a":1}{"b":2})"}, {R"({"a":1})", R"({"b":2})"}, 0},
        {"split over two reads", {R"({"cmd":"VAR)", R"(IABLE"})"}, {R"({"cmd":"VARIABLE"})"}, 0},
        {"braces inside strings", {R"({"p1":"}{]["})"}, {R"({"p1":"}{]["})"}, 0},
        {"escaped quote", {R"({"p1":"a\"}"})"}, {R"({"p1":"a\"}"})"}, 0},
        {"escaped backslash ends the string", {R"({"p1":"a\\"})"}, {R"({"p1":"a\\"})"}, 0},
        {"nested", {R"({"a":{"b":[1,{}]}})"}, {R"({"a":{"b":[1,{}]}})"}, 0},
        {"line breaks between", {"{\"a\":1}\r\n", " {\"b\":2}\n"}, {R"({"a":1})", R"({"b":2})"}, 0},
        {"junk before an object", {R"(hello {"a":1})"}, {"!hello ", R"({"a":1})"}, 0},
        {"unfinished stays", {R"({"a":1}{"b":)"}, {R"({"a":1})"}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TJsonObjectSplitter s;
        QList<QByteArray> out;
        for (const QByteArray &chunk : c.chunks) {
            s.append(chunk);
            QByteArray piece;
            // One append can complete several objects, so next is called until it has no more to
            // give; stopping after the first would leave the second of {"a":1}{"b":2} behind.
            for (auto kind = s.next(piece); kind != TJsonObjectSplitter::Piece::None; kind = s.next(piece))
                out << (kind == TJsonObjectSplitter::Piece::Junk ? "!" + piece : piece);
        }
        EXPECT_EQ(out, c.pieces);
        EXPECT_EQ(s.pending(), c.leftOver);
    }
}

TEST(JsonObjectSplitter, OverflowsPastTheCapOnlyForAnUnfinishedRequest)
{
    TJsonObjectSplitter s;
    QByteArray piece;
    // 7 bytes before the letters and 2 after them make this kMaxPending + 9 bytes long. It is past
    // the cap, yet it comes out as an object because it is complete.
    const QByteArray big = "{\"p1\":\"" + QByteArray(TJsonObjectSplitter::kMaxPending, 'a') + "\"}";
    s.append(big);
    EXPECT_EQ(s.next(piece), TJsonObjectSplitter::Piece::Object);
    EXPECT_FALSE(s.overflowed());
    // One byte over the cap and without its closing quote and brace, so nothing can be cut out and
    // all of it stays pending. Overflow is asked for after next, once whole objects have been
    // taken out.
    s.append(big.left(TJsonObjectSplitter::kMaxPending + 1));
    EXPECT_EQ(s.next(piece), TJsonObjectSplitter::Piece::None);
    EXPECT_TRUE(s.overflowed());
}

TEST(ConstantTimeEquals, ComparesWholeTexts)
{
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("s3cret", "s3cret"));
    // A prefix must fail from either side, so neither length alone may decide how much is
    // compared.
    EXPECT_FALSE(constantTimeEquals("s3cret", "s3cre"));
    EXPECT_FALSE(constantTimeEquals("s3cre", "s3cret"));
    EXPECT_FALSE(constantTimeEquals("s3cret", "S3cret"));
    // A single zero byte differs from the empty text only in length; a comparison that filled up
    // the shorter side with zeros would call them equal.
    EXPECT_FALSE(constantTimeEquals("", QByteArray("\0", 1)));
}

struct Event {
    QString clientId;
    int type;
    QString name, value;
};

class NetListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before a listener is made, so that what is kept below the user's
        // configuration folder goes to a temporary one.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.LogLimiter = &logLimiter; // each test's lines on a budget of their own
        messenger.OnListenerEvent = [this](const QString &c, const QString &, int t, const QString &n, const QString &v) {
            events.push_back({c, t, n, v});
        };
    }
    void TearDown() override { PnLog().setFileName(QString()); }

    QString log() const { return QString::fromUtf8(logDir.read(QStringLiteral("log.txt"))); }
    QString variable(const QString &name) const
    {
        // Searches from the newest event back, so a variable set twice gives its last value. The
        // text <unset> tells one that was never set from one set to an empty text.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == EVENT_SET_VARIABLE && it->name == name)
                return it->value;
        return QStringLiteral("<unset>");
    }
    int count(const QString &name) const
    {
        // Counts by name alone, whatever the type of the event.
        return int(std::count_if(events.begin(), events.end(), [&](const Event &e) { return e.name == name; }));
    }

    // Connects a client and takes the welcome.
    std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        QByteArray got;
        // The welcome is read here so that it does not turn up in front of the replies exchange
        // collects. The result of the wait is ignored because the comparison below fails on a
        // timeout as well.
        pntest::waitUntil([&] {
            got += s->readAll();
            return got.size() >= 44;
        });
        EXPECT_EQ(got, R"({"cmd":"WELCOME","name":"Panelon TCP Server"})");
        return s;
    }

    // Writes each piece (letting the server read in between) and returns
    // the replies up to and including the one to a closing marker request.
    static QByteArray exchange(QTcpSocket &s, const QList<QByteArray> &writes, const QByteArray &markerReply)
    {
        for (const QByteArray &w : writes) {
            s.write(w);
            s.flush();
            // The condition is never true, so this just runs the event loop for 30 ms. Without it
            // the pieces could reach the server in one read, and the cases that split an object
            // would test nothing.
            pntest::waitUntil([] { return false; }, 30);
        }
        s.write(R"({"cmd":"MARK"})");
        QByteArray got;
        pntest::waitUntil([&] {
            got += s.readAll();
            // A server that closes the connection sends no marker reply; checking the state ends
            // the wait then instead of letting it time out.
            return got.endsWith(markerReply) || s.state() != QAbstractSocket::ConnectedState;
        });
        return got;
    }

    // Members are destroyed in reverse order, so the messenger goes before the limiter it points
    // to, and the folders go last.
    pntest::TempDir config, logDir, vars;
    pn::TPnLogLimiter logLimiter;
    TPnListenerMessenger messenger;
    std::vector<Event> events;
};

// MARK is no known command, so it changes nothing and its reply shows the client's state: an
// authorised client has the command named back, a locked one is told that the key is missing. Both
// texts are compared byte for byte and must match what the server sends, spelling included.
const QByteArray kMarkOk = R"({"cmd":"ERROR","name":"UNKOWN COMMAND","p1":"MARK"})";
const QByteArray kMarkLocked = R"({"cmd":"ERROR","name":"MISSING KEY"})";

TEST_F(NetListenerTest, TcpRequestsAndRepliesByKey)
{
    struct Case {
        const char *name;
        QString key;
        QList<QByteArray> writes;
        QByteArray replies; // before the marker's reply
        bool unlocked;      // at the marker
    } cases[] = {
        {"no key: authorised at connect", QString(),
         {R"({"cmd":"VARIABLE","p1":"v1","p2":"42"})"}, R"({"cmd":"OK","name":"VARIABLE"})", true},
        {"no key: empty KEY is right, another is wrong and changes nothing", QString(),
         {R"({"cmd":"KEY","p1":""})", R"({"cmd":"KEY","p1":"x"})"},
         R"({"cmd":"OK","name":"KEY"}{"cmd":"ERROR","name":"WRONG KEY"})", true},
        {"key: refused until the right key", QStringLiteral("s3cret"),
         {R"({"cmd":"ACTION","p1":"x"})", R"({"cmd":"VARIABLE","p1":"v2","p2":"1"})", R"({"cmd":"KEY","p1":"wrong"})"},
         R"({"cmd":"ERROR","name":"MISSING KEY"}{"cmd":"ERROR","name":"MISSING KEY"}{"cmd":"ERROR","name":"WRONG KEY"})",
         false},
        {"key: right key opens", QStringLiteral("s3cret"),
         {R"({"cmd":"KEY","p1":"s3cret"})", R"({"cmd":"ACTION","p1":"PAGE 2"})"},
         R"({"cmd":"OK","name":"KEY"}{"cmd":"OK","name":"ACTION"})", true},
        {"no command", QString(), {R"({"p1":"x"})"}, R"({"cmd":"ERROR","name":"UNKOWN COMMAND"})", true},
        {"commands are case-sensitive", QString(), {R"({"cmd":"variable"})"},
         R"({"cmd":"ERROR","name":"UNKOWN COMMAND","p1":"variable"})", true},
        {"canvas and draw get nothing", QString(), {R"({"cmd":"CANVAS"})", R"({"cmd":"DRAW"})"}, "", true},
        {"two objects in one write", QString(), {R"({"cmd":"VARIABLE","p1":"a","p2":"1"}{"cmd":"ACTION","p1":"b"})"},
         R"({"cmd":"OK","name":"VARIABLE"}{"cmd":"OK","name":"ACTION"})", true},
        {"one object over two writes", QString(), {R"({"cmd":"VARIA)", R"(BLE","p1":"c","p2":"2"})"},
         R"({"cmd":"OK","name":"VARIABLE"})", true},
        {"last of a doubled member wins", QString(), {R"({"cmd":"NOPE","cmd":"ACTION","p1":"d"})"},
         R"({"cmd":"OK","name":"ACTION"})", true},
        {"not JSON gets no reply", QString(), {R"({"cmd":})", "garbage"}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a listener of its own, so no connection or key carries over. The events do
        // carry over, and the checks after the loop read them.
        TPnListenerTCPServer tcp(&messenger);
        // Port 0 lets the system choose a free one; it is known only after Start, through
        // ListeningPort.
        tcp.setPort(0);
        tcp.setKey(c.key);
        tcp.Start();
        auto client = connectTo(tcp.ListeningPort());
        const QByteArray marker = c.unlocked ? kMarkOk : kMarkLocked;
        EXPECT_EQ(exchange(*client, c.writes, marker), c.replies + marker);
        tcp.Stop();
    }
    EXPECT_EQ(variable(QStringLiteral("v1")), QStringLiteral("42"));
    EXPECT_EQ(variable(QStringLiteral("v2")), QStringLiteral("<unset>")); // refused before the key
    EXPECT_EQ(variable(QStringLiteral("c")), QStringLiteral("2"));
    // The first action in the list has to be PAGE 2. The case before it sent ACTION x without the
    // key, so if that had got through, x would be found here instead.
    const auto action = std::find_if(events.begin(), events.end(), [](const Event &e) { return e.type == EVENT_SEND_COMMAND; });
    ASSERT_NE(action, events.end());
    EXPECT_EQ(action->value, QStringLiteral("PAGE 2"));
    EXPECT_TRUE(action->clientId.isEmpty());
    // The client gets no reply to what is not JSON, but the log has a line about it.
    EXPECT_TRUE(log().contains(QStringLiteral("[L-TCP Json] ")));
}

// With a key: a client is closed after three wrong keys; an address has
// five keys checked at once, a key beyond waits for its turn (the client's
// later requests behind it) and is then checked; only one line tells of
// the refusals, and nothing of the unauthorised requests.
TEST_F(NetListenerTest, TcpKeysAreCheckedAFewAtATimeAndWaitForTheirTurn)
{
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.setKey(QStringLiteral("s3cret"));
    tcp.Start();
    const QByteArray wrong = R"({"cmd":"KEY","p1":"guess"})", refused = R"({"cmd":"ERROR","name":"WRONG KEY"})";
    auto first = connectTo(tcp.ListeningPort());
    // The third wrong key closes the client, so MARK itself goes unanswered and the last refusal
    // serves as the closing reply.
    EXPECT_EQ(exchange(*first, {wrong, wrong, wrong}, refused), refused + refused + refused);
    EXPECT_TRUE(pntest::waitUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }));

    auto second = connectTo(tcp.ListeningPort());
    // These two bring the address to five checked keys, three of them from the first client.
    // Separate connections share the count, so the next key has to wait.
    second->write(wrong + wrong + R"({"cmd":"VARIABLE","p1":"locked","p2":"1"})");
    QByteArray got;
    // The 36 is the length of the MISSING KEY reply expected after the two refusals. The text is
    // gathered inside the condition because it may arrive in parts.
    ASSERT_TRUE(pntest::waitUntil([&] { return (got += second->readAll()).size() >= 2 * refused.size() + 36; }));
    EXPECT_EQ(got, refused + refused + R"({"cmd":"ERROR","name":"MISSING KEY"})");
    QElapsedTimer waited;
    waited.start();
    // The right key is the sixth from this address and waits like any other. VARIABLE is sent
    // while it waits; handled ahead of the key it would be answered with MISSING KEY instead of
    // OK.
    EXPECT_EQ(exchange(*second, {R"({"cmd":"KEY","p1":"s3cret"})", R"({"cmd":"VARIABLE","p1":"v","p2":"1"})"}, kMarkOk),
              QByteArray(R"({"cmd":"OK","name":"KEY"}{"cmd":"OK","name":"VARIABLE"})") + kMarkOk);
    // The pauses in exchange add up to only 60 ms, so a full second can come only from the waiting
    // key.
    EXPECT_GE(waited.elapsed(), 1000) << "the key waited for its turn";
    EXPECT_EQ(variable(QStringLiteral("v")), QStringLiteral("1"));
    EXPECT_EQ(log().count(QStringLiteral("wrong key from 127.0.0.1")), 1) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("guess")));
    EXPECT_FALSE(log().contains(QStringLiteral("locked")));
    // Once the client is authorised, its requests are logged as they came.
    EXPECT_TRUE(log().contains(QStringLiteral(R"([L-TCP ] {"cmd":"VARIABLE","p1":"v","p2":"1"})")));
}

// Clients that have not sent the key are kept apart, four from one
// address while in their first seconds: a fifth is closed unanswered.
TEST_F(NetListenerTest, TcpClientsWithoutTheKeyAreFewFromOneAddress)
{
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.setKey(QStringLiteral("s3cret"));
    tcp.Start();
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    // connectTo returns after the welcome, so all four places are taken before the fifth client
    // tries.
    for (int i = 0; i < 4; ++i)
        waiting.push_back(connectTo(tcp.ListeningPort()));
    QTcpSocket fifth;
    fifth.connectToHost(QHostAddress::LocalHost, tcp.ListeningPort());
    EXPECT_TRUE(pntest::waitUntil([&] { return fifth.state() == QAbstractSocket::UnconnectedState; }));
    // Not even the welcome was sent.
    EXPECT_EQ(fifth.readAll(), QByteArray());
    EXPECT_EQ(tcp.ConnectionCount(), 4);
    // One that sends the key waits no more: another finds room.
    EXPECT_EQ(exchange(*waiting.front(), {R"({"cmd":"KEY","p1":"s3cret"})"}, kMarkOk),
              QByteArray(R"({"cmd":"OK","name":"KEY"})") + kMarkOk);
    auto another = connectTo(tcp.ListeningPort());
    // One authorised client and four that still wait: the limit applies to the waiting ones, not
    // to the total.
    EXPECT_EQ(tcp.ConnectionCount(), 5);
}

TEST_F(NetListenerTest, TcpOversizeRequestClosesTheConnection)
{
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.Start();
    auto client = connectTo(tcp.ListeningPort());
    // The string is never closed, so the request cannot become complete, and its 71680 letters are
    // more than the server holds for an unfinished one.
    client->write("{\"cmd\":\"VARIABLE\",\"p1\":\"" + QByteArray(70 * 1024, 'a'));
    EXPECT_TRUE(pntest::waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client->readAll(), QByteArray());
    EXPECT_EQ(tcp.ConnectionCount(), 0);
    // A client that the server itself cuts off is reported like one that leaves.
    EXPECT_EQ(variable(QStringLiteral("tcp.disconnected")), QStringLiteral("127.0.0.1"));
    // The server goes on serving others.
    auto next = connectTo(tcp.ListeningPort());
    EXPECT_EQ(exchange(*next, {}, kMarkOk), kMarkOk);
}

TEST_F(NetListenerTest, TcpBurstIsHandledInTurnsAndWhollyEvenWhenTheClientLeavesAtOnce)
{
    // Work of its own on the listener's thread, as the variables broadcast
    // is: it must get turns while a burst is handled.
    int ticks = 0;
    QTimer ticker;
    // With an interval of 0 the timer fires on each pass of the event loop, so ticks grows only
    // when the listener gives control back.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    std::set<int> turns; // the ticks at which burst requests were handled
    // Replaces the fixture's callback but still fills events, which variable and count need.
    // Requests handled between two ticks insert the same number, so the set's size is the number
    // of turns.
    messenger.OnListenerEvent = [&](const QString &c, const QString &, int t, const QString &n, const QString &v) {
        if (n == QLatin1String("n"))
            turns.insert(ticks);
        events.push_back({c, t, n, v});
    };
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.Start();
    auto client = connectTo(tcp.ListeningPort());
    constexpr int kRequests = 2000;
    QByteArray burst;
    for (int i = 0; i < kRequests; ++i)
        burst += R"({"cmd":"VARIABLE","p1":"n","p2":")" + QByteArray::number(i) + R"("})";
    ticker.start();
    client->write(burst);
    // Qt sends what is still in the write buffer before it closes, so the whole burst leaves even
    // though the client is on its way out.
    client->disconnectFromHost(); // gone before most of it is handled
    // The disconnection has to be reported after the last request, which makes it the sign that
    // the burst is done. If it came early, the count below would fall short of 2000.
    ASSERT_TRUE(pntest::waitUntil([&] { return count(QStringLiteral("tcp.disconnected")) == 1; }, 30000));
    EXPECT_EQ(count(QStringLiteral("n")), kRequests);
    // The values run from 0 to 1999. The full count together with 1999 as the latest value shows
    // that nothing was lost and the last request was handled last.
    EXPECT_EQ(variable(QStringLiteral("n")), QString::number(kRequests - 1));
    // 2000 requests in at least 20 turns means no more than 100 in a turn on average.
    EXPECT_GE(turns.size(), 20u) << "the burst was handled in " << turns.size() << " turns";
    EXPECT_EQ(tcp.ConnectionCount(), 0);
}

TEST_F(NetListenerTest, TcpClientThatTakesNoRepliesIsDropped)
{
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.Start();
    // A plain socket with a small receive buffer that is never read.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Set before connect, because TCP settles its window scaling in the handshake. The small
    // buffer makes the replies pile up on the server's side sooner.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(tcp.ListeningPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket still blocks here. The kernel completes the handshake for a listening port by
    // itself, so connect returns without the server's event loop running.
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(pntest::waitUntil([&] { return tcp.ConnectionCount() == 1; }));
    // Short requests with long replies, sent as fast as the server takes them.
    QByteArray requests;
    // Each request is 11 bytes and its reply 48, so the unread replies grow more than four times
    // as fast as what is sent.
    for (int i = 0; i < 1000; ++i)
        requests += R"({"cmd":"X"})";
    qsizetype sent = 0;
    bool refused = false;
    const bool dropped = pntest::waitUntil([&] {
        // A send may take only part of the block. The remainder finds the place to go on from:
        // after 11005 bytes of the 11000-byte block the next send starts at byte 5, which keeps
        // the stream valid JSON. MSG_NOSIGNAL turns a closed connection into an error; otherwise
        // SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, requests.constData() + sent % requests.size(),
                                 size_t(requests.size() - sent % requests.size()), MSG_NOSIGNAL);
        // EAGAIN means only that the socket's buffer is full, so the next round tries again.
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN)
            refused = true; // the server cut it off
        // The server's own count decides, since a failed send alone does not show that the
        // listener has let go of the client.
        return tcp.ConnectionCount() == 0;
    }, 120000);
    ::close(fd);
    // Checked after the descriptor is closed, so a failure here does not leave it open.
    ASSERT_TRUE(dropped) << sent << " bytes sent";
    EXPECT_TRUE(log().contains(QStringLiteral(" takes no replies ("))) << "refused: " << refused;
    EXPECT_EQ(variable(QStringLiteral("tcp.disconnected")), QStringLiteral("127.0.0.1"));
    // Others are served as before.
    auto next = connectTo(tcp.ListeningPort());
    EXPECT_EQ(exchange(*next, {}, kMarkOk), kMarkOk);
}

TEST_F(NetListenerTest, TcpConnectionVariablesAndNamesUseTheAdjustedPrefix)
{
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(0);
    tcp.Start();
    EXPECT_EQ(tcp.Prefix(), QStringLiteral("tcp."));
    // The names are written at Start, before any client has connected.
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")),
              QByteArray("tcp.connected\r\ntcp.disconnected\r\ntcp.ip\r\ntcp.name\r\n"));
    auto a = connectTo(tcp.ListeningPort());
    auto b = connectTo(tcp.ListeningPort());
    EXPECT_EQ(variable(QStringLiteral("tcp.connected")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(variable(QStringLiteral("tcp.ip")), QStringLiteral("127.0.0.1"));
    exchange(*a, {R"({"cmd":"VARIABLE","p1":"plain","p2":"x"})"}, kMarkOk);
    EXPECT_EQ(variable(QStringLiteral("plain")), QStringLiteral("x")); // no prefix put in front

    a->disconnectFromHost();
    EXPECT_TRUE(pntest::waitUntil([&] { return count(QStringLiteral("tcp.disconnected")) == 1; }));
    // Stop runs the disconnection step for the client still there.
    tcp.Stop();
    // One for the client that left and one for the client that Stop closed. There is no wait in
    // between, so Stop must report it before it returns.
    EXPECT_EQ(count(QStringLiteral("tcp.disconnected")), 2);
    EXPECT_FALSE(tcp.Running());

    struct Case {
        QString prefix, adjusted;
    } prefixes[] = {{QStringLiteral("a.b"), QStringLiteral("a.b")}, {QString(), QString()}, {QStringLiteral("x."), QStringLiteral("x.")}};
    // A prefix is set while the listener is stopped and read back after Start. No dot is added to
    // a.b, and an empty prefix stays empty.
    for (const Case &c : prefixes) {
        tcp.setPrefix(c.prefix);
        tcp.Start();
        EXPECT_EQ(tcp.Prefix(), c.adjusted);
        tcp.Stop();
    }
    // Each start adds its names behind those already in the file: first with a.b, then with no
    // prefix, then with x. in front. The prefix is joined on as it stands, which gives
    // a.bconnected.
    EXPECT_TRUE(vars.read(QStringLiteral("pn_variables.dat")).endsWith("a.bconnected\r\na.bdisconnected\r\na.bip\r\na.bname\r\nconnected\r\ndisconnected\r\nip\r\nname\r\nx.connected\r\nx.disconnected\r\nx.ip\r\nx.name\r\n"));
}

TEST_F(NetListenerTest, TcpPortInUseLeavesItStoppedWithNoNames)
{
    QTcpServer holder;
    // Binding to port 0 picks a free port, which the holder keeps until the test ends.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    TPnListenerTCPServer tcp(&messenger);
    tcp.setPort(holder.serverPort());
    // The holder is this process, as PnServer's device port or another
    // listener would be: the message says so instead of the system's words.
    try {
        tcp.Start();
        ADD_FAILURE() << "started on a port in use";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("taken by this server itself"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(tcp.Running());
    // The names may be written only once the port is held; a failed start leaves no file.
    EXPECT_FALSE(QFile::exists(vars.file(QStringLiteral("pn_variables.dat"))));
    // Above 65535, the highest port. Start must refuse it; cut down to 16 bits it would quietly
    // become port 4464.
    tcp.setPort(70000);
    EXPECT_THROW(tcp.Start(), std::runtime_error);
    tcp.Stop(); // safe when not running
}

TEST_F(NetListenerTest, TcpKeyIsSealedInTheFileAndNeverLogged)
{
    // Needed before the manager below can turn the type names in its text into listeners.
    registerListenerKinds();
    const QString key = QStringLiteral("s3cret-Key");
    {
        TPnListenerTCPServer tcp(&messenger);
        tcp.setPort(0);
        tcp.setKey(key);
        tcp.Start();
        auto client = connectTo(tcp.ListeningPort());
        // The key goes out in every shape that might reach the log: in a proper KEY request, under
        // an unknown lower-case command, in broken JSON, and as the name and value of a variable.
        exchange(*client,
                 {R"({"cmd":"KEY","p1":"s3cret-Key"})", R"({"cmd":"key","p1":"s3cret-Key"})",
                  R"({"cmd":"KEY","p1":"s3cret-Key",})", R"({"cmd":"VARIABLE","p1":"s3cret-Key","p2":"s3cret-Key"})",
                  R"({"cmd":"KEY","p1":"s3cret-Key"})"},
                 kMarkOk);
        tcp.Stop();

        const QByteArray saved = QByteArray::fromStdString(tcp.SaveToJSON().dump());
        EXPECT_FALSE(saved.contains(key.toUtf8()));
        EXPECT_TRUE(saved.contains("\"key\":\"pnsec1:"));
        TPnListenerTCPServer back(&messenger);
        // Loading takes the inner object and opens the sealed text again, so sealing loses
        // nothing.
        back.LoadFromJSON(tcp.SaveToJSON()["TPnListenerTCPServer"]);
        EXPECT_EQ(back.Key(), key);
    }
    // A KEY request is logged with its p1 left out.
    EXPECT_TRUE(log().contains(QStringLiteral("[L-TCP ] {\"cmd\":\"KEY\"}")));
    EXPECT_FALSE(log().contains(key)) << log().toStdString();

    // A plain key from an older file is read and sealed at the next save.
    TPnListenerManager manager;
    manager.LoadFromText(QStringLiteral(R"({"listeners":[{"TPnListenerTCPServer":{"name":"T","port":2100,"key":"old-plain","prefix":"p"}}]})"));
    // The manager goes on owning the listener; this pointer is good only as long as the manager
    // is. The cast gives null for another kind, and the assertion stops the test before it is
    // used.
    auto *tcp = dynamic_cast<TPnListenerTCPServer *>(manager.Items(0).get());
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->Key(), QStringLiteral("old-plain"));
    EXPECT_EQ(tcp->Port(), 2100);
    const QByteArray file = manager.SaveToBytes();
    EXPECT_FALSE(file.contains("old-plain"));
    auto parsed = pn::parseJson(file);
    ASSERT_TRUE(parsed);
    const pn::Json &settings = parsed.value()["listeners"][0]["TPnListenerTCPServer"];
    // The names are gathered in the order of the file, because that order is part of what is
    // checked.
    std::vector<std::string> keys;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "enabled", "port", "key", "prefix"}));
    EXPECT_TRUE(pn::jsonString(settings["key"]).startsWith(QStringLiteral("pnsec1:")));
}

TEST_F(NetListenerTest, TcpKeyThatCannotBeOpenedIsKeptAndLocksEveryone)
{
    const char *stored = "pnsec1:AAAAbm90IGEgcmVhbCBzZWFsZWQgdmFsdWUgYXQgYWxs";
    TPnListenerTCPServer tcp(&messenger);
    tcp.LoadFromJSON(pn::Json::parse(std::string(R"({"port":0,"key":")") + stored + "\"}"));
    EXPECT_TRUE(tcp.KeyUnreadable());
    // The stored text is written back unchanged, so saving the settings does not destroy a key
    // that cannot be opened here.
    EXPECT_EQ(tcp.SaveToJSON()["TPnListenerTCPServer"]["key"], stored);
    EXPECT_FALSE(log().contains(QString::fromLatin1(stored)));
    tcp.Start();
    auto client = connectTo(tcp.ListeningPort());
    // An empty KEY is right for a listener without a key. Here it must be refused: an unreadable
    // key may not be treated as no key, or everyone would be let in.
    EXPECT_EQ(exchange(*client, {R"({"cmd":"KEY","p1":""})"}, kMarkLocked),
              QByteArray(R"({"cmd":"ERROR","name":"WRONG KEY"})") + kMarkLocked);
}

TEST_F(NetListenerTest, UdpPortInUseIsToldInWords)
{
    QUdpSocket holder;
    // The holder belongs to this process, which is what the expected message says.
    ASSERT_TRUE(holder.bind(QHostAddress::Any, 0));
    TPnListenerUDPServer udp(&messenger);
    udp.setPort(holder.localPort());
    try {
        udp.Start();
        ADD_FAILURE() << "started on a port in use";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("taken by this server itself"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(udp.Running());
}

TEST_F(NetListenerTest, UdpBindsWhileRunningAndDropsDatagrams)
{
    registerListenerKinds();
    TPnListenerManager manager;
    manager.LoadFromText(QStringLiteral(R"({"listeners":[{"TPnListenerUDPServer":{"name":"U","description":"D","enabled":true,"port":0}}]})"));
    ASSERT_EQ(manager.Count(), 1);
    // Compares the saved text byte for byte, with its indentation and the order of its members.
    EXPECT_TRUE(manager.SaveToBytes().contains(
        "{\n            \"TPnListenerUDPServer\": {\n                \"name\": \"U\",\n                \"description\": \"D\",\n"
        "                \"enabled\": true,\n                \"port\": 0\n            }\n        }"));
    auto *udp = dynamic_cast<TPnListenerUDPServer *>(manager.Items(0).get());
    ASSERT_TRUE(udp);
    udp->Start();
    const quint16 port = udp->BoundPort();
    ASSERT_NE(port, 0);

    QUdpSocket other;
    // Fails only while the listener really holds the port, since DontShareAddress rules out
    // sharing it.
    EXPECT_FALSE(other.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress));
    // Taken after Start, so that lines written while starting do not count.
    const qsizetype logBefore = log().size();
    QUdpSocket sender;
    sender.writeDatagram(R"({"command":"VARIABLE","name":"x","data":"1"})", QHostAddress::LocalHost, port);
    sender.writeDatagram("not json", QHostAddress::LocalHost, port);
    // Dropped datagrams leave no sign to wait for, so the event loop simply runs for 100 ms to let
    // them arrive.
    pntest::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(log().size(), logBefore);

    udp->Stop();
    EXPECT_EQ(udp->BoundPort(), 0);
    QUdpSocket after;
    // Success shows that Stop released the port. The socket stays in scope and keeps it taken,
    // which is what makes the next Start fail.
    EXPECT_TRUE(after.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress));
    // Bound elsewhere now: starting again fails and it stays stopped.
    udp->setPort(port);
    EXPECT_THROW(udp->Start(), std::runtime_error);
    EXPECT_FALSE(udp->Running());
}

} // namespace

// The built PnServer with listener sources that misbehave: peers that flood
// its TCP and UDP listeners, and a sensor whose read never returns. Devices
// keep their variables frames and a stop signal ends the program promptly.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/HwmonFixture.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "server/core/MessageTypes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using pntest::PanelTestClient;

namespace {

// Generous: the sanitizer build starts slowly on a loaded machine.
constexpr int kStartMs = 60000;

// Bound to port 0, the probe is given a free port by the kernel. It is closed again on return so
// that the server can bind that number, so nothing reserves the port in between.
quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// TCP and UDP number their ports separately, so a free TCP port says nothing about UDP and this
// needs a probe of its own type.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::Any, 0);
    return probe.localPort();
}

// One run of the built program in a temporary home. A test writes the extra configuration with
// write(), then calls start(), device() and stop() in that order; the program finds its files
// through the environment that start() sets.
class Server {
public:
    // The port goes into setup.ini before the program starts, so device() knows where to connect
    // without asking the program.
    Server()
    {
        QDir().mkpath(dataFolder());
        port = freeTcpPort();
        write(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n");
    }
    // A failed ASSERT leaves a test before stop(), so a program that still runs is killed here and
    // doesn't outlive the test. After a completed stop() the state is NotRunning and nothing
    // happens.
    ~Server()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Has to match the XDG_DATA_HOME that start() sets: the program uses the Panelon folder below
    // it.
    QString dataFolder() const { return home.file(QStringLiteral("data/Panelon")); }
    void write(const QString &name, const QByteArray &bytes) const { home.write(QStringLiteral("data/Panelon/") + name, bytes); }
    // Reads the file anew at each call, so it can be used while the program is still writing.
    QString log() const { return QString::fromUtf8(pntest::readFile(QDir(dataFolder()).filePath(QStringLiteral("app_log.txt")))); }

    // The program, or a command that ends by running it (its arguments
    // before the program's path).
    void start(const QString &command = QString(), const QStringList &arguments = {})
    {
        // The system's environment is kept, for PATH and library paths, but the home and XDG
        // folders are moved into the temporary home. The run then neither reads nor changes the
        // user's own settings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        // A runtime folder is expected to be open to its owner alone, so the permissions are
        // narrowed before the program sees it.
        QDir().mkpath(home.file(QStringLiteral("runtime")));
        QFile::setPermissions(home.file(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("runtime")));
        // The offscreen platform draws nothing, so the test needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        if (command.isEmpty())
            process.start(QStringLiteral(PN_SERVER_PROGRAM), {});
        else
            process.start(command, arguments + QStringList{QStringLiteral(PN_SERVER_PROGRAM)});
        // In a helper, ASSERT returns from start() only and the test goes on. device() then finds
        // the process not running and gives null, where the test stops.
        ASSERT_TRUE(process.waitForStarted(kStartMs)) << process.errorString().toStdString();
    }

    // Waits for the server to listen, then logs in. Null means that the program ended, never
    // accepted a connection or refused the login; the tests then print its log.
    std::unique_ptr<PanelTestClient> device()
    {
        std::unique_ptr<PanelTestClient> c;
        pntest::waitUntil([&] {
            // Each try makes a new client, because the first ones may come before the server
            // listens.
            c = std::make_unique<PanelTestClient>(port);
            // A program that has ended will not accept any more, so the wait stops at once instead
            // of lasting the full minute.
            return c->connected() || process.state() == QProcess::NotRunning;
        }, kStartMs);
        if (!c->connected() || c->login(QStringLiteral("tablet")) != MSG_LOGIN_OK)
            return nullptr;
        return c;
    }

    // SIGTERM; the time it took to end by itself, in order; -1 when it didn't.
    qint64 stop()
    {
        // Runs from before the signal, so the time includes its delivery and the whole shutdown.
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        // The process is left as it is here; the destructor kills it.
        if (!process.waitForFinished(kStartMs))
            return -1;
        // Taken before the checks below, so reading the log doesn't count towards the shutdown.
        const qint64 took = clock.elapsed();
        // QProcess reports a process ended by a signal as CrashExit, so NormalExit shows that the
        // program caught SIGTERM and left through its own shutdown.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The last line of the log shows that the shutdown ran to its end and that nothing was
        // logged after it.
        EXPECT_TRUE(log().trimmed().endsWith(QStringLiteral(": Shutdown: Completed")));
        return took;
    }

    // Declared before the process and so destroyed after it: the folder is removed once nothing
    // runs in it.
    pntest::TempDir home;
    QProcess process;
    quint16 port = 0;
};

// Peers on threads of their own, until told to stop.
class Flood {
public:
    // Destroying a joinable std::thread ends the whole test program, so the threads are joined
    // here also when a failed ASSERT skips stop().
    ~Flood() { stop(); }

    // Streams VARIABLE requests and takes the replies as they come, or
    // never takes them.
    void tcpClient(quint16 port, bool reads = true)
    {
        // The thread uses this object's flag and counter; they outlive it because stop() joins
        // before the members go.
        m_threads.emplace_back([this, port, reads] {
            const int fd = connectTo(port, SOCK_STREAM);
            if (fd < 0)
                return;
            // One buffer of 100 requests that set load.n to 0 up to 99. A request has 40 bytes
            // plus the digits of its number, so the batch is 10 * 41 + 90 * 42 = 4190 bytes, sent
            // over and over.
            QByteArray batch;
            for (int i = 0; i < 100; ++i)
                batch += R"({"cmd":"VARIABLE","p1":"load.n","p2":")" + QByteArray::number(i) + R"("})";
            // The offset in the batch where the next send begins; a request cut by a partial send
            // is continued there, so the stream stays well formed.
            qsizetype sent = 0;
            char scrap[65536];
            while (!m_stop) {
                // Without POLLIN, replies stay in the socket's buffers. POLLERR and POLLHUP are
                // reported whether asked for or not.
                pollfd p{fd, short(reads ? POLLIN | POLLOUT : POLLOUT), 0};
                // The timeout of 50 ms lets the thread see the stop flag even when the socket is
                // never ready, as when a full send buffer blocks the client that doesn't read.
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                if (p.revents & (POLLERR | POLLHUP))
                    break;
                if (p.revents & POLLIN) {
                    // A result of 0 means that the server closed the connection; that ends this
                    // client, as an error does.
                    const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    m_replyBytes += n;
                }
                if (p.revents & POLLOUT) {
                    // Sends no more than the rest of the batch, without waiting for buffer space.
                    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE
                    // that would end the tests.
                    const ssize_t n = ::send(fd, batch.constData() + sent, size_t(batch.size() - sent),
                                             MSG_DONTWAIT | MSG_NOSIGNAL);
                    // With 4190 bytes and sent at 4000, a send of 190 wraps the offset to 0, and
                    // one of 100 moves it to 4100. A failed send leaves it where it was.
                    if (n > 0)
                        sent = (sent + n) % batch.size();
                }
            }
            ::close(fd);
        });
    }

    // Sends 40-byte datagrams as fast as it can.
    void udpSender(quint16 port)
    {
        // There is no poll here: UDP has no connection to lose, and the result of send is ignored
        // so that a refused or dropped datagram doesn't end the flood.
        m_threads.emplace_back([this, port] {
            const int fd = connectTo(port, SOCK_DGRAM);
            if (fd < 0)
                return;
            const QByteArray datagram(40, 'x');
            while (!m_stop)
                ::send(fd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL);
            ::close(fd);
        });
    }

    // May be called twice, as by a test and then the destructor: the second call finds no threads.
    // The flag is never cleared, so clients added afterwards would end at once.
    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

    // The sum over the TCP clients that read; it can be asked for while they run.
    qint64 replyBytes() const { return m_replyBytes; }

private:
    // Gives a connected socket on the loopback address, or -1. For SOCK_DGRAM, connect only sets
    // the destination, so it succeeds without a listener.
    static int connectTo(quint16 port, int type)
    {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_replyBytes{0};
    std::vector<std::thread> m_threads;
};

// An HTTP server on a thread of its own that answers every request with one
// body once it is let go, so the test decides when a reading begins.
class GatedHttpServer {
public:
    // The address has port 0, so the kernel picks one and getsockname tells which. The socket
    // listens before the constructor returns, so a client may connect as soon as it has the URL.
    // If bind or listen fails, no thread starts and the port stays 0.
    explicit GatedHttpServer(QByteArray body) : m_body(std::move(body))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_listen, 8) != 0)
            return;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The thread is joined before the listening socket is closed, so it never polls a descriptor
    // that is gone. The waits in run() check the flag, so an idle thread leaves within about 50
    // ms.
    ~GatedHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }

    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }
    // The gate stays open: later requests are answered without waiting.
    void open() { m_open = true; }
    // Counts connections that were dealt with, also one whose peer left before the whole reply was
    // sent.
    int served() const { return m_served; }

private:
    // Serves one connection at a time; others wait in the backlog of 8.
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray request;
            char chunk[4096];
            // A GET request ends with an empty line, which may arrive split over several reads, so
            // the whole text gathered so far is searched.
            while (!m_stop && !request.contains("\r\n\r\n")) {
                pollfd r{fd, POLLIN, 0};
                if (::poll(&r, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                request.append(chunk, n);
            }
            // The request has been read in full and the client is waiting for its reply, so the
            // transfer begins when open() is called.
            while (!m_stop && !m_open)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml; charset=UTF-8\r\nContent-Length: "
                + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            qsizetype sent = 0;
            // A send may take only part of a large reply, so the loop goes on from the offset
            // until the last byte or an error.
            while (!m_stop && sent < reply.size()) {
                pollfd w{fd, POLLOUT, 0};
                if (::poll(&w, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::send(fd, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(fd);
            ++m_served;
        }
    }

    QByteArray m_body;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false}, m_open{false};
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

// The peak of a process's resident memory, in KiB.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // There is no such file once the process has gone.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   51200 kB": without its six-character label and the blanks, the
    // first word is 51200.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A feed of 15 MB, read while a device watches its variables: the transfer,
// the reading and the debug copy hold up no frame, at the start's reading
// as at each refresh (the server holds its reply until the device watches).
TEST(ServerListenerSources, AFifteenMegabyteFeedHoldsUpNoVariablesFrame)
{
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Big</title>\n";
    const QByteArray words = QByteArray("A story of the day told in some words, ").repeated(5);
    // Stops at the first item that takes the feed past 15,000,000 bytes. It overshoots by less
    // than one item of a few hundred bytes, which keeps it well below 16 MiB, or 16,777,216 bytes.
    for (int i = 0; feed.size() < 15 * 1000 * 1000; ++i)
        feed += "<item><title>Headline " + QByteArray::number(i) + "</title><link>http://news.invalid/" + QByteArray::number(i)
            + "</link><description>" + words + "</description></item>\n";
    feed += "</channel></rss>\n";
    ASSERT_LT(feed.size(), 16 * 1024 * 1024); // under the listener's cap
    GatedHttpServer http(feed);

    Server server;
    server.write(QStringLiteral("listeners.cfg"),
                 QStringLiteral(R"({"listeners":[{"TPnListenerRSS":{"name":"News","enabled":true,"servers":"%1"}}]})")
                     .arg(http.url("/feed.xml"))
                     .toUtf8());
    server.start();
    auto device = server.device();
    ASSERT_TRUE(device) << server.log().toStdString();
    // A first frame before the gate opens shows that frames flow while the request is pending, and
    // puts the whole transfer inside the watched time.
    ASSERT_TRUE(device->readFrameOfType(MSG_VARIABLES, 5000));
    // The two peaks are only printed; no limit is checked.
    const qint64 peakBefore = peakResidentKiB(server.process.processId());

    http.open();
    const QString names = QDir(server.dataFolder()).filePath(QStringLiteral("variables/pn_variables.dat"));
    QElapsedTimer clock;
    clock.start();
    bool read = false;
    // Watches in windows of 2 s until the feed's title is in the variables file. Every window is
    // checked, so the transfer, the parsing and the storing of the values are all covered.
    while (!read && clock.elapsed() < kStartMs) {
        const auto gaps = device->watchVariables(2000);
        ASSERT_FALSE(gaps.missed) << "no variables frame for 2 s";
        EXPECT_LT(gaps.longestGapMs, 300) << gaps.frames << " frames in 2 s";
        read = pntest::readFile(names).contains("rss.title");
    }
    ASSERT_TRUE(read) << server.log().right(2000).toStdString();
    EXPECT_EQ(http.served(), 1);
    // The debug copy has the feed's exact size, so it was written whole.
    EXPECT_EQ(QFileInfo(QDir(server.dataFolder()).filePath(QStringLiteral("cache/debug_rss.txt"))).size(), feed.size());
    const qint64 peakAfter = peakResidentKiB(server.process.processId());
    std::printf("feed of %lld bytes read in %lld ms; peak resident memory %lld KiB before, %lld KiB after\n",
                qint64(feed.size()), clock.elapsed(), peakBefore, peakAfter);

    device.reset();
    EXPECT_GE(server.stop(), 0);
}

TEST(ServerListenerSources, FloodedTcpAndUdpListenersHoldUpNoVariablesFrame)
{
    Server server;
    const quint16 tcpPort = freeTcpPort(), udpPort = freeUdpPort();
    server.write(QStringLiteral("listeners.cfg"),
                 QStringLiteral(R"({"listeners":[{"TPnListenerTCPServer":{"name":"T","enabled":true,"port":%1}},)"
                                R"({"TPnListenerUDPServer":{"name":"U","enabled":true,"port":%2}}]})")
                     .arg(tcpPort)
                     .arg(udpPort)
                     .toUtf8());
    server.start();
    auto device = server.device();
    ASSERT_TRUE(device) << server.log().toStdString();

    Flood flood;
    // Two clients that take their replies and one that never does, so the listener also has a peer
    // whose replies pile up.
    flood.tcpClient(tcpPort);
    flood.tcpClient(tcpPort);
    flood.tcpClient(tcpPort, false);
    for (int i = 0; i < 3; ++i)
        flood.udpSender(udpPort);
    // The flood is at work once its values reach the device.
    bool arrived = false;
    // The flood's value may miss the first frames, so up to 100 are looked at; five seconds
    // without a frame end the test sooner.
    for (int i = 0; i < 100 && !arrived; ++i) {
        auto frame = device->readFrameOfType(MSG_VARIABLES, 5000);
        ASSERT_TRUE(frame) << "no variables frame for 5 s";
        arrived = frame->payload.contains("load.n=");
    }
    ASSERT_TRUE(arrived) << server.log().right(2000).toStdString();

    const auto gaps = device->watchVariables(4000);
    ASSERT_FALSE(gaps.missed) << "no variables frame for 2 s";
    EXPECT_LT(gaps.longestGapMs, 300) << gaps.frames << " frames in 4 s";
    EXPECT_GT(flood.replyBytes(), 0); // the listener served the flood meanwhile

    // Stopped in the middle of it all, it ends as promptly as when idle.
    device.reset();
    // The server is stopped before the flood, so it has to shut down while data still pours in.
    const qint64 took = server.stop();
    flood.stop();
    // Needed beside the limit below, which -1 would pass.
    EXPECT_GE(took, 0) << "still running";
    EXPECT_LT(took, 2000);
}

// The program sees the fixture as /sys/class in a mount namespace of its
// own, so its hardware monitor reads it as it reads the kernel's.
TEST(ServerListenerSources, ASensorReadThatNeverReturnsHoldsUpNeitherValuesNorShutdown)
{
    // Having the tool is not enough: a kernel or container may forbid user or mount namespaces, so
    // a trial run with the same options decides.
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
        PN_SKIP_WITHOUT_SERVICE() << "no mount namespace can be made here (unshare -rm)";
    pntest::TempDir sys;
    pntest::writeHwmonFixture(sys);
    // A FIFO nobody writes to: its read never returns by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sys.file(QStringLiteral("class/hwmon/hwmon0/temp5_input"))).constData(), 0600), 0);

    Server server;
    server.write(QStringLiteral("listeners.cfg"), R"({"listeners":[{"TPnListenerOpenHW":{"name":"OHM","enabled":true}}]})");
    // The shell gets the fixture's class folder as $0 and the program's path, which start()
    // appends, as $1. unshare and sh replace themselves by exec, so the process id stays the same
    // and the SIGTERM of stop() reaches the server itself.
    server.start(QStringLiteral("unshare"),
                 {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount --bind \"$0\" /sys/class && exec \"$1\""), sys.file(QStringLiteral("class"))});
    auto device = server.device();
    ASSERT_TRUE(device) << server.log().toStdString();
    bool arrived = false;
    // The fan belongs to the same fixture as the blocked sensor, so its value shows that the other
    // readings still get through.
    for (int i = 0; i < 100 && !arrived; ++i) {
        auto frame = device->readFrameOfType(MSG_VARIABLES, 5000);
        ASSERT_TRUE(frame) << "no variables frame for 5 s";
        arrived = frame->payload.contains("ohm.Fan.fan2=1500.00");
    }
    ASSERT_TRUE(arrived) << server.log().toStdString();
    // The read that was given up is named in the log, which proves that the program did try the
    // FIFO.
    EXPECT_TRUE(server.log().contains(QStringLiteral("#209 ERROR: class/hwmon/hwmon0/temp5_input (no answer within")))
        << server.log().toStdString();

    device.reset();
    // The blocked read is still pending here, so the shutdown can't depend on its return.
    const qint64 took = server.stop();
    EXPECT_GE(took, 0) << "still running";
    EXPECT_LT(took, 2000);
}

} // namespace

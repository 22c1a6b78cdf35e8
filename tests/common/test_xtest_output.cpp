// Key output through XTest, watched as raw key events on real X displays:
// the one scripts/test.sh starts (DISPLAY), and private ones the tests stop
// (SIGSTOP), end and start again, or stand in for with a socket that never
// answers. The cases share the display, so they run in one process, one
// after the other.
#include "common/PnKeys.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_xtest.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/SilentDisplaySocket.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/XKeyWatch.h"

#include <X11/keysym.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using pn::KeyAction;
using pn::keyout::TXTestKeySink;
using pn::keyout::xKeyCode;
using pntest::anyKeyDown;
using pntest::RawKeyWatcher;

namespace {

// The end of key output may take this long at most: the whole server's
// shutdown has to fit in it, whatever the X server does.
constexpr int kShutdownBoundMs = 3000;
constexpr int kWaitMs = 30000;

struct DisplayHandle {
    Display *d = nullptr;
    explicit DisplayHandle(const char *name = nullptr) : d(XOpenDisplay(name)) {}
    ~DisplayHandle() { close(); }
    // Before its server goes away: Xlib would end the test program.
    void close()
    {
        if (d)
            XCloseDisplay(d);
        d = nullptr;
    }
};

std::unique_ptr<TXTestKeySink> sinkFor(const QString &display)
{
    QString error;
    auto sink = TXTestKeySink::create(display.toLocal8Bit(), &error);
    EXPECT_NE(sink, nullptr) << error.toStdString();
    return sink;
}

// A display number nothing uses now.
QString unusedDisplay()
{
    for (;;) {
        const QString n = QString::number(QRandomGenerator::global()->bounded(200, 30000));
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + n) && !QFileInfo::exists(QStringLiteral("/tmp/.X") + n + QStringLiteral("-lock")))
            return u':' + n;
    }
}

// A display that forwards to a real X server, as an ssh forwarding or a
// session's proxy does: the test can break every connection through it,
// refuse new ones for a while, and see the XTest key events clients send
// through it on their way, also while the X server does not read.
class DisplayProxy {
public:
    explicit DisplayProxy(const QString &target)
        : m_display(unusedDisplay()), m_path(QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1)),
          m_target(QStringLiteral("/tmp/.X11-unix/X") + target.mid(1)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = socketAddress(m_path);
        m_ok = m_listen >= 0 && ::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
               && ::listen(m_listen, 16) == 0;
        m_thread = std::thread([this] { run(); });
    }
    ~DisplayProxy()
    {
        m_stop = true;
        wake();
        m_thread.join();
        for (auto &[client, link] : m_links) {
            ::close(client);
            ::close(link.server);
        }
        ::close(m_listen);
        ::close(m_wake);
        QFile::remove(m_path);
    }

    bool ok() const { return m_ok; }
    QString display() const { return m_display; }
    // Every connection through it breaks, as when its link goes down.
    void breakConnections()
    {
        m_breakAll = true;
        wake();
        pntest::waitUntil([this] { return !m_breakAll; });
    }
    // While refused, a connection is closed as soon as it is made.
    void refuse(bool refused) { m_refused = refused; }
    // Connections made through it so far, refused ones left out.
    int connections() const { return m_connections; }
    // (pressed, X key code) of the XTest key events sent through it.
    std::vector<std::pair<bool, int>> fakeKeys() const
    {
        std::lock_guard guard(m_lock);
        return m_fakeKeys;
    }

private:
    struct Link {
        int server = -1;
        QByteArray request; // what the client sent that is not read whole yet
        bool setUp = false;
    };

    static sockaddr_un socketAddress(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        return address;
    }
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    static bool forward(int from, int to, QByteArray *seen)
    {
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        if (seen)
            seen->append(buffer, n);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }
    static int card16(const QByteArray &b, int at) { return quint8(b[at]) | quint8(b[at + 1]) << 8; }

    // Reads the client's requests (this machine's byte order, 'l'): its
    // setup, then requests by their length. A 36-byte request whose minor
    // opcode is 2 is XTest's FakeInput, the only one a key sink sends.
    void readRequests(Link &link)
    {
        for (;;) {
            if (!link.setUp) {
                if (link.request.size() < 12)
                    return;
                const auto pad = [](int n) { return (n + 3) & ~3; };
                const int size = 12 + pad(card16(link.request, 6)) + pad(card16(link.request, 8));
                if (link.request.size() < size)
                    return;
                link.request.remove(0, size);
                link.setUp = true;
                continue;
            }
            if (link.request.size() < 4)
                return;
            const int size = card16(link.request, 2) * 4;
            if (size == 0 || link.request.size() < size)
                return;
            const int type = size == 36 ? quint8(link.request[4]) : 0;
            if (link.request[1] == 2 && (type == 2 || type == 3)) {
                std::lock_guard guard(m_lock);
                m_fakeKeys.emplace_back(type == 2, quint8(link.request[5]));
            }
            link.request.remove(0, size);
        }
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> polls{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
            std::vector<std::pair<int, bool>> owners; // (client, from the client) per descriptor polled
            for (const auto &[client, link] : m_links) {
                polls.push_back({client, POLLIN, 0});
                owners.emplace_back(client, true);
                polls.push_back({link.server, POLLIN, 0});
                owners.emplace_back(client, false);
            }
            if (::poll(polls.data(), polls.size(), 1000) < 0)
                continue;
            if (polls[0].revents) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            if (m_breakAll) {
                for (auto &[client, link] : m_links) {
                    ::close(client);
                    ::close(link.server);
                }
                m_links.clear();
                m_breakAll = false;
                continue;
            }
            if (polls[1].revents & POLLIN) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = m_refused || client < 0 ? -1 : ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_un target = socketAddress(m_target);
                if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                    m_links[client].server = server;
                    ++m_connections;
                } else {
                    if (server >= 0)
                        ::close(server);
                    if (client >= 0)
                        ::close(client);
                }
            }
            std::vector<int> ended;
            for (size_t i = 0; i < owners.size(); ++i) {
                if (!polls[i + 2].revents)
                    continue;
                const auto [client, fromClient] = owners[i];
                auto found = m_links.find(client);
                if (found == m_links.end())
                    continue;
                Link &link = found->second;
                const bool open = fromClient ? forward(client, link.server, &link.request) : forward(link.server, client, nullptr);
                if (fromClient)
                    readRequests(link);
                if (!open && std::find(ended.begin(), ended.end(), client) == ended.end())
                    ended.push_back(client);
            }
            for (int client : ended) {
                ::close(m_links[client].server);
                ::close(client);
                m_links.erase(client);
            }
        }
    }

    QString m_display, m_path, m_target;
    int m_wake = -1;
    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false}, m_breakAll{false}, m_refused{false};
    std::atomic<int> m_connections{0};
    std::map<int, Link> m_links; // by the client's descriptor; the proxy's thread alone
    mutable std::mutex m_lock;   // guards m_fakeKeys
    std::vector<std::pair<bool, int>> m_fakeKeys;
    std::thread m_thread;
};

} // namespace

class XTestKeyOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!observer.d)
            PN_SKIP_WITHOUT_SERVICE() << "no X display reachable (DISPLAY=\"" << qgetenv("DISPLAY").toStdString()
                         << "\"); scripts/test.sh starts Xvfb for this test";
        watcher = std::make_unique<RawKeyWatcher>(observer.d);
        ASSERT_TRUE(watcher->ok()) << "the X display has no XInput 2";
        QString error;
        auto sink = TXTestKeySink::create(QByteArray(), &error);
        ASSERT_NE(sink, nullptr) << error.toStdString();
        xtest = sink.get();
        keys.RepeatTimer()->stop();
        keys.setSink(std::move(sink));
        watcher->take();
    }
    // The sink sends on a thread of its own: what was sent so far, once
    // the X server has taken it.
    std::vector<std::pair<int, bool>> sent()
    {
        EXPECT_TRUE(xtest->waitUntilSent(kWaitMs));
        return watcher->take();
    }
    bool downAfterSending()
    {
        EXPECT_TRUE(xtest->waitUntilSent(kWaitMs));
        return anyKeyDown(observer.d);
    }

    DisplayHandle observer;
    std::unique_ptr<RawKeyWatcher> watcher;
    TXTestKeySink *xtest = nullptr; // owned by keys
    TPnKeys keys;
};

TEST_F(XTestKeyOutput, KeyCodesFollowTheEvdevKeymap)
{
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_F5), xKeyCode(0x74));
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_Left), xKeyCode(0x25));
    EXPECT_EQ(XKeysymToKeycode(observer.d, XK_Shift_L), xKeyCode(0x10));
}

TEST_F(XTestKeyOutput, CtrlShiftF5GoesDownAndUpInOrder)
{
    ASSERT_TRUE(keys.KeyPress(QStringLiteral("[CTRL][SHIFT] + F5")));
    const int shift = xKeyCode(0x10), ctrl = xKeyCode(0x11), f5 = xKeyCode(0x74);
    using V = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(sent(), (V{{shift, true}, {ctrl, true}, {f5, true}, {shift, false}, {ctrl, false}, {f5, false}}));
    EXPECT_FALSE(downAfterSending());
}

TEST_F(XTestKeyOutput, RepeatsAndInterleavedHoldsLeaveNothingDown)
{
    const int a = xKeyCode(0x41), b = xKeyCode(0x42);
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("A"), QStringLiteral("dev1")));
    for (int tick = 0; tick < 12; ++tick)
        keys.RepeatTimerTick();
    using V = std::vector<std::pair<int, bool>>;
    // A repeat is a release and a press: X ignores a second press of a held key.
    EXPECT_EQ(sent(), (V{{a, true}, {a, false}, {a, true}}));

    // Another device's hold lives and ends on its own.
    ASSERT_TRUE(keys.KeyDown(QStringLiteral("B"), QStringLiteral("dev2")));
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("B"), QStringLiteral("dev2")));
    EXPECT_EQ(sent(), (V{{b, true}, {b, false}}));
    EXPECT_TRUE(downAfterSending());
    ASSERT_TRUE(keys.KeyUp(QStringLiteral("A"), QStringLiteral("dev1")));
    EXPECT_EQ(sent(), (V{{a, false}}));
    EXPECT_FALSE(downAfterSending());

    ASSERT_TRUE(keys.KeyDown(QStringLiteral("[CTRL] + A"), QStringLiteral("dev1")));
    keys.ReleaseOwner(QStringLiteral("dev1"));
    EXPECT_FALSE(downAfterSending());
}

TEST_F(XTestKeyOutput, KeysQueuedAsTheSinkGoesAreStillSent)
{
    auto sink = sinkFor(QString());
    ASSERT_NE(sink, nullptr);
    sink->SendKeys({{0x41, KeyAction::Down}});
    ASSERT_TRUE(sink->waitUntilSent(kWaitMs));
    ASSERT_TRUE(anyKeyDown(observer.d));
    // The release of a held key at shutdown comes right before the sink
    // is freed.
    sink->SendKeys({{0x41, KeyAction::Up}});
    sink.reset();
    EXPECT_FALSE(anyKeyDown(observer.d));
}

// Displays of the test's own, which it stops, ends and starts again.
class XTestOnItsOwnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    }

    void watch(const QString &display)
    {
        observer = std::make_unique<DisplayHandle>(display.toLocal8Bit().constData());
        ASSERT_NE(observer->d, nullptr) << "can't watch " << display.toStdString();
    }
    bool down(int virtualKey) const { return pntest::keyDown(observer->d, xKeyCode(virtualKey)); }

    // Keys sent while there is no display are dropped: A goes down and up
    // until the display has seen it down.
    bool typesThere(TXTestKeySink &sink)
    {
        return pntest::waitUntil([&] {
            sink.SendKeys({{0x41, KeyAction::Down}});
            const bool sent = sink.waitUntilSent(kWaitMs);
            const bool seen = sent && down(0x41);
            sink.SendKeys({{0x41, KeyAction::Up}});
            return seen && sink.waitUntilSent(kWaitMs) && !down(0x41);
        }, kWaitMs);
    }

    // Ends the sink and tells whether that kept to the bound.
    static bool endsInTime(std::unique_ptr<TXTestKeySink> &sink)
    {
        QElapsedTimer clock;
        clock.start();
        sink.reset();
        return clock.elapsed() < kShutdownBoundMs;
    }

    // The X server started and watched, and a sink that reaches it through
    // a proxy (kept in `proxy`), with the keys down there.
    std::unique_ptr<TXTestKeySink> holdingBehindAProxy(const std::vector<int> &keys)
    {
        if (!xvfb.start()) {
            ADD_FAILURE() << xvfb.error().toStdString();
            return nullptr;
        }
        watch(xvfb.display());
        proxy = std::make_unique<DisplayProxy>(xvfb.display());
        auto sink = proxy->ok() ? sinkFor(proxy->display()) : nullptr;
        if (!sink)
            return nullptr;
        std::vector<pn::KeyRecord> downs;
        for (int key : keys)
            downs.push_back({key, KeyAction::Down});
        sink->SendKeys(downs);
        EXPECT_TRUE(sink->waitUntilSent(kWaitMs));
        for (int key : keys)
            EXPECT_TRUE(down(key)) << key;
        return sink;
    }

    pntest::PrivateXvfb xvfb;
    std::unique_ptr<DisplayHandle> observer; // goes before its display
    std::unique_ptr<DisplayProxy> proxy;     // and so does this
};

TEST_F(XTestOnItsOwnDisplay, AStoppedServerHoldsUpTheEndOnlyToItsBoundAndGetsTheReleasesWhenItRunsMeanwhile)
{
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    watch(xvfb.display());
    for (const bool runsAgainInTime : {true, false}) {
        SCOPED_TRACE(runsAgainInTime ? "the server runs again while the sink ends" : "the server stays stopped");
        auto sink = sinkFor(xvfb.display());
        ASSERT_NE(sink, nullptr);
        sink->SendKeys({{0x10, KeyAction::Down}, {0x41, KeyAction::Down}});
        ASSERT_TRUE(sink->waitUntilSent(kWaitMs));
        ASSERT_TRUE(down(0x41) && down(0x10));

        xvfb.pause();
        // Repeats pile up meanwhile, far past the queue's bound; the
        // release comes last.
        for (int i = 0; i < 3000; ++i)
            sink->SendKeys({{0x10, KeyAction::Repeat}, {0x41, KeyAction::Repeat}});
        sink->SendKeys({{0x10, KeyAction::Up}, {0x41, KeyAction::Up}});
        EXPECT_FALSE(sink->waitUntilSent(0));
        if (runsAgainInTime) {
            std::thread end([&sink] { sink->Finish(std::chrono::milliseconds(kWaitMs)); });
            xvfb.resume();
            end.join();
            EXPECT_FALSE(anyKeyDown(observer->d));
        } else {
            // An X server drops what a client that went away wrote, so the
            // keys stay down there: only the bound can be kept.
            EXPECT_TRUE(endsInTime(sink));
            xvfb.resume();
        }
    }
}

TEST_F(XTestOnItsOwnDisplay, TypingGoesOnOnTheNextServerOfTheDisplay)
{
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    const QString display = xvfb.display();
    watch(display);
    auto sink = sinkFor(display);
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(typesThere(*sink));

    observer.reset();
    xvfb.stop();
    sink->SendKeys({{0x42, KeyAction::Down}, {0x42, KeyAction::Up}});
    EXPECT_TRUE(sink->waitUntilSent(kWaitMs)) << "keys for a lost display are dropped, not kept waiting";

    ASSERT_TRUE(xvfb.start(display)) << xvfb.error().toStdString();
    watch(display);
    EXPECT_TRUE(typesThere(*sink));
    EXPECT_TRUE(endsInTime(sink));
}

TEST_F(XTestOnItsOwnDisplay, TypingBeginsOnceADisplayMissingAtTheStartAnswers)
{
    struct Case {
        const char *what;
        bool silentSocket; // else nothing listens
    };
    for (const Case &tc : {Case{"nothing listens on the display yet", false},
                           Case{"a socket takes connections and never answers", true}}) {
        SCOPED_TRACE(tc.what);
        const QString display = unusedDisplay();
        auto silent = tc.silentSocket ? std::make_unique<pntest::SilentDisplaySocket>(display) : nullptr;
        ASSERT_TRUE(!silent || silent->ok());
        auto sink = sinkFor(display);
        ASSERT_NE(sink, nullptr);
        sink->SendKeys({{0x41, KeyAction::Down}, {0x41, KeyAction::Up}});
        EXPECT_TRUE(sink->waitUntilSent(kWaitMs)) << "keys while there is no display are dropped";

        silent.reset();
        ASSERT_TRUE(xvfb.start(display)) << xvfb.error().toStdString();
        watch(display);
        EXPECT_TRUE(typesThere(*sink));
        EXPECT_TRUE(endsInTime(sink));
        observer.reset();
        xvfb.stop();
    }
}

TEST_F(XTestOnItsOwnDisplay, ASilentDisplayHoldsUpNeitherTheCallerNorTheEnd)
{
    const QString display = unusedDisplay();
    pntest::SilentDisplaySocket silent(display);
    ASSERT_TRUE(silent.ok());
    auto sink = sinkFor(display);
    ASSERT_NE(sink, nullptr);
    // Ended at once, while it waits for the display's first answer, and
    // later while it tries again.
    EXPECT_TRUE(endsInTime(sink));
    sink = sinkFor(display);
    sink->SendKeys({{0x41, KeyAction::Down}});
    EXPECT_TRUE(sink->waitUntilSent(kWaitMs));
    sink->SendKeys({{0x41, KeyAction::Up}});
    EXPECT_TRUE(endsInTime(sink));
}

TEST_F(XTestOnItsOwnDisplay, ADisplayThatAsksForACookieGetsTheOneInTheAuthorityFile)
{
    pntest::TempDir dir;
    const QString display = unusedDisplay();
    // One entry, as a display manager writes it: this host, the display's
    // number, a random MIT-MAGIC-COOKIE-1.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    QByteArray cookie(16, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(cookie.data()), 4);
    QByteArray entry;
    const auto field = [&entry](const QByteArray &bytes) {
        entry.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xFF)).append(bytes);
    };
    entry.append('\x01').append('\x00'); // FamilyLocal
    field(QByteArray(host));
    field(display.mid(1).toLatin1());
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    dir.write(QStringLiteral("Xauthority"), entry);
    dir.write(QStringLiteral("empty"), QByteArray());

    ASSERT_TRUE(xvfb.start(display, {QStringLiteral("-auth"), dir.file(QStringLiteral("Xauthority"))}))
        << xvfb.error().toStdString();
    const QByteArray savedAuthority = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", QFile::encodeName(dir.file(QStringLiteral("Xauthority"))));
    watch(display);
    auto sink = sinkFor(display);
    // Without the cookie the display refuses it: nothing is typed and
    // nothing waits.
    qputenv("XAUTHORITY", QFile::encodeName(dir.file(QStringLiteral("empty"))));
    auto refused = sinkFor(display);
    if (savedAuthority.isNull())
        qunsetenv("XAUTHORITY");
    else
        qputenv("XAUTHORITY", savedAuthority);
    ASSERT_TRUE(sink && refused);

    refused->SendKeys({{0x42, KeyAction::Down}});
    EXPECT_TRUE(refused->waitUntilSent(kWaitMs));
    EXPECT_TRUE(typesThere(*sink));
    EXPECT_FALSE(down(0x42));
    EXPECT_TRUE(endsInTime(refused));
}

TEST_F(XTestOnItsOwnDisplay, AfterAnyReconnectTheKeysNoCallerHoldsAreUpAndTheHeldOnesDown)
{
    auto sink = holdingBehindAProxy({0x10, 0x41});
    ASSERT_TRUE(sink && !HasFailure());

    // The link to the same running X server breaks: the keys stay down
    // there. A is let go of meanwhile; Shift is still held.
    proxy->refuse(true);
    proxy->breakConnections();
    sink->SendKeys({{0x41, KeyAction::Up}});
    ASSERT_TRUE(sink->waitUntilSent(kWaitMs));
    EXPECT_TRUE(down(0x41));

    proxy->refuse(false);
    EXPECT_TRUE(pntest::waitUntil([&] { return !down(0x41); }, kWaitMs)) << "A stays down at the X server";
    EXPECT_TRUE(down(0x10));
    sink->SendKeys({{0x10, KeyAction::Up}});
    ASSERT_TRUE(sink->waitUntilSent(kWaitMs));
    EXPECT_TRUE(pntest::waitUntil([&] { return !anyKeyDown(observer->d); }, kWaitMs));
    EXPECT_TRUE(endsInTime(sink));
}

TEST_F(XTestOnItsOwnDisplay, AnXServerThatResetsWhenItsLastClientLeavesGetsOneConnection)
{
    // As a display manager starts one: no client but the sink.
    xvfb.resetWhenTheLastClientLeaves(true);
    ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
    DisplayProxy proxy(xvfb.display());
    ASSERT_TRUE(proxy.ok());
    auto sink = sinkFor(proxy.display());
    ASSERT_NE(sink, nullptr);
    // The first stroke, as soon as the program has started.
    sink->SendKeys({{0x41, KeyAction::Down}});
    ASSERT_TRUE(sink->waitUntilSent(kWaitMs));

    watch(xvfb.display());
    EXPECT_TRUE(down(0x41)) << "the first stroke did not reach the X server";
    EXPECT_EQ(proxy.connections(), 1);
    sink->SendKeys({{0x41, KeyAction::Up}});
    ASSERT_TRUE(sink->waitUntilSent(kWaitMs));
    EXPECT_FALSE(down(0x41));
}

TEST_F(XTestOnItsOwnDisplay, AtTheEndTheReleasesAreWrittenWhileTheXServerStaysStopped)
{
    auto sink = holdingBehindAProxy({0x41});
    ASSERT_TRUE(sink && !HasFailure());
    const int a = xKeyCode(0x41), b = xKeyCode(0x42);
    const auto seen = [this](bool pressed, int keycode) {
        const auto keys = proxy->fakeKeys();
        return std::find(keys.begin(), keys.end(), std::make_pair(pressed, keycode)) != keys.end();
    };

    // Stopped while B goes down: the sink waits for the X server's answer.
    xvfb.pause();
    sink->SendKeys({{0x42, KeyAction::Down}});
    ASSERT_TRUE(pntest::waitUntil([&] { return seen(true, b); }, kWaitMs));
    sink->SendKeys({{0x41, KeyAction::Up}, {0x42, KeyAction::Up}});
    // The end, with time to spare: the releases go out at once, while the
    // X server is still stopped.
    std::thread end([&sink] { sink->Finish(std::chrono::milliseconds(kWaitMs)); });
    const bool written = pntest::waitUntil([&] { return seen(false, a) && seen(false, b); }, kWaitMs / 3);
    xvfb.resume();
    end.join();
    EXPECT_TRUE(written) << "the releases waited for the stopped X server";
    EXPECT_FALSE(anyKeyDown(observer->d));
}

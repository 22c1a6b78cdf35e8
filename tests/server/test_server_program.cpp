// The built PnServer run as its own process, met the way a user, their
// devices and the services it talks to meet it: real loopback devices, keys
// watched on a private X server the test may stop and start again, a sound
// server that hangs (stopped with SIGSTOP, as when it deadlocks or the
// desktop session freezes), the user's locale, and stop signals at any
// moment of its start-up.
#include "PanelTestClient.h"
#include "PluginTestSupport.h"
#include "support/EventLoop.h"
#include "support/PrivatePulseAudio.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/SilentDisplaySocket.h"
#include "support/TempDir.h"
#include "support/XKeyWatch.h"

#include "common/Json.h"
#include "server/core/MessageTypes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// The test support's X header took back Xlib's short type names; these
// headers need two of them.
#define Bool int
#define Status int
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// Xlib's macros clash with GoogleTest's names: after it.
#include "support/WindowManager.h"
#undef Bool
#undef Status

using pntest::PanelTestClient;

namespace {

// Generous: the sanitizer build starts slowly on a loaded machine.
constexpr int kStartMs = 60000;
// A key held by a device that is gone is released at once. Left alone it
// would go up only at the forced release, 1,000 repeat ticks (20 s) after it
// went down at the earliest; seeing it up well before that shows the
// release came from the connection's end.
constexpr int kReleaseMs = 15000;

const auto kUserOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

QByteArray keyEvent(const char *word, const char *key)
{
    return QByteArray(R"({"EVENT":")") + word + R"(","NAME":"","PARAM1":")" + key + R"(","PARAM2":"","DATA":""})";
}

// An X display the test watches: the keyboard's state and its raw key events.
class Observer {
public:
    explicit Observer(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        if (m_display)
            m_watcher = std::make_unique<pntest::RawKeyWatcher>(m_display);
    }
    ~Observer() { close(); }
    // Before the display goes away: Xlib would end the test program.
    void close()
    {
        m_watcher.reset();
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }
    bool ok() const { return m_display && m_watcher->ok(); }
    int keycode(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }
    bool down(KeySym sym) const { return pntest::keyDown(m_display, keycode(sym)); }
    bool anyDown() const { return pntest::anyKeyDown(m_display); }
    // Raw events so far, kept across calls.
    const std::vector<std::pair<int, bool>> &events()
    {
        for (const auto &e : m_watcher->take())
            m_events.push_back(e);
        return m_events;
    }
    int count(KeySym sym, bool pressed)
    {
        int n = 0;
        for (const auto &[code, isPress] : events())
            n += code == keycode(sym) && isPress == pressed;
        return n;
    }

private:
    Display *m_display;
    std::unique_ptr<pntest::RawKeyWatcher> m_watcher;
    std::vector<std::pair<int, bool>> m_events;
};

class ServerProgram {
public:
    ServerProgram() { QDir().mkpath(dataFolder()); }
    ~ServerProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString dataFolder() const { return home.file(QStringLiteral("data/Panelon")); }
    QString file(const QString &name) const { return QDir(dataFolder()).filePath(name); }
    QByteArray read(const QString &name) const { return pntest::readFile(file(name)); }
    void write(const QString &name, const QByteArray &bytes) const { home.write(QStringLiteral("data/Panelon/") + name, bytes); }
    QString log() const { return QString::fromUtf8(read(QStringLiteral("app_log.txt"))); }

    // setup.ini with a free port (and a key when given).
    void setUp(const QByteArray &more = QByteArray())
    {
        port = freePort();
        write(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n" + more);
    }

    // display empty: no X display. extra: more of the environment.
    void start(const QString &display = QString(), bool holdSignals = false,
               const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        QDir().mkpath(home.file(QStringLiteral("runtime")));
        QFile::setPermissions(home.file(QStringLiteral("runtime")), kUserOnly | QFile::ExeOwner | QFile::ExeUser);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keys go to the test's X display even where /dev/uinput is
        // writable (as root in CI), and never into the machine's own input.
        env.insert(QStringLiteral("PN_KEY_OUTPUT"), QStringLiteral("xtest"));
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(extra);
        process.setProcessEnvironment(env);
        if (holdSignals)
            pntest::holdTerminationSignalsUntilTheProgramRuns(process);
        if (networkNamespace >= 0)
            process.setChildProcessModifier([fd = networkNamespace] {
                if (::setns(fd, CLONE_NEWNET) != 0)
                    ::_exit(127);
            });
        process.start(QStringLiteral(PN_SERVER_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(kStartMs)) << process.errorString().toStdString();
    }

    // A device connected as soon as the server takes connections.
    std::unique_ptr<PanelTestClient> connect(int rcvBuf = 0)
    {
        std::unique_ptr<PanelTestClient> c;
        pntest::waitUntil([&] {
            c = std::make_unique<PanelTestClient>(port, rcvBuf);
            return c->connected() || process.state() == QProcess::NotRunning;
        }, kStartMs);
        EXPECT_TRUE(c->connected()) << "the server took no connection";
        if (!c->connected())
            c.reset();
        return c;
    }

    // A device connected and logged in.
    std::unique_ptr<PanelTestClient> device(const QString &name, const std::optional<QString> &key = std::nullopt,
                                            int rcvBuf = 0)
    {
        auto c = connect(rcvBuf);
        if (c) {
            EXPECT_EQ(c->login(name, key), MSG_LOGIN_OK);
        }
        return c;
    }

    // Sends a signal to the program. Not once it ended: its id is then 0,
    // and kill() would signal the whole process group, the test's runner too.
    void signal(int sig)
    {
        ASSERT_GT(process.processId(), 0) << "the program has ended already";
        ::kill(pid_t(process.processId()), sig);
    }

    // Stops it as a session does, and checks that it ended by itself, in order.
    void stop(int sig = SIGTERM)
    {
        signal(sig);
        ASSERT_TRUE(process.waitForFinished(kStartMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QStringList lines = log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": Shutdown: Completed"))) << lines.last().toStdString();
    }

    bool running() const { return process.state() == QProcess::Running; }

    pntest::TempDir home;
    QProcess process;
    quint16 port = 0;
    int networkNamespace = -1; // when set, the program runs in that network namespace
};

// PnServer typing on a private X server the test watches.
class ServerOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        screen = std::make_unique<Observer>(xvfb.display());
        ASSERT_TRUE(screen->ok());
    }

    // The key is up for good: up, and still up with no new press after the
    // server's main loop sent the watching device three more variables
    // frames (the key repeat timer runs on that loop, every 20 ms). A key
    // that repeats is up for a moment at each repeat, which this tells apart.
    bool settledUp(KeySym sym, PanelTestClient &watcher)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kReleaseMs) {
            if (!pntest::waitUntil([&] { return !screen->down(sym); }, int(kReleaseMs - clock.elapsed())))
                return false;
            const int presses = screen->count(sym, true);
            while (watcher.readFrame(1)) {
            }
            for (int i = 0; i < 3; ++i)
                if (!watcher.readFrameOfType(MSG_VARIABLES, kStartMs))
                    return false;
            if (screen->count(sym, true) == presses && !screen->down(sym))
                return true;
        }
        return false;
    }

    pntest::PrivateXvfb xvfb;
    std::unique_ptr<Observer> screen;
    ServerProgram server; // goes first, before its display
};

using Variables = std::map<QString, QString>;

Variables parseVariables(const QByteArray &payload)
{
    Variables v;
    for (QByteArray line : payload.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            v[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return v;
}

// The next variables frame whose values `want` accepts.
std::optional<Variables> awaitVariables(PanelTestClient &device, const std::function<bool(const Variables &)> &want,
                                        int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        auto frame = device.readFrameOfType(MSG_VARIABLES, 1000);
        if (!frame)
            continue;
        const Variables v = parseVariables(frame->payload);
        if (want(v))
            return v;
    }
    return std::nullopt;
}

// Written compact: the server's save writes it indented, which shows it saved.
const QByteArray kCompactListeners = R"({"listeners":[{"TPnListenerSystem":{"name":"System","enabled":true}}]})";

void expectListenersSaved(const ServerProgram &server)
{
    const QByteArray saved = server.read(QStringLiteral("listeners.cfg"));
    EXPECT_NE(saved, kCompactListeners) << "listeners.cfg was not saved yet";
    EXPECT_TRUE(saved.contains("\"TPnListenerSystem\"")) << saved.toStdString();
}

// A session waits this long for a program it stops, then kills it.
constexpr qint64 kSessionEndMs = 3000;

// Stops the running server with these signals, sent back to back as a
// desktop sends them, and checks its end from outside: the device is told
// only once what the user has is saved (savedFirst checks that), and the
// server ends by itself, in order, before the session would kill it.
void expectAnEndInOrder(ServerProgram &server, PanelTestClient &device, const std::vector<int> &stopSignals,
                        const std::function<void()> &savedFirst)
{
    QElapsedTimer clock;
    clock.start();
    for (int sig : stopSignals)
        server.signal(sig);
    ASSERT_TRUE(device.readFrameOfType(MSG_SHUTDOWN, kStartMs).has_value()) << "the device was not told";
    savedFirst();
    ASSERT_TRUE(server.process.waitForFinished(kStartMs)) << "it did not end";
    EXPECT_LT(clock.elapsed(), kSessionEndMs) << "the end outlasted the session";
    EXPECT_EQ(server.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process.exitCode(), 0) << server.process.readAllStandardError().right(2000).toStdString();
    const QStringList lines = server.log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": Shutdown: Completed"))) << lines.last().toStdString();
}

// What a test sees of the top-level windows on an X display, as the window
// manager lists them from the bottom of the stack to the top.
struct ClientWindow {
    Window id = 0;
    QString title;
    bool dialog = false;   // _NET_WM_WINDOW_TYPE_DIALOG
    Window owner = 0;      // WM_TRANSIENT_FOR
    QPoint origin;         // of its client area, on the screen
};

std::vector<Window> windowList(Display *d, Window w, const char *name, Atom type)
{
    std::vector<Window> list;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    Atom actual = 0;
    int format = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, 0), 0, 4096, 0, type, &actual, &format, &n, &after, &data) == 0
        && data && format == 32)
        list.assign(reinterpret_cast<Window *>(data), reinterpret_cast<Window *>(data) + n);
    if (data)
        XFree(data);
    return list;
}

std::vector<ClientWindow> stackedWindows(Display *d)
{
    std::vector<ClientWindow> windows;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", 0);
    const Atom dialogType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", 0);
    for (Window w : windowList(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        ClientWindow c;
        c.id = w;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        Atom actual = 0;
        int format = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", 0), 0, 1024, 0, utf8, &actual, &format, &n,
                               &after, &data) == 0 && data)
            c.title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(n));
        if (data)
            XFree(data);
        for (Window t : windowList(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            c.dialog = c.dialog || t == dialogType;
        XGetTransientForHint(d, w, &c.owner);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        c.origin = QPoint(x, y);
        windows.push_back(c);
    }
    return windows;
}

// The window whose title begins so (the program's name may follow), once
// it is listed and on screen.
std::optional<ClientWindow> awaitWindow(Display *d, const QString &title, bool dialog)
{
    std::optional<ClientWindow> found;
    pntest::waitUntil([&] {
        for (const ClientWindow &c : stackedWindows(d)) {
            XWindowAttributes a{};
            if (c.title.startsWith(title) && c.dialog == dialog && XGetWindowAttributes(d, c.id, &a)
                && a.map_state == IsViewable)
                found = c;
        }
        return found.has_value();
    }, kStartMs);
    return found;
}

// A click of the first mouse button at a point of a window's client area,
// as the user's mouse makes it.
void clickAt(Display *d, const ClientWindow &w, int x, int y)
{
    XTestFakeMotionEvent(d, -1, w.origin.x() + x, w.origin.y() + y, 0);
    XTestFakeButtonEvent(d, 1, 1, 0);
    XTestFakeButtonEvent(d, 1, 0, 0);
    XSync(d, 0);
}

} // namespace

TEST_F(ServerOnDisplay, KeysADeviceHoldsGoUpWhenItsConnectionEndsForAnyReason)
{
    const QString key = QStringLiteral("k3y");
    server.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n");
    // A panel far larger than a device's buffers: one that asks for it and
    // stops reading is dropped.
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QDir().mkpath(server.file(QStringLiteral("ui")));
    server.write(QStringLiteral("ui/big.pnu"), noise.toBase64());
    server.start(xvfb.display());
    auto watcher = server.device(QStringLiteral("watcher"), key);
    ASSERT_TRUE(watcher);

    struct Case {
        const char *what;
        int rcvBuf;
        std::function<void(std::unique_ptr<PanelTestClient> &)> end;
    };
    const Case cases[] = {
        {"the device closes its connection", 0, [](std::unique_ptr<PanelTestClient> &c) { c.reset(); }},
        {"the device sends a wrong key and is logged out", 0,
         [](std::unique_ptr<PanelTestClient> &c) { c->sendFrame(MSG_LOGIN_KEY, QByteArray("wrong")); }},
        {"the device stops reading and is dropped", 4096,
         [](std::unique_ptr<PanelTestClient> &c) {
             // Twice the panel: more than the kernel's buffers hold.
             for (int i = 0; i < 2; ++i)
                 c->sendFrame(MSG_GETUI, QByteArray("big.pnu"));
         }},
        {"the device never reads while the others' events reach it", 8192,
         [&](std::unique_ptr<PanelTestClient> &) {
             // It asks for nothing: the relayed events of another device
             // are what it leaves unread.
             auto chatty = server.device(QStringLiteral("chatty"), key);
             ASSERT_TRUE(chatty);
             const QByteArray data = noise.left(12 * 1024).toBase64();
             for (int i = 0; i < 64; ++i)
                 chatty->sendFrame(MSG_EVENT, R"({"EVENT":"NOTE","DATA":")" + data + R"("})");
             EXPECT_TRUE(pntest::waitUntil([&] { return server.log().contains(QStringLiteral("[Send Data #1]"))
                                                        || server.log().contains(QStringLiteral("Connection lost")); },
                                           kStartMs));
         }},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        auto c = server.device(QStringLiteral("tablet"), key, tc.rcvBuf);
        ASSERT_TRUE(c);
        c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
        ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
        tc.end(c);
        EXPECT_TRUE(settledUp(XK_a, *watcher)) << server.log().right(2000).toStdString();
        EXPECT_FALSE(screen->anyDown());
    }

    // And when the server shuts down.
    auto c = server.device(QStringLiteral("tablet"), key);
    ASSERT_TRUE(c);
    c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "[SHIFT] + B"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_b) && screen->down(XK_Shift_L); }, kStartMs));
    server.stop();
    EXPECT_FALSE(screen->anyDown());
    EXPECT_TRUE(c->readFrameOfType(MSG_SHUTDOWN, 5000).has_value());
}

TEST_F(ServerOnDisplay, APressDuringAnotherDevicesHoldIsTypedOnceAndAtOnce)
{
    server.setUp();
    server.start(xvfb.display());
    auto holder = server.device(QStringLiteral("holder"));
    auto presser = server.device(QStringLiteral("presser"));
    ASSERT_TRUE(holder && presser);

    holder->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    // Repeating: a release and a press again at every tick.
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->count(XK_a, false) >= 2; }, kStartMs));
    presser->sendFrame(MSG_EVENT, keyEvent("KEYPRESS", "B"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->count(XK_b, false) == 1; }, kStartMs));
    // The hold goes on, its own: more repeats of A, none of B.
    const int repeats = screen->count(XK_a, false);
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->count(XK_a, false) >= repeats + 10; }, kStartMs));
    EXPECT_TRUE(screen->down(XK_a));
    holder->sendFrame(MSG_EVENT, keyEvent("KEYUP", "A"));
    ASSERT_TRUE(settledUp(XK_a, *presser));
    EXPECT_EQ(screen->count(XK_b, true), 1);
    EXPECT_EQ(screen->count(XK_b, false), 1);
    EXPECT_FALSE(screen->anyDown());
    server.stop();
}

TEST_F(ServerOnDisplay, LosingTheDisplayLeavesItServingAndItTypesOnTheNextOne)
{
    const QString display = xvfb.display();
    server.setUp();
    server.start(display);
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    // Held and repeating when the display goes.
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->count(XK_a, false) >= 2; }, kStartMs));
    screen.reset(); // the test's own connection must not see the loss
    xvfb.stop();

    // Still there, still serving variables.
    const auto lostLine = QStringLiteral("Key output: the X display was lost");
    ASSERT_TRUE(pntest::waitUntil([&] { return server.log().contains(lostLine); }, kStartMs));
    c->sendFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"probe","PARAM2":"1","DATA":""})");
    auto vars = c->awaitFrame(MSG_VARIABLES, kStartMs, [](const QByteArray &p) { return p.contains("probe=1"); });
    EXPECT_TRUE(vars.has_value());
    // Ticks go on (the held key repeats into nothing); logged once only.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(c->awaitFrame(MSG_VARIABLES, kStartMs).has_value());
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.log().count(lostLine), 1);

    // A display again, on the same number: the held key goes down there.
    ASSERT_TRUE(xvfb.start(display)) << xvfb.error().toStdString();
    screen = std::make_unique<Observer>(display);
    ASSERT_TRUE(screen->ok());
    EXPECT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
    c->sendFrame(MSG_EVENT, keyEvent("KEYUP", "A"));
    EXPECT_TRUE(settledUp(XK_a, *c));
    c->sendFrame(MSG_EVENT, keyEvent("KEYPRESS", "C"));
    EXPECT_TRUE(pntest::waitUntil([&] { return screen->count(XK_c, false) == 1; }, kStartMs));
    EXPECT_EQ(screen->count(XK_c, true), 1);
    EXPECT_EQ(server.log().count(QStringLiteral("Key output: the X display is back")), 1);
    server.stop();
}

TEST_F(ServerOnDisplay, ADisplayThatAnswersOnlyAfterTheStartIsTypedOn)
{
    // Started before its display, as an autostart entry may be.
    const QString display = xvfb.display();
    screen.reset();
    xvfb.stop();
    server.setUp();
    server.start(display);
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    ASSERT_TRUE(pntest::waitUntil([&] { return server.log().contains(QStringLiteral("keys are not typed until it answers")); },
                                  kStartMs));

    ASSERT_TRUE(xvfb.start(display)) << xvfb.error().toStdString();
    screen = std::make_unique<Observer>(display);
    ASSERT_TRUE(screen->ok());
    // Keys before the display answers are dropped: C is pressed, a frame
    // at a time, until it shows.
    EXPECT_TRUE(pntest::waitUntil([&] {
        c->sendFrame(MSG_EVENT, keyEvent("KEYPRESS", "C"));
        c->readFrameOfType(MSG_VARIABLES, 1000);
        return screen->count(XK_c, false) > 0;
    }, kStartMs));
    EXPECT_EQ(server.log().count(QStringLiteral("Key output: the X display answers; keys are typed there")), 1);
    server.stop();
    EXPECT_FALSE(screen->anyDown());
}

using pntest::SilentDisplaySocket;

TEST_F(ServerOnDisplay, AnXServerThatHangsHoldsUpNeitherTheServerNorItsDevices)
{
    const QString display = xvfb.display();
    server.setUp();
    server.start(display);
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    const auto served = [&](const char *while_) {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(c->awaitFrame(MSG_VARIABLES, 10000).has_value()) << "no variables frame " << while_;
    };

    // Stopped while a key repeats into it.
    c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->count(XK_a, false) >= 2; }, kStartMs));
    xvfb.pause();
    served("while the X server is stopped");
    xvfb.resume();
    c->sendFrame(MSG_EVENT, keyEvent("KEYUP", "A"));
    EXPECT_TRUE(settledUp(XK_a, *c));

    // Gone, and in its place a display that never answers: looking for the
    // display again holds up nothing either.
    c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
    screen.reset();
    xvfb.stop();
    {
        SilentDisplaySocket silent(display);
        ASSERT_TRUE(silent.ok());
        served("while the display does not answer");
    }

    // A display again: the held key goes down there and up with its KEYUP.
    ASSERT_TRUE(xvfb.start(display)) << xvfb.error().toStdString();
    screen = std::make_unique<Observer>(display);
    ASSERT_TRUE(screen->ok());
    EXPECT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
    c->sendFrame(MSG_EVENT, keyEvent("KEYUP", "A"));
    EXPECT_TRUE(settledUp(XK_a, *c));
    server.stop();
}

TEST_F(ServerOnDisplay, AStoppedXServerHoldsUpNeitherTheSaveNorTheEnd)
{
    // Typing on it only, and with the window on it as well.
    for (const char *platform : {"offscreen", "xcb"}) {
        SCOPED_TRACE(platform);
        ServerProgram server;
        server.setUp();
        server.write(QStringLiteral("listeners.cfg"), kCompactListeners);
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        server.start(xvfb.display(), false, env);
        auto c = server.device(QStringLiteral("tablet"));
        ASSERT_TRUE(c);
        // A key held, repeating into the X server when it stops.
        c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
        ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
        // Devices are served before the window is made; the main loop's
        // frames show the window made, shown and drawn: a display that
        // hangs while a program starts up is another matter.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(c->readFrameOfType(MSG_VARIABLES, kStartMs).has_value());
        xvfb.pause();

        // The session ends while the X server hangs.
        expectAnEndInOrder(server, *c, {SIGTERM}, [&] { expectListenersSaved(server); });
        xvfb.resume();
        c.reset();
        // Up again before the next round.
        screen->close();
        screen = std::make_unique<Observer>(xvfb.display());
        ASSERT_TRUE(screen->ok());
    }
}

TEST_F(ServerOnDisplay, EveryWayADesktopStopsItLetsGoOfTheKeysAndTellsTheDevices)
{
    struct Case {
        const char *what;
        std::vector<int> stopSignals;
    };
    const Case cases[] = {
        {"the terminal it was started from closes", {SIGHUP}},
        {"Ctrl+\\ in that terminal", {SIGQUIT}},
        {"the login manager stops the session", {SIGTERM, SIGHUP}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        ServerProgram server;
        server.setUp();
        server.write(QStringLiteral("listeners.cfg"), kCompactListeners);
        server.start(xvfb.display());
        auto c = server.device(QStringLiteral("tablet"));
        ASSERT_TRUE(c);
        c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "[SHIFT] + A"));
        ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a) && screen->down(XK_Shift_L); }, kStartMs));
        expectAnEndInOrder(server, *c, tc.stopSignals, [&] { expectListenersSaved(server); });
        // Up by the time the server is gone, and nobody is left to press them.
        EXPECT_FALSE(screen->anyDown());
    }
}

TEST_F(ServerOnDisplay, APlugInStuckInACallHoldsUpNeitherTheSaveNorTheEnd)
{
    server.setUp();
    server.write(QStringLiteral("listeners.cfg"), kCompactListeners);
    pntest::installPlugin(server.file(QStringLiteral("plugins")), QStringLiteral("sample"), pntest::samplePluginPath(),
                          pntest::sampleManifest());
    const pntest::PluginTrace trace(server.home.file(QStringLiteral("trace.txt")));
    server.start(xvfb.display());
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));
    // The device's command reaches the plug-in, which never returns: the
    // connection's thread is stuck inside it.
    c->sendFrame(MSG_COMMAND, "wait forever");
    ASSERT_TRUE(pntest::waitUntil([&] { return trace.lines().join(u'\n').contains(QStringLiteral("|wait forever")); },
                                  kStartMs));

    expectAnEndInOrder(server, *c, {SIGTERM}, [&] { expectListenersSaved(server); });
    EXPECT_FALSE(screen->anyDown());
}

TEST_F(ServerOnDisplay, KeysHeldWhenItIsKilledOrEndsWhileTheXServerIsStoppedGoUp)
{
    // A crash, and an orderly end that meets a hung X server: the keys a
    // device holds go up once the X server takes them, within the few
    // seconds the key output process waits for it.
    struct Case {
        const char *what;
        int signal;
        bool stopped; // the X server is stopped from before the end until after it
    };
    const Case cases[] = {
        {"killed", SIGKILL, false},
        {"killed while the X server is stopped", SIGKILL, true},
        {"ended in order while the X server is stopped", SIGTERM, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        ServerProgram server;
        server.setUp();
        server.start(xvfb.display());
        auto c = server.device(QStringLiteral("tablet"));
        ASSERT_TRUE(c);
        c->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "[SHIFT] + B"));
        ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_b) && screen->down(XK_Shift_L); }, kStartMs));

        if (tc.stopped)
            xvfb.pause();
        server.signal(tc.signal);
        const bool ended = server.process.waitForFinished(kStartMs);
        if (tc.stopped)
            xvfb.resume();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(pntest::waitUntil([&] { return !screen->anyDown(); }, kReleaseMs)) << server.log().right(2000).toStdString();
    }
}

TEST_F(ServerOnDisplay, LosingTheDisplayItsWindowIsOnEndsItInOrder)
{
    // Shown on the display as on a desktop: Qt can't go on without the
    // display its window is on, but the server still ends in order.
    server.setUp();
    QProcessEnvironment onX11;
    onX11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    server.start(xvfb.display(), false, onX11);
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    screen.reset();
    xvfb.stop();

    EXPECT_TRUE(c->readFrameOfType(MSG_SHUTDOWN, kStartMs).has_value());
    ASSERT_TRUE(server.process.waitForFinished(kStartMs));
    const QStringList lines = server.log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": Shutdown: Completed"))) << lines.last().toStdString();
    EXPECT_TRUE(QFileInfo::exists(server.file(QStringLiteral("listeners.cfg"))));
}

// PnServer on a desktop: its windows on a private X server, framed, stacked
// and owned by a real window manager, clicked with the mouse.
class ServerOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *program : {"Xvfb", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                PN_SKIP_WITHOUT_SERVICE() << program << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        desktop.d = XOpenDisplay(xvfb.display().toLocal8Bit().constData());
        ASSERT_TRUE(desktop.d);
        wm = std::make_unique<pntest::WindowManager>(xvfb.display());
        ASSERT_TRUE(wm->ready(desktop.d, kStartMs)) << "the window manager did not start";
    }

    void start()
    {
        QProcessEnvironment onX11;
        onX11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        server.start(xvfb.display(), false, onX11);
    }

    pntest::PrivateXvfb xvfb;
    struct Connection {
        Display *d = nullptr;
        ~Connection()
        {
            if (d)
                XCloseDisplay(d);
        }
    } desktop;
    std::unique_ptr<pntest::WindowManager> wm;
    ServerProgram server; // goes first, before the window manager and the display
};

TEST_F(ServerOnDesktop, AStartUpBoxOpensOverTheWindowThatOwnsIt)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    server.write(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(squatter.serverPort()) + "\r\n");
    start();
    const auto window = awaitWindow(desktop.d, QStringLiteral("Panelon Server"), false);
    const auto box = awaitWindow(desktop.d, QStringLiteral("Panelon Server"), true);
    ASSERT_TRUE(window && box) << server.process.readAllStandardError().toStdString();
    EXPECT_EQ(box->owner, window->id);
    // Bottom to top: the box is above the window, on top of all.
    const auto stack = stackedWindows(desktop.d);
    const auto at = [&](Window w) {
        return std::find_if(stack.begin(), stack.end(), [w](const ClientWindow &c) { return c.id == w; }) - stack.begin();
    };
    EXPECT_LT(at(window->id), at(box->id));
    EXPECT_EQ(at(box->id), qsizetype(stack.size()) - 1);
    server.stop();
}

namespace {

// Two panels in the library, the UI Manager opened from the tray window and
// the first one deleted there with the mouse; the window stays open.
void deleteAPanelInTheUiManager(ServerProgram &server, Display *d)
{
    server.setUp();
    QDir().mkpath(server.file(QStringLiteral("ui")));
    for (const char *name : {"a", "b"})
        server.write(QStringLiteral("ui/%1.pnu").arg(QLatin1String(name)),
                     QByteArray(R"({"version":"1","name":"Panel )") + name + R"(","width":800,"height":480,"objects":[]})");
    server.write(QStringLiteral("uimanager.cfg"),
                 R"({"a.pnu":{"version":"1","name":"Panel a","width":"800","height":"480","hidden":"false",)"
                 R"("filename":"a.pnu","author":"","url":"","description":"","icon":""},)"
                 R"("b.pnu":{"version":"1","name":"Panel b","width":"800","height":"480","hidden":"false",)"
                 R"("filename":"b.pnu","author":"","url":"","description":"","icon":""}})");
    QProcessEnvironment onX11;
    onX11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    server.start(QString::fromLocal8Bit(DisplayString(d)), false, onX11);
    const auto window = awaitWindow(d, QStringLiteral("Panelon Server"), false);
    ASSERT_TRUE(window);
    // The bar's labels are 110 wide, 16 apart from 8 in: "Mapping",
    // "Plugins", "UI Editor" when the designer lies beside the server, then
    // "UI Manager".
    const bool editor = QFileInfo(QFileInfo(QStringLiteral(PN_SERVER_PROGRAM)).dir().filePath(QStringLiteral("PnDesigner"))).isFile();
    clickAt(d, *window, 8 + (editor ? 3 : 2) * 126 + 55, 26);
    const auto manager = awaitWindow(d, QStringLiteral("UI Manager"), true);
    ASSERT_TRUE(manager);
    // The first row (under the 57 px bar and its line), then "Delete UI",
    // the second 121 px label of the bar, and "Yes".
    clickAt(d, *manager, 200, 59 + 50);
    clickAt(d, *manager, 196, 28);
    const auto question = awaitWindow(d, QStringLiteral("Remove"), true);
    ASSERT_TRUE(question);
    clickAt(d, *question, 220, 135);
    ASSERT_TRUE(pntest::waitUntil([&] { return !QFileInfo::exists(server.file(QStringLiteral("ui/a.pnu"))); }, kStartMs));
}

void expectTheLibraryInStep(const ServerProgram &server)
{
    const QByteArray library = server.read(QStringLiteral("uimanager.cfg"));
    EXPECT_FALSE(library.contains("\"a.pnu\"")) << library.toStdString();
    EXPECT_TRUE(library.contains("\"b.pnu\"")) << library.toStdString();
    EXPECT_TRUE(QFileInfo::exists(server.file(QStringLiteral("ui/b.pnu"))));
}

} // namespace

TEST_F(ServerOnDesktop, TheSessionEndingWhileTheUiManagerIsOpenKeepsTheLibraryInStepWithItsFiles)
{
    ASSERT_NO_FATAL_FAILURE(deleteAPanelInTheUiManager(server, desktop.d));
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    // Logging out with the window still open: the library is in step before
    // the devices hear of the end.
    expectAnEndInOrder(server, *c, {SIGTERM, SIGHUP}, [&] { expectTheLibraryInStep(server); });
    expectTheLibraryInStep(server);
}

TEST_F(ServerOnDesktop, LosingTheDisplayWhileTheUiManagerIsOpenKeepsTheLibraryInStepWithItsFiles)
{
    ASSERT_NO_FATAL_FAILURE(deleteAPanelInTheUiManager(server, desktop.d));
    // The test's own connection goes first: Xlib would end the test program.
    XCloseDisplay(std::exchange(desktop.d, nullptr));
    wm.reset();
    xvfb.stop();
    ASSERT_TRUE(server.process.waitForFinished(kStartMs));
    EXPECT_TRUE(server.log().trimmed().endsWith(QStringLiteral(": Shutdown: Completed")));
    expectTheLibraryInStep(server);
}

TEST_F(ServerOnDesktop, ADeviceIsOfferedTheLibraryAsTheUiManagerLeavesItWhileTheWindowIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(deleteAPanelInTheUiManager(server, desktop.d));
    auto tablet = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(tablet);
    tablet->sendEmpty(MSG_UI_LIST);
    const auto list = tablet->awaitFrame(MSG_UI_LIST);
    ASSERT_TRUE(list.has_value());
    EXPECT_FALSE(list->payload.contains("\"a.pnu\"")) << list->payload.toStdString();
    EXPECT_TRUE(list->payload.contains("\"b.pnu\"")) << list->payload.toStdString();
    server.stop();
}

// A listener added in the Listeners Manager is on disk at once: with the
// window still open, PnServer killed (as a crash ends it) keeps it.
TEST_F(ServerOnDesktop, AListenerAddedWithTheWindowLeftOpenSurvivesAKill)
{
    // The dialog goes while the windows are looked at; Xlib's own handler
    // would end the test for that.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    server.setUp();
    start();
    const auto window = awaitWindow(desktop.d, QStringLiteral("Panelon Server"), false);
    ASSERT_TRUE(window) << server.process.readAllStandardError().toStdString();
    // "Listeners" follows "UI Manager" on the bar (see above).
    const bool editor = QFileInfo(QFileInfo(QStringLiteral(PN_SERVER_PROGRAM)).dir().filePath(QStringLiteral("PnDesigner"))).isFile();
    clickAt(desktop.d, *window, 8 + (editor ? 4 : 3) * 126 + 55, 26);
    const auto manager = awaitWindow(desktop.d, QStringLiteral("Listeners Manager"), true);
    ASSERT_TRUE(manager);
    clickAt(desktop.d, *manager, 60, 28); // "Add", the first label of the bar
    const auto add = awaitWindow(desktop.d, QStringLiteral("Add Listener"), true);
    ASSERT_TRUE(add);
    // The first kind ("System") in the drop-down that has the focus, and
    // Enter for "Add".
    clickAt(desktop.d, *add, 221, 110);
    for (const KeySym key : {KeySym(XK_Down), KeySym(XK_Return)}) {
        XTestFakeKeyEvent(desktop.d, XKeysymToKeycode(desktop.d, key), 1, 0);
        XTestFakeKeyEvent(desktop.d, XKeysymToKeycode(desktop.d, key), 0, 0);
    }
    XSync(desktop.d, 0);
    ASSERT_TRUE(pntest::waitUntil([&] { return server.read(QStringLiteral("listeners.cfg")).contains("TPnListenerSystem"); },
                                  kStartMs))
        << server.log().toStdString();
    ASSERT_TRUE(awaitWindow(desktop.d, QStringLiteral("Listeners Manager"), true)); // still open

    server.process.kill();
    ASSERT_TRUE(server.process.waitForFinished(kStartMs));
    const QByteArray cfg = server.read(QStringLiteral("listeners.cfg"));
    ASSERT_TRUE(cfg.startsWith("\xEF\xBB\xBF")) << cfg.toStdString();
    const auto saved = pn::parseJson(cfg.mid(3));
    ASSERT_TRUE(saved.ok()) << cfg.toStdString();
    const pn::Json &listeners = saved.value()["listeners"];
    ASSERT_EQ(listeners.size(), 1u) << cfg.toStdString();
    EXPECT_EQ(listeners[0]["TPnListenerSystem"]["name"], "System");
}

TEST(ServerProgram, AStopSignalAtAnyMomentOfStartUpEndsItInOrder)
{
    // The delay is the point: the signal lands wherever start-up happens to
    // be. Whatever that is, the program ends by itself, in order.
    for (int delayMs : {50, 200, 1000}) {
        SCOPED_TRACE(delayMs);
        ServerProgram server;
        server.setUp();
        server.start(QString(), true);
        QThread::msleep(delayMs);
        server.stop();
        EXPECT_TRUE(QFileInfo::exists(server.file(QStringLiteral("listeners.cfg"))));
    }

    // Once it serves: its devices hear of it.
    ServerProgram server;
    server.setUp();
    server.start();
    auto c = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(c);
    server.stop(SIGINT);
    EXPECT_TRUE(c->readFrameOfType(MSG_SHUTDOWN, 5000).has_value());
}

TEST(ServerProgram, ATakenPortIsShownToTheUser)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    ServerProgram server;
    server.write(QStringLiteral("setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(squatter.serverPort()) + "\r\n");
    server.start();
    // The message box's text also goes to standard error.
    QByteArray shown;
    ASSERT_TRUE(pntest::waitUntil([&] {
        shown += server.process.readAllStandardError();
        return shown.contains(QByteArray::number(squatter.serverPort()));
    }, kStartMs)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("PnServer: ")) << shown.toStdString();
    // What the user can do about it: the port is not tried again.
    ASSERT_TRUE(pntest::waitUntil([&] {
        shown += server.process.readAllStandardError();
        return shown.contains("does not try this port again");
    }, kStartMs)) << shown.toStdString();
    EXPECT_TRUE(shown.contains("the port is taken by another program")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("choose another TCP Port in Settings (and on the devices), then start PnServer again"))
        << shown.toStdString();
    EXPECT_TRUE(server.running());
    server.stop();
}

TEST(ServerProgram, AFreshDataFolderGetsAKeyAndAnEmptyLibrary)
{
    ServerProgram server;
    server.start();
    // Written early in start-up; a stop signal may come any time after.
    ASSERT_TRUE(pntest::waitUntil([&] { return server.log().contains(QStringLiteral("Creating Listeners")); }, kStartMs));
    server.stop();

    EXPECT_EQ(server.read(QStringLiteral("uimanager.cfg")), QByteArray("\xEF\xBB\xBF{}"));
    const QByteArray setup = server.read(QStringLiteral("setup.ini"));
    const auto match = QRegularExpression(QStringLiteral("^\\[SERVER\\]\r\nSERVERKEY=([0-9a-f]{32})\r\n$"))
                           .match(QString::fromLatin1(setup));
    ASSERT_TRUE(match.hasMatch()) << setup.toStdString();
    const QString key = match.captured(1);
    EXPECT_FALSE(server.log().contains(key));
    // Nothing is amiss with a new folder: no mapping yet is no error.
    EXPECT_FALSE(server.log().contains(QStringLiteral("[ERROR]"))) << server.log().toStdString();
    EXPECT_EQ(QFile::permissions(server.file(QStringLiteral("setup.ini"))), kUserOnly);
    EXPECT_EQ(QFile::permissions(server.file(QStringLiteral("app_log.txt"))), kUserOnly);

    // The next start keeps the key, and a device needs it.
    const quint16 port = freePort();
    server.write(QStringLiteral("setup.ini"), setup + "[TCP]\r\nPORT=" + QByteArray::number(port) + "\r\n");
    server.port = port;
    server.start();
    auto guest = server.connect();
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->login(QStringLiteral("guest")), MSG_KEY_REQUIRED);
    auto c = server.device(QStringLiteral("tablet"), key);
    EXPECT_TRUE(c);
    server.stop();
    EXPECT_TRUE(server.read(QStringLiteral("setup.ini")).contains(QByteArray(QByteArray("SERVERKEY=") + key.toLatin1())));
}

TEST(ServerProgram, AHungSoundServerHoldsUpNoVariablesFrame)
{
    pntest::PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("30%")});

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    ServerProgram server;
    server.setUp();
    server.write(QStringLiteral("listeners.cfg"), R"({"listeners":[{"TPnListenerAudio":{"name":"Audio","enabled":true}}]})");
    server.start(QString(), false, extra);
    auto device = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(device) << server.log().toStdString();
    const auto volumeIs = [](const char *percent) {
        return [percent](const Variables &v) {
            auto it = v.find(QStringLiteral("system.volume"));
            return it != v.end() && it->second == QLatin1String(percent);
        };
    };
    ASSERT_TRUE(awaitVariables(*device, volumeIs("30"))) << server.log().toStdString();

    // A volume set from a panel reads back as set.
    device->sendKeyPress(QStringLiteral("VOLUME 40"));
    ASSERT_TRUE(awaitVariables(*device, volumeIs("40")));
    EXPECT_TRUE(pulse.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}).contains("40%"));

    // The sound server hangs for 4 s, while a panel asks for a change.
    pulse.stop();
    device->sendKeyPress(QStringLiteral("MUTE"));
    const auto gaps = device->watchVariables(4000, [](const pn::TPnFrame &frame) {
        // The last known values stay with the panels meanwhile.
        EXPECT_EQ(parseVariables(frame.payload)[QStringLiteral("system.volume")], QStringLiteral("40"));
    });
    pulse.resume();
    ASSERT_FALSE(gaps.missed) << "no variables frame for 2 s";
    EXPECT_LT(gaps.longestGapMs, 300) << gaps.frames << " frames in 4 s";

    // Awake again: what the server reports reaches the panels once more,
    // and the change asked for meanwhile has reached the server.
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("55%")});
    EXPECT_TRUE(awaitVariables(*device, volumeIs("55")));
    EXPECT_TRUE(pntest::waitUntil(
        [&] { return pulse.pactl({QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")}).contains("yes"); }));
    device.reset();
    server.stop();
}

TEST(ServerProgram, SystemTimeAndDateFollowTheUsersLocale)
{
    QProcessEnvironment extra;
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"})
        extra.insert(QString::fromLatin1(name), QStringLiteral("de_DE.UTF-8"));
    ServerProgram server;
    server.setUp();
    server.write(QStringLiteral("listeners.cfg"), R"({"listeners":[{"TPnListenerSystem":{"name":"System","enabled":true}}]})");
    server.start(QString(), false, extra);
    auto device = server.device(QStringLiteral("tablet"));
    ASSERT_TRUE(device) << server.log().toStdString();
    const auto v = awaitVariables(*device, [](const Variables &v) { return v.count(QStringLiteral("system.date")) > 0; });
    ASSERT_TRUE(v) << server.log().toStdString();
    const QString time = v->at(QStringLiteral("system.time")), date = v->at(QStringLiteral("system.date"));
    // German: the long time "HH:mm:ss", the short date "dd.MM.yy".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(time).hasMatch()) << time.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$")).match(date).hasMatch()) << date.toStdString();
    device.reset();
    server.stop();
}

// ---- devices that vanish, sit idle, guess keys or lie ----

namespace {

bool runIp(const QStringList &args, QString *error = nullptr)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), args);
    const bool ok = ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("ip ") + args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(ip.readAll());
    return ok;
}

// A device in a network namespace of its own, linked to this machine by a
// veth pair: its link can go down as a phone's does when it walks out of
// Wi-Fi range, with no FIN or reset ever reaching the server. The two ends
// get a private /30 that exists only on this pair. The namespace and the
// link are removed however the test ends.
class VethDevice {
public:
    ~VethDevice()
    {
        if (m_linked)
            runIp({QStringLiteral("link"), QStringLiteral("del"), m_host});
        if (m_made)
            runIp({QStringLiteral("netns"), QStringLiteral("del"), m_ns});
    }

    bool setUp(QString *error)
    {
        const QString id = QString::number(::getpid());
        m_ns = QStringLiteral("pntest-") + id;
        m_host = QStringLiteral("pnh") + id;
        m_device = QStringLiteral("pnd") + id;
        auto *random = QRandomGenerator::global();
        m_net = (10u << 24) | (quint32(random->bounded(200, 250)) << 16) | (quint32(random->bounded(256)) << 8)
            | quint32(random->bounded(64) * 4);
        const QString host = address(1) + QStringLiteral("/30"), device = address(2) + QStringLiteral("/30");
        if (!(m_made = runIp({QStringLiteral("netns"), QStringLiteral("add"), m_ns}, error)))
            return false;
        if (!(m_linked = runIp({QStringLiteral("link"), QStringLiteral("add"), m_host, QStringLiteral("type"), QStringLiteral("veth"),
                                QStringLiteral("peer"), QStringLiteral("name"), m_device, QStringLiteral("netns"), m_ns},
                               error)))
            return false;
        return runIp({QStringLiteral("addr"), QStringLiteral("add"), host, QStringLiteral("dev"), m_host}, error)
            && runIp({QStringLiteral("link"), QStringLiteral("set"), m_host, QStringLiteral("up")}, error)
            && runIp({QStringLiteral("-n"), m_ns, QStringLiteral("addr"), QStringLiteral("add"), device, QStringLiteral("dev"), m_device}, error)
            && runIp({QStringLiteral("-n"), m_ns, QStringLiteral("link"), QStringLiteral("set"), m_device, QStringLiteral("up")}, error);
    }

    // A socket of the device's namespace: made on a thread that entered it.
    int socket() const
    {
        int fd = -1;
        std::thread([&] {
            const int ns = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_ns).constData(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0)
                fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (ns >= 0)
                ::close(ns);
        }).join();
        return fd;
    }
    quint32 serverAddress() const { return m_net + 1; }
    QString deviceAddress() const { return address(2); }
    bool linkDown() const { return runIp({QStringLiteral("-n"), m_ns, QStringLiteral("link"), QStringLiteral("set"), m_device, QStringLiteral("down")}); }

private:
    QString address(quint32 host) const
    {
        const quint32 a = m_net + host;
        return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
    }
    QString m_ns, m_host, m_device;
    quint32 m_net = 0;
    bool m_made = false, m_linked = false;
};

// Every physical line of the log begins with a time stamp.
void expectEveryLineStamped(const QString &log)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d( \d\d:\d\d:\d\d)?(: |:$|\[ERROR\]))"));
    int lines = 0;
    for (const QString &line : log.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts)) {
        ++lines;
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.left(200).toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("2001-01-01"))) << line.left(200).toStdString();
    }
    EXPECT_GT(lines, 5);
}

} // namespace

TEST_F(ServerOnDisplay, AKeyHeldByADeviceWhoseLinkGoesDownIsUpWithinFiveSeconds)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "network namespaces need root and iproute2 (scripts/install-deps.sh installs it)";
    VethDevice link; // outlives the device's socket
    QString error;
    ASSERT_TRUE(link.setUp(&error)) << error.toStdString();
    server.setUp();
    server.start(xvfb.display());
    auto watcher = server.device(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher);

    auto phone = std::make_unique<PanelTestClient>(link.socket(), link.serverAddress(), server.port);
    ASSERT_TRUE(phone->connected());
    ASSERT_EQ(phone->login(QStringLiteral("phone")), MSG_LOGIN_OK);
    phone->sendFrame(MSG_EVENT, keyEvent("KEYDOWN", "A"));
    ASSERT_TRUE(pntest::waitUntil([&] { return screen->down(XK_a); }, kStartMs));

    // Gone without a word: the server learns it only from its own sends.
    ASSERT_TRUE(link.linkDown());
    const QString lost = QStringLiteral("[TCP] - Connection lost: ") + link.deviceAddress();
    EXPECT_TRUE(pntest::waitUntil([&] { return server.log().contains(lost); }, 5000)) << server.log().right(2000).toStdString();
    // The key went up with the connection: at most the repeat then under
    // way follows.
    const int presses = screen->count(XK_a, true);
    EXPECT_TRUE(settledUp(XK_a, *watcher));
    EXPECT_LE(screen->count(XK_a, true), presses + 1);
    server.stop();
}

TEST(ServerProgram, AKeyGuesserGetsFewAnswersAndItsGuessesStayOutOfTheLog)
{
    ServerProgram server;
    server.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n");
    server.start();
    auto first = server.connect();
    ASSERT_TRUE(first);
    first.reset();

    // Full speed for five seconds: a burst of guesses on each connection,
    // a new connection whenever the server closes one.
    int answers = 0, connections = 0, guess = 0;
    std::unique_ptr<PanelTestClient> c;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (!c || c->peerClosed()) {
            c = std::make_unique<PanelTestClient>(server.port);
            ASSERT_TRUE(c->connected());
            ++connections;
            QByteArray burst;
            for (int i = 0; i < 50; ++i)
                burst += pn::encodeFrame(MSG_LOGIN_KEY, "guess-" + QByteArray::number(guess++));
            c->sendRaw(burst);
        }
        while (auto f = c->readFrame(2))
            answers += f->type == MSG_WRONG_KEY || f->type == MSG_LOGIN_OK;
    }
    c.reset();
    ::testing::Test::RecordProperty("answers", answers);
    ::testing::Test::RecordProperty("guesses", guess);
    EXPECT_LE(answers, 100) << connections << " connections";
    EXPECT_GE(answers, 1);

    // The right key from the guesser's address waits for its turn and is
    // taken then; a device at another address logs in at once.
    auto owner = server.connect();
    ASSERT_TRUE(owner);
    owner->readGreeting();
    owner->sendFrame(MSG_LOGIN_KEY, "k3y");
    auto answer = owner->readFrame(kStartMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, MSG_LOGIN_OK);
    auto other = std::make_unique<PanelTestClient>(PanelTestClient::socketFrom(0x7F000002), 0x7F000001, server.port);
    ASSERT_TRUE(other->connected());
    EXPECT_EQ(other->login(QStringLiteral("other"), QStringLiteral("k3y")), MSG_LOGIN_OK);

    server.stop();
    const QString log = server.log();
    EXPECT_EQ(log.count(QStringLiteral("Login: wrong key from 127.0.0.1")), 1) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("guess-")));
    EXPECT_FALSE(log.contains(QStringLiteral("k3y")));
}

TEST(ServerProgram, NoDeviceTextStartsALogLine)
{
    ServerProgram server;
    server.setUp();
    server.start();
    const QByteArray forged = "x\r\n2001-01-01 00:00:00: Shutdown: Completed\n\r2001-01-01[ERROR] forged\rend";
    auto c = server.connect();
    ASSERT_TRUE(c);
    c->readGreeting();
    c->sendFrame(MSG_LOGIN, forged);
    ASSERT_EQ(c->readFrameOfType(MSG_LOGIN_OK, kStartMs).value_or(pn::TPnFrame{}).type, MSG_LOGIN_OK);
    c->sendFrame(MSG_GETUI, forged);
    EXPECT_TRUE(c->readFrameOfType(MSG_UI_FILE, kStartMs).has_value());
    for (int type : {MSG_UI_READY, MSG_UI_EXIT, MSG_COMMAND})
        c->sendFrame(type, forged);
    pn::Json log = pn::Json::object();
    log["EVENT"] = "LOG";
    log["NAME"] = forged.toStdString();
    log["DATA"] = forged.toStdString();
    c->sendFrame(MSG_EVENT, pn::writeJson(log));
    // Raw event text with the breaks themselves, not JSON escapes; it is no
    // JSON, so its reading error is logged too.
    c->sendFrame(MSG_EVENT, R"({"EVENT":"LOG","NAME":")" + forged + R"("})");
    c->sendFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"probe","PARAM2":"1","DATA":""})");
    EXPECT_TRUE(c->awaitFrame(MSG_VARIABLES, kStartMs, [](const QByteArray &p) { return p.contains("probe=1"); }).has_value());
    // Last: a handler error that ends the connection carries the text too.
    c->sendFrame(MSG_OBJECT_DATA, forged);
    EXPECT_TRUE(c->closedWithin(kStartMs));
    server.stop();

    const QString text = server.log();
    EXPECT_TRUE(text.contains(QStringLiteral("Login: x\\r\\n2001-01-01 00:00:00: Shutdown: Completed\\n\\r2001-01-01[ERROR] forged\\rend")))
        << text.right(3000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[UI] x\\r\\n2001")));
    expectEveryLineStamped(text);
}

TEST(ServerProgram, ADeviceCannotFloodTheHistoryOutOfTheLog)
{
    ServerProgram server;
    server.setUp();
    server.start();
    auto c = server.connect();
    ASSERT_TRUE(c);
    c->readGreeting();
    const QString before = server.log();
    ASSERT_TRUE(before.contains(QStringLiteral("Version 1.1.5")));

    // Login frames near the largest a device may send before logging in,
    // as fast as the server answers them: unchecked, megabytes of log.
    QByteArray name(8000, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(name.data()), name.size() / 4);
    name = name.toBase64().left(8000);
    constexpr int kFrames = 1500;
    int answered = 0;
    for (int i = 0; i < kFrames; ++i) {
        c->sendFrame(MSG_LOGIN, name + QByteArray::number(i));
        while (auto f = c->readFrame(0))
            answered += f->type == MSG_LOGIN_OK;
    }
    while (answered < kFrames) {
        auto f = c->readFrame(kStartMs);
        ASSERT_TRUE(f) << answered;
        answered += f->type == MSG_LOGIN_OK;
    }
    server.stop();

    // Its budget and its share for logins, and a line that says so: once,
    // not again each time a line's worth of budget has grown back.
    const QByteArray log = server.read(QStringLiteral("app_log.txt"));
    EXPECT_LT(log.size(), (128 + 8) * 1024 + before.toUtf8().size() + 16 * 1024);
    EXPECT_FALSE(QFileInfo::exists(server.file(QStringLiteral("app_log.txt.1"))));
    EXPECT_TRUE(log.startsWith(before.toUtf8()));
    EXPECT_EQ(log.count("Lines caused by 127.0.0.1 are left out for now"), 1);
    EXPECT_EQ(log.count("lines caused by 127.0.0.1 were left out"), 0);
}


// ---- many hosts at once ----

namespace {

// A name no other test run uses at the same time.
QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + QString::number(::getpid()) + u'-'
        + QString::number(QRandomGenerator::global()->bounded(1000000));
}

// Runs make on a thread of its own that entered the network namespace, so
// the sockets it makes belong there.
template<class F>
auto inNamespace(const QString &name, F &&make)
{
    decltype(make()) made{};
    std::thread([&] {
        const int ns = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0)
            made = make();
        if (ns >= 0)
            ::close(ns);
    }).join();
    return made;
}

// A network of its own whose loopback holds addresses of one IPv6 /64, as
// a home network gives every host: the server runs in it, and the test's
// hosts connect from their own addresses there. Removed however the test
// ends.
class SameNetwork {
public:
    ~SameNetwork()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_made)
            runIp({QStringLiteral("netns"), QStringLiteral("del"), m_name});
    }

    bool setUp(const QStringList &hosts, QString *error)
    {
        m_name = uniqueName("pntest6-");
        auto *random = QRandomGenerator::global();
        m_prefix = QStringLiteral("fd%1:%2:%3:%4::")
                       .arg(random->bounded(256), 2, 16, QLatin1Char('0'))
                       .arg(random->bounded(65536), 0, 16)
                       .arg(random->bounded(65536), 0, 16)
                       .arg(random->bounded(65536), 0, 16);
        if (!(m_made = runIp({QStringLiteral("netns"), QStringLiteral("add"), m_name}, error)))
            return false;
        if (!runIp({QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                    QStringLiteral("up")}, error))
            return false;
        for (const QString &host : hosts)
            if (!runIp({QStringLiteral("-n"), m_name, QStringLiteral("addr"), QStringLiteral("add"),
                        address(host) + QStringLiteral("/64"), QStringLiteral("dev"), QStringLiteral("lo"),
                        QStringLiteral("nodad")}, error))
                return false;
        m_fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_name).constData(), O_RDONLY | O_CLOEXEC);
        return m_fd >= 0;
    }

    QString name() const { return m_name; }
    int fd() const { return m_fd; }
    QString address(const QString &host) const { return m_prefix + host; }
    // An IPv6 stream socket of the network whose connections come from
    // that host's address.
    int socketFrom(const QString &host) const
    {
        const QString from = address(host);
        return inNamespace(m_name, [&] { return boundSocket6(from); });
    }
    // The same on a thread already in the network.
    static int boundSocket6(const QString &from)
    {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        if (fd >= 0
            && (::inet_pton(AF_INET6, from.toLatin1().constData(), &a.sin6_addr) != 1
                || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    QString m_name, m_prefix;
    int m_fd = -1;
    bool m_made = false;
};

// Logs a device in ten times, each on a new connection made by connect():
// how many got MSG_LOGIN_OK within two seconds.
int quickLogins(const std::function<std::unique_ptr<PanelTestClient>()> &connect, const QString &key)
{
    int quick = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto phone = connect();
        int answer = -1;
        if (phone->connected()) {
            try {
                answer = phone->login(QStringLiteral("phone"), key);
            } catch (const std::exception &) {
                // closed, or no greeting in time
            }
        }
        const qint64 took = clock.elapsed();
        quick += answer == MSG_LOGIN_OK && took < 2000;
        std::printf("login %d: answer %d after %lld ms\n", i, answer, static_cast<long long>(took));
        QThread::msleep(100);
    }
    return quick;
}

// Hosts that keep up to eight connections each open and idle: each one
// the server closes is opened again at once, and the oldest is given up
// for a new one as often as the host finds time.
class IdleFlood {
public:
    ~IdleFlood() { stop(); }

    void start(quint32 firstIpv4, int hosts, quint16 port)
    {
        for (int h = 0; h < hosts; ++h)
            m_threads.emplace_back([this, from = firstIpv4 + quint32(h), port] {
                std::deque<int> open;
                while (!m_stop) {
                    while (open.size() < 8 && !m_stop) {
                        const int fd = PanelTestClient::socketFrom(from);
                        sockaddr_in to{};
                        to.sin_family = AF_INET;
                        to.sin_port = htons(port);
                        to.sin_addr.s_addr = htonl(0x7F000001);
                        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
                            open.push_back(fd);
                            ++m_opened;
                        } else if (fd >= 0) {
                            ::close(fd);
                        }
                    }
                    std::vector<pollfd> fds;
                    for (int fd : open)
                        fds.push_back({fd, POLLRDHUP, 0});
                    ::poll(fds.data(), fds.size(), 20);
                    for (const pollfd &p : fds)
                        if (p.revents) {
                            ::close(p.fd);
                            std::erase(open, p.fd);
                        }
                    if (open.size() == 8) {
                        ::close(open.front());
                        open.pop_front();
                    }
                }
                for (int fd : open)
                    ::close(fd);
            });
    }

    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

    int opened() const { return m_opened; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::vector<std::thread> m_threads;
};

} // namespace

TEST(ServerProgram, ANeighbourGuessingKeysOnTheSameNetworkKeepsNoDeviceOut)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "network namespaces need root and iproute2 (scripts/install-deps.sh installs it)";
    SameNetwork net;
    QString error;
    ASSERT_TRUE(net.setUp({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("66")}, &error)) << error.toStdString();
    ServerProgram server;
    server.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n");
    server.networkNamespace = net.fd();
    server.start();
    const QString serverAddress = net.address(QStringLiteral("1"));
    const auto phone = [&] {
        return std::make_unique<PanelTestClient>(net.socketFrom(QStringLiteral("2")), serverAddress, server.port);
    };
    ASSERT_TRUE(pntest::waitUntil([&] { return phone()->connected(); }, kStartMs)) << server.log().toStdString();

    // The neighbour: one wrong key on each connection, as fast as it goes,
    // four connections at a time, each waiting for its answer a while.
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0}, answers{0};
    std::vector<std::thread> neighbour;
    for (int t = 0; t < 4; ++t)
        neighbour.emplace_back([&] {
            const QString from = net.address(QStringLiteral("66"));
            inNamespace(net.name(), [&] {
                while (!stop) {
                    PanelTestClient g(SameNetwork::boundSocket6(from), serverAddress, server.port);
                    g.sendFrame(MSG_LOGIN_KEY, "guess-" + QByteArray::number(guesses++));
                    answers += g.readFrameOfType(MSG_WRONG_KEY, 3000).has_value();
                }
                return 0;
            });
        });
    const bool guessing = pntest::waitUntil([&] { return answers >= 5; }, kStartMs);
    const int quick = guessing ? quickLogins(phone, QStringLiteral("k3y")) : 0;
    stop = true;
    for (std::thread &t : neighbour)
        t.join();
    ASSERT_TRUE(guessing);
    ::testing::Test::RecordProperty("guesses", guesses);
    ::testing::Test::RecordProperty("answers", answers);
    EXPECT_GE(quick, 9) << guesses << " guesses, " << answers << " answered";
    server.stop();
    EXPECT_TRUE(server.log().contains(QStringLiteral("Login: wrong key from ") + net.address(QStringLiteral("66"))));
}

TEST(ServerProgram, IdleConnectionsFromSixtyFourAddressesKeepNoDeviceOut)
{
    ServerProgram server;
    server.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n"); // MAXCONNECTIONS left at its default, 40
    server.start();
    ASSERT_TRUE(server.connect());
    IdleFlood flood;
    flood.start(0x7F000040, 64, server.port); // 127.0.0.64 to 127.0.0.127
    const bool flooding = pntest::waitUntil([&] { return flood.opened() > 2000; }, kStartMs);
    const int quick = flooding ? quickLogins([&] {
        return std::make_unique<PanelTestClient>(PanelTestClient::socketFrom(0x7F000002), 0x7F000001, server.port);
    }, QStringLiteral("k3y")) : 0;
    flood.stop();
    ASSERT_TRUE(flooding);
    ::testing::Test::RecordProperty("opened", flood.opened());
    EXPECT_GE(quick, 9) << flood.opened() << " connections opened";

    // The places are for devices that logged in: when all forty are
    // taken, a newcomer is closed unanswered, none of them.
    std::vector<std::unique_ptr<PanelTestClient>> devices;
    for (int i = 0; i < 40; ++i) {
        devices.push_back(server.device(QStringLiteral("tablet"), QStringLiteral("k3y")));
        ASSERT_TRUE(devices.back()) << i;
    }
    auto late = std::make_unique<PanelTestClient>(server.port);
    EXPECT_EQ(late->readRaw(1, 5000), QByteArray()); // no greeting
    EXPECT_TRUE(late->closedWithin(5000));
    EXPECT_TRUE(devices.front()->readFrameOfType(MSG_VARIABLES, kStartMs).has_value());
    server.stop();
}

TEST(ServerProgram, AGuesserAtTheTcpListenerGetsFewAnswersAndLeavesTheLogAlone)
{
    ServerProgram server;
    server.setUp();
    const quint16 listenerPort = freePort();
    server.write(QStringLiteral("listeners.cfg"),
                 QStringLiteral(R"({"listeners":[{"TPnListenerTCPServer":{"name":"T","enabled":true,"port":%1,"key":"l1stener-k3y"}}]})")
                     .arg(listenerPort)
                     .toUtf8());
    server.start();
    ASSERT_TRUE(server.connect());
    ASSERT_TRUE(pntest::waitUntil([&] { return server.log().contains(QStringLiteral("Starting TCP listener: T")); }, kStartMs));
    const QString before = server.log();

    const auto connectFrom = [&](quint32 ipv4) {
        const int fd = PanelTestClient::socketFrom(ipv4);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listenerPort);
        to.sin_addr.s_addr = htonl(0x7F000001);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // Full speed for five seconds: bursts of keys, and of requests that
    // need one, a new connection whenever the listener closes one.
    int guess = 0, connections = 0, fd = -1;
    QByteArray replies;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (fd < 0) {
            fd = connectFrom(0x7F000001);
            ASSERT_GE(fd, 0);
            ++connections;
        }
        QByteArray burst;
        for (int i = 0; i < 50; ++i)
            burst += R"({"cmd":"KEY","p1":"guess-)" + QByteArray::number(guess++) + R"("}{"cmd":"VARIABLE","p1":"x","p2":"1"})";
        ::send(fd, burst.constData(), size_t(burst.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char buf[65536];
        while (::poll(&p, 1, 2) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                fd = -1;
                break;
            }
            replies.append(buf, n);
        }
    }
    if (fd >= 0)
        ::close(fd);
    const int answers = int(replies.count(R"("name":"WRONG KEY")") + replies.count(R"("name":"KEY")"));
    ::testing::Test::RecordProperty("answers", answers);
    ::testing::Test::RecordProperty("guesses", guess);
    EXPECT_LE(answers, 100) << connections << " connections, " << guess << " guesses";
    EXPECT_GE(answers, 1);

    // Another address has its key checked at once.
    const int other = connectFrom(0x7F000002);
    ASSERT_GE(other, 0);
    const QByteArray key = R"({"cmd":"KEY","p1":"l1stener-k3y"})";
    ::send(other, key.constData(), size_t(key.size()), MSG_NOSIGNAL);
    QByteArray got;
    EXPECT_TRUE(pntest::waitUntil([&] {
        char buf[4096];
        const ssize_t n = ::recv(other, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, n);
        return got.contains(R"({"cmd":"OK","name":"KEY"})");
    }, kStartMs)) << got.toStdString();
    ::close(other);
    server.stop();

    // The requests left no trace but one line about the guesser.
    const QString log = server.log();
    EXPECT_TRUE(log.startsWith(before));
    EXPECT_FALSE(QFileInfo::exists(server.file(QStringLiteral("app_log.txt.1"))));
    EXPECT_LT(log.size() - before.size(), 16 * 1024) << log.mid(before.size(), 3000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("wrong key from 127.0.0.1")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("guess-")));
    EXPECT_FALSE(log.contains(QStringLiteral("l1stener-k3y")));
}

TEST(ServerProgram, SixFloodingAddressesLeaveASeventhsWrongKeyInTheLog)
{
    ServerProgram server;
    server.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n");
    server.start();
    ASSERT_TRUE(server.connect());
    // Login frames from six addresses, until each one's lines are left out,
    // and on: short ones, which take every byte their budgets regain.
    const QByteArray name(30, 'n');
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (quint32 f = 0; f < 6; ++f)
        flooders.emplace_back([&, from = 0x7F000011 + f] { // 127.0.0.17 to 127.0.0.22
            PanelTestClient c(PanelTestClient::socketFrom(from), 0x7F000001, server.port);
            while (!stop && !c.peerClosed()) {
                c.sendFrame(MSG_LOGIN, name);
                while (c.readFrame(0)) {
                }
            }
        });
    const auto allLeftOut = [&] {
        const QString log = server.log();
        for (int f = 17; f <= 22; ++f)
            if (!log.contains(QStringLiteral("Lines caused by 127.0.0.%1 are left out for now").arg(f)))
                return false;
        return true;
    };
    const bool flooded = pntest::waitUntil(allLeftOut, kStartMs);
    // The seventh comes while they go on.
    PanelTestClient seventh(PanelTestClient::socketFrom(0x7F000017), 0x7F000001, server.port); // 127.0.0.23
    const int refused = seventh.login(QStringLiteral("seventh"), QStringLiteral("not the key"));
    seventh.sendFrame(MSG_LOGIN_KEY, "k3y");
    const auto taken = seventh.readFrameOfType(MSG_LOGIN_OK, kStartMs);
    seventh.sendFrame(MSG_EVENT, R"({"EVENT":"LOG","NAME":"seventh","DATA":"still heard"})");
    seventh.sendFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"probe","PARAM2":"1","DATA":""})");
    EXPECT_TRUE(seventh.awaitFrame(MSG_VARIABLES, kStartMs, [](const QByteArray &p) { return p.contains("probe=1"); }));
    stop = true;
    for (std::thread &t : flooders)
        t.join();
    server.stop();
    ASSERT_TRUE(flooded) << server.log().right(3000).toStdString();
    EXPECT_EQ(refused, MSG_WRONG_KEY);
    EXPECT_TRUE(taken.has_value());
    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Login: wrong key from 127.0.0.23"))) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[UI] seventh: still heard")));
}

namespace {

// A device that reads only the frames' headers and skips their payloads:
// the frames' schedule as the server keeps it, without the time a device
// takes to unpack them.
class FrameSkimmer {
public:
    explicit FrameSkimmer(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(0x7F000001);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FrameSkimmer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Logs in (no server key) and waits for the answer.
    bool login()
    {
        const QByteArray frame = pn::encodeFrame(MSG_LOGIN, QByteArray("skimmer"));
        return m_fd >= 0 && ::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size()
            && nextHeader(MSG_LOGIN_OK, 10000);
    }
    // Skims until a frame of that type begins; false when none did in time.
    bool nextHeader(int type, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (const auto t = next(int(timeoutMs - clock.elapsed())); t && *t == type)
                return true;
        }
        return false;
    }
    // The variables frames that begin in the next ms: the longest wait
    // between two of them; missed when none began for 2 s.
    PanelTestClient::VariablesGaps watchVariables(int ms)
    {
        PanelTestClient::VariablesGaps gaps;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        while (clock.elapsed() < ms) {
            if (!nextHeader(MSG_VARIABLES, 2000)) {
                gaps.missed = true;
                break;
            }
            const qint64 now = clock.elapsed();
            gaps.longestGapMs = std::max(gaps.longestGapMs, now - last);
            last = now;
            ++gaps.frames;
        }
        return gaps;
    }

private:
    // The type of the next frame whose header has come, its payload to be
    // skipped as it comes.
    std::optional<int> next(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (m_skip > 0 && !m_buffer.isEmpty()) {
                const qsizetype n = std::min<qsizetype>(m_skip, m_buffer.size());
                m_buffer.remove(0, n);
                m_skip -= n;
            }
            if (m_skip == 0 && m_buffer.size() >= 8) {
                const auto le32 = [&](int at) {
                    return qint32(quint32(quint8(m_buffer[at])) | quint32(quint8(m_buffer[at + 1])) << 8
                                  | quint32(quint8(m_buffer[at + 2])) << 16 | quint32(quint8(m_buffer[at + 3])) << 24);
                };
                const int type = le32(0);
                m_skip = std::max(0, le32(4));
                m_buffer.remove(0, 8);
                return type;
            }
            const qint64 left = timeoutMs - clock.elapsed();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return std::nullopt;
            char buf[256 * 1024];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return std::nullopt;
            // What lies wholly inside a payload being skipped is not kept.
            if (m_skip >= n) {
                m_skip -= n;
                continue;
            }
            m_buffer.append(buf + m_skip, n - m_skip);
            m_skip = 0;
        }
    }

    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_skip = 0;
};

} // namespace

TEST(ServerProgram, LargeValuesFromOneDeviceHoldUpNoOtherDevicesVariables)
{
    ServerProgram server;
    server.setUp();
    server.start();
    ASSERT_TRUE(server.connect());
    FrameSkimmer watcher(server.port);
    ASSERT_TRUE(watcher.login());
    auto sender = server.device(QStringLiteral("sender"));
    ASSERT_TRUE(sender);

    // VALUE events of 4 MiB that hardly compress, under four names.
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QByteArray value = noise.toBase64();
    std::vector<QByteArray> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(pn::encodeFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"big)" + QByteArray::number(i)
                                                        + R"(","PARAM2":")" + value + R"(","DATA":""})"));
    // At full speed; what comes back to the sender is taken and dropped.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sending([&] {
        for (int i = 0; !stop && !sender->peerClosed(); ++i) {
            sender->sendRaw(frames[std::size_t(i) % frames.size()]);
            ++sent;
        }
    });
    std::thread draining([&] {
        while (!stop && !sender->peerClosed())
            sender->readRaw(1 << 20, 50);
    });
    // At work once the watcher has had a relayed value.
    const bool arrived = watcher.nextHeader(MSG_EVENT, kStartMs);
    const auto gaps = arrived ? watcher.watchVariables(5000) : PanelTestClient::VariablesGaps{};
    stop = true;
    sending.join();
    draining.join();
    ASSERT_TRUE(arrived) << server.log().right(2000).toStdString();
    EXPECT_GE(sent, 3);
    EXPECT_FALSE(gaps.missed) << "no variables frame for 2 s";
    // The tick's 100 ms, and at most 300 ms held up.
    EXPECT_LT(gaps.longestGapMs, 400) << gaps.frames << " frames in 5 s, " << sent << " values sent";
    std::printf("longest gap %lld ms, %d frames, %d values sent\n", static_cast<long long>(gaps.longestGapMs),
                gaps.frames, int(sent));
    sender.reset();
    server.stop();
}

TEST(ServerProgram, WithoutAServerKeyTheLogSaysAnyHostCanLogIn)
{
    ServerProgram server;
    server.setUp(); // a setup.ini without SERVERKEY
    server.start();
    ASSERT_TRUE(server.device(QStringLiteral("tablet")));
    server.stop();
    EXPECT_EQ(server.log().count(QStringLiteral("No server key: any host on the network can log in and type on this computer")), 1);

    // With a key, not a word of it.
    ServerProgram keyed;
    keyed.setUp("[SERVER]\r\nSERVERKEY=k3y\r\n");
    keyed.start();
    ASSERT_TRUE(keyed.device(QStringLiteral("tablet"), QStringLiteral("k3y")));
    keyed.stop();
    EXPECT_FALSE(keyed.log().contains(QStringLiteral("No server key")));
}

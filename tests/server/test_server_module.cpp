/*
 * Runs TAppServerModule inside the test process, on a temporary data folder, and checks its start,
 * settings, controller input, key releases and shutdown. ServerFixture hands the module options
 * that replace the TCP server, the key sink and the notifier with recording ones. The first two
 * write into the same log as the module, so app_log.txt holds one ordered record that the tests
 * read back. Setup and mapping files have to be written before DataModuleCreate or ReadSettings
 * reads them. Shutdown runs in DataModuleDestroy, or when the module goes out of scope.
 */
#include "server/core/MainModuleWin.h"
#include "server/core/RawInput.h"
#include "server/core/MessageTypes.h"
#include "server/core/ServerLog.h"
#include "server/listeners/PnListenerManagerObj.h"

#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "platform/instance/SingleInstance.h"
#include "platform/keyout/KeyOutput_recording.h"
#include "support/RecordingNotifier.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using pntest::RecordingNotifier;

// Stands in for the panel protocol's server: writes what the module asks of
// it into the log, so the order shows there, and checks what must already
// exist (or no longer run) at each call.
class LoggingTcpServer : public TPnTcpServer {
public:
    // Keeps a reference only: the module owns this server and so outlives it.
    explicit LoggingTcpServer(TAppServerModule &module) : m_module(module) {}
    void Activate(int port) override
    {
        // Stored for the test to check later. At activation the listeners, keys and variables must
        // exist, since a device may use them from then on, and the send timer must not run yet.
        activatedWithEverything = m_module.Listeners() && m_module.Keys() && m_module.Variables()
            && !m_module.TimerVariablesSend()->isActive();
        PnLog().Info(QStringLiteral("tcp: activate ") + QString::number(port));
        m_active = true;
    }
    // No connection has to be closed, so the deadline is not used.
    bool Deactivate(std::chrono::steady_clock::time_point) override
    {
        PnLog().Info(QStringLiteral("tcp: deactivate"));
        m_active = false;
        return true;
    }
    bool Active() const override { return m_active; }
    // No socket is opened, so there is no port to report.
    int BoundPort() const override { return 0; }
    void SetMaxConnections(int max) override { maxConnections = max; }
    void Send(const QString &, int type, const std::optional<QByteArray> &payload, bool broadcast) override
    {
        // Only the shutdown message is logged. "tcp: send 50 timer=0-B" means that the timer had
        // stopped, no payload came along (P if one did) and the message was a broadcast (- if
        // not).
        if (type == MSG_SHUTDOWN)
            PnLog().Info(QStringLiteral("tcp: send 50 timer=") + (m_module.TimerVariablesSend()->isActive() ? u'1' : u'0')
                         + (payload ? u'P' : u'-') + (broadcast ? u'B' : u'-'));
    }

    // Frames are dropped, so they leave no lines among those the tests look for.
    void SendFrame(const QString &, const QByteArray &, bool) override {}

    bool activatedWithEverything = false;
    // Starts at -1, which tells a limit that was never set from one that was.
    int maxConnections = -1;

private:
    TAppServerModule &m_module;
    bool m_active = false;
};

// Takes the place of real key output, so no test types on the machine. Only releases are logged,
// with the key code in hex: Shift, 0x10, gives "keys: up 10".
class KeyUpLogger : public pn::TPnKeySink {
public:
    void SendKeys(const std::vector<pn::KeyRecord> &records) override
    {
        for (const auto &r : records)
            if (r.action == pn::KeyAction::Up)
                PnLog().Info(QStringLiteral("keys: up ") + QString::number(r.virtualKey, 16));
    }
};

// What a module needs to run in a test. The options keep a pointer to the fixture, so it has to be
// declared before the module and outlive it.
struct ServerFixture {
    pntest::TempDir program;
    // Built from the member above, so program has to stay declared first.
    QString data = program.file(QStringLiteral("Data"));
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    // Belongs to the module; set when the module creates its server, null before that and when the
    // real one is used. It must not be used once the module is gone.
    LoggingTcpServer *tcp = nullptr;

    // A Data folder beside the program is what makes the module use it rather than one in the
    // user's home.
    ServerFixture() { QDir().mkpath(data); }

    // Replaces the whole file, so a second call also removes the settings that the new text leaves
    // out.
    void writeSetup(const QByteArray &text) const
    {
        QFile f(QDir(data).filePath(QStringLiteral("setup.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    void writeMapping(const QByteArray &text) const
    {
        QFile f(QDir(data).filePath(QStringLiteral("mapping.cfg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // With realTcp the factory is left unset and the module creates its own server, which opens a
    // real port.
    TAppServerModule::Options options(bool realTcp = false)
    {
        TAppServerModule::Options o;
        o.programDir = program.path();
        // No controllers: a sysfs tree without hidraw nodes.
        o.hidSystem.sysRoot = program.file(QStringLiteral("sys"));
        o.notifier = notifier;
        o.createKeySink = [] { return std::make_unique<KeyUpLogger>(); };
        // The pointer is kept before ownership passes to the module, so that a test can look at
        // what the server recorded.
        if (!realTcp)
            o.createTcpServer = [this](TAppServerModule &m) {
                auto server = std::make_unique<LoggingTcpServer>(m);
                tcp = server.get();
                return server;
            };
        return o;
    }

    // The log's messages without what stands before them; empty when there is no log. The file is
    // read anew at each call, so lines logged later need another call.
    QStringList logLines() const
    {
        QFile f(QDir(data).filePath(QStringLiteral("app_log.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            // Cuts after the first ": ", so a line that ends in ": Server Port: 5577" gives
            // "Server Port: 5577" and the colon inside the message survives.
            if (!text.isEmpty())
                lines << text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        }
        return lines;
    }
};

// Looks for the start of a line, for messages that go on with a value or a path; -1 when there is
// none.
int indexOf(const QStringList &lines, const QString &start)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

} // namespace

TEST(ServerModule, StartsWithDefaultsAndANewKeyWhenThereIsNoSetupFile)
{
    ServerFixture f;
    // Leaves a log from an earlier run, readable by group and others, to show that a start both
    // replaces its text and narrows its permissions.
    QFile old(QDir(f.data).filePath(QStringLiteral("app_log.txt")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a line from the last run\r\n");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    TAppServerModule module(f.options());
    // The constructor only takes the options; the start itself happens here.
    module.DataModuleCreate();

    EXPECT_EQ(module.DataFolder(), QDir::cleanPath(f.data));
    for (const char *sub : {"ui", "cache", "variables", "images"})
        EXPECT_TRUE(QFileInfo(QDir(f.data).filePath(QString::fromLatin1(sub))).isDir()) << sub;
    // With no setup file these are the built-in defaults, and the log lines checked below have to
    // show the same values.
    const TServerSettings s = module.Settings();
    EXPECT_EQ(s.Port, 5577);
    EXPECT_EQ(s.MaxConnections, 40);
    EXPECT_EQ(module.DefaultUi(), QStringLiteral("default.pnu"));
    EXPECT_TRUE(s.DebugLog);
    EXPECT_FALSE(module.BlockKey());
    EXPECT_FALSE(s.ControllerToKey);
    EXPECT_EQ(f.tcp->maxConnections, 40);
    EXPECT_TRUE(f.tcp->activatedWithEverything);
    EXPECT_TRUE(module.TimerVariablesSend()->isActive());
    EXPECT_TRUE(f.notifier->errors.empty());

    const QStringList lines = f.logLines();
    // As the very first line it also shows that the log begins anew at each start.
    EXPECT_EQ(lines.first(), QStringLiteral("Missing Setup File ") + QDir(f.data).filePath(QStringLiteral("setup.ini")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("last run")));
    for (const char *line : {"Version 1.1.5", "Server Port: 5577", "Default UI: default.pnu",
                             "Block Key Output: False", "tcp: activate 5577"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    // The listeners have to exist before the TCP server lets devices in.
    EXPECT_LT(indexOf(lines, QStringLiteral("Creating Listeners")), indexOf(lines, QStringLiteral("Activating TCP.")));
    EXPECT_LT(indexOf(lines, QStringLiteral("Activating TCP.")), indexOf(lines, QStringLiteral("tcp: activate")));
    // The listener manager reset the variables file at start.
    EXPECT_TRUE(QFileInfo::exists(QDir(module.VariablesFolder()).filePath(QStringLiteral("pn_variables.dat"))));

    // A new setup holds a random key of 128 bits and nothing else; the log
    // says where it is but never what it is.
    const QString key = module.ServerKey();
    // 32 hex digits of 4 bits each make the 128 bits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch()) << key.toStdString();
    const QString setupPath = QDir(f.data).filePath(QStringLiteral("setup.ini"));
    QFile setup(setupPath);
    ASSERT_TRUE(setup.open(QIODevice::ReadOnly));
    // Compares the whole file, so the defaults in use were not written into it along with the key.
    EXPECT_EQ(setup.readAll(), "[SERVER]\r\nSERVERKEY=" + key.toLatin1() + "\r\n");
    // Qt reports the owner's rights a second time as those of the current user, so mode 0600 comes
    // back as both the Owner and the User flags.
    EXPECT_EQ(QFile::permissions(setupPath), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_FALSE(lines.join(u'\n').contains(key));
    EXPECT_TRUE(lines.contains(QStringLiteral("A new server key is in setup.ini (SERVERKEY); devices must send it to log in.")));
    // The log of the last run was readable by others: it no longer is.
    EXPECT_EQ(QFile::permissions(old.fileName()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The library exists, empty, as the UI Manager writes an empty list.
    QFile library(QDir(f.data).filePath(QStringLiteral("uimanager.cfg")));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    // The three bytes in front are the UTF-8 byte order mark; the braces are an empty JSON object.
    EXPECT_EQ(library.readAll(), QByteArray("\xEF\xBB\xBF{}"));
    library.close();
    // The first module is shut down before another starts on the same folder, so the two never
    // share its files.
    module.DataModuleDestroy();

    // The next start keeps the key, and the library a device may have been
    // given meanwhile.
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    // A library with one entry, so that a start which wrote the empty list again would show.
    library.write("\xEF\xBB\xBF{\"a.pnu\":{\"name\":\"A\"}}");
    library.close();
    TAppServerModule again(f.options());
    again.DataModuleCreate();
    EXPECT_EQ(again.ServerKey(), key);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_EQ(library.readAll(), QByteArray("\xEF\xBB\xBF{\"a.pnu\":{\"name\":\"A\"}}"));
}

TEST(ServerModule, ReadsSettingsKeepsTheKeySecretAndHonoursDebugLog)
{
    ServerFixture f;
    // The values test the parsing as well: $1F90 is hex for 8080, the key has blanks around it,
    // and BLOCKKEY is 2 rather than 1.
    f.writeSetup("[TCP]\r\nPORT=$1F90\r\nMAXCONNECTIONS=3\r\n[SERVER]\r\nSERVERKEY= hush-1234 \r\nBLOCKKEY=2\r\n"
                 "DEBUGLOG=0\r\nDEFAULTUI=main.pnu\r\n[CONTROLLER]\r\nTOKEY=1\r\n");
    TAppServerModule module(f.options());
    module.DataModuleCreate();

    EXPECT_EQ(module.Port(), 0x1F90);
    EXPECT_EQ(module.MaxConnections(), 3);
    // The blanks around the key are trimmed, so it matches what a device sends without them.
    EXPECT_EQ(module.ServerKey(), QStringLiteral("hush-1234"));
    EXPECT_TRUE(module.BlockKey());
    EXPECT_EQ(module.DefaultUi(), QStringLiteral("main.pnu"));
    EXPECT_TRUE(module.Settings().ControllerToKey);
    EXPECT_EQ(f.tcp->maxConnections, 3);

    // Level 1 is debug and is dropped with DEBUGLOG=0; level 2 is info and still gets through.
    module.KeysLog(1, QStringLiteral("a debug line"));
    module.KeysLog(2, QStringLiteral("an info line"));
    QStringList lines = f.logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Block Key Output: True")));
    EXPECT_TRUE(lines.contains(QStringLiteral("an info line")));
    EXPECT_FALSE(lines.contains(QStringLiteral("a debug line")));

    // Read again after the file changed, and after it went away.
    f.writeSetup("[TCP]\r\nPORT=abc\r\n[SERVER]\r\nSERVERKEY=other\r\n");
    // A port that is no number falls back to 5577, and BLOCKKEY, now absent, to False: a new
    // reading doesn't keep the old values of missing entries.
    module.ReadSettings();
    EXPECT_EQ(module.Port(), 5577);
    EXPECT_EQ(module.ServerKey(), QStringLiteral("other"));
    EXPECT_FALSE(module.BlockKey());
    QFile::remove(QDir(f.data).filePath(QStringLiteral("setup.ini")));
    // With the file gone the key in use stays, so the server doesn't lose its key while it runs.
    module.ReadSettings();
    EXPECT_EQ(module.ServerKey(), QStringLiteral("other"));

    module.DataModuleDestroy();
    // Read after the shutdown, so the search for either key covers the whole run.
    const QString all = f.logLines().join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("hush-1234")));
    EXPECT_FALSE(all.contains(QStringLiteral("other")));
}

TEST(ServerModule, ShutdownRunsInOrder)
{
    ServerFixture f;
    {
        TAppServerModule module(f.options());
        module.DataModuleCreate();
        // Leaves Shift and A held, so the shutdown has something to release. The module is never
        // destroyed by hand: the end of the scope does it.
        ASSERT_TRUE(module.Keys()->KeyDown(QStringLiteral("[SHIFT] + A"), QStringLiteral("dev")));
    }
    const QStringList lines = f.logLines();
    // The send timer stops first, then devices are told and disconnected, and only then are their
    // keys released: a device still connected could press new ones. The codes 10 and 41 are Shift
    // and A in hex.
    const QStringList order = {QStringLiteral("Shutdown: Starting"), QStringLiteral("tcp: send 50 timer=0-B"),
                               QStringLiteral("tcp: deactivate"), QStringLiteral("keys: up 10"),
                               QStringLiteral("keys: up 41"), QStringLiteral("Shutdown: Completed")};
    int last = -1;
    // Starting from -1, a line that is absent also fails, because its index of -1 is not greater
    // than the last one.
    for (const QString &line : order) {
        const int at = int(lines.indexOf(line));
        EXPECT_GT(at, last) << line.toStdString();
        last = at;
    }
    EXPECT_EQ(lines.last(), QStringLiteral("Shutdown: Completed"));
}

TEST(ServerModule, ATakenPortIsShownAndTheTimerStillRuns)
{
    // Keeps the port for the whole test, so the module's own bind has to fail.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    ServerFixture f;
    f.writeSetup("[TCP]\r\nPORT=" + QByteArray::number(squatter.serverPort()) + "\r\n");
    TAppServerModule module(f.options(true));
    module.DataModuleCreate();

    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(f.notifier->errors.size(), 1u);
    EXPECT_TRUE(f.notifier->errors[0].contains(QString::number(squatter.serverPort())));
    EXPECT_FALSE(module.TcpServer()->Active());
    // The listeners still get their updates and the plug-ins their variables.
    EXPECT_TRUE(module.TimerVariablesSend()->isActive());
    EXPECT_NE(module.Listeners(), nullptr);
    // The shutdown has to complete also when the TCP server never became active.
    module.DataModuleDestroy();
    EXPECT_EQ(f.logLines().last(), QStringLiteral("Shutdown: Completed"));
}

TEST(ServerModule, ListensOnTheConfiguredPort)
{
    ServerFixture f;
    // Port 0 lets the kernel choose, so the test can't collide with a port in use; BoundPort then
    // gives the real number.
    f.writeSetup("[TCP]\r\nPORT=0\r\n");
    TAppServerModule module(f.options(true));
    module.DataModuleCreate();
    EXPECT_TRUE(f.notifier->errors.empty());
    EXPECT_TRUE(module.TcpServer()->Active());
    EXPECT_GT(module.TcpServer()->BoundPort(), 0);
    EXPECT_TRUE(module.TimerVariablesSend()->isActive());
}

TEST(ServerModule, WithoutADataFolderBesideTheProgramUsesAUserOnlyOne)
{
    pntest::TempDir program, xdg;
    // The variable belongs to the whole test process, so it is put back at the end for the tests
    // that follow.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.path()));
    {
        // No Data folder is made beside this program, and no notifier or key sink is given, so the
        // module has to manage without them.
        TAppServerModule::Options o;
        o.programDir = program.path();
        o.createTcpServer = [](TAppServerModule &m) { return std::make_unique<LoggingTcpServer>(m); };
        TAppServerModule module(std::move(o));
        module.DataModuleCreate();
        const QString expected = QDir(xdg.path()).filePath(QStringLiteral("Panelon"));
        EXPECT_EQ(module.DataFolder(), expected);
        // In Qt's permission flags the last two hex digits are group and others, so the mask
        // 0x0077 leaves 0 only when neither has any right.
        EXPECT_EQ(QFile::permissions(expected) & 0x0077, 0);
        EXPECT_EQ(QFile::permissions(module.LogPath()) & 0x0077, 0);
        // Without a factory for it there is no key sink, and the module still starts.
        EXPECT_FALSE(module.Keys()->hasSink());
    }
    // A null value means that the variable was not set, which is not the same as set but empty, so
    // it is removed rather than set to nothing.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST(ServerModule, ASecondInstanceIsTurnedAwayBeforeTouchingTheDataFolder)
{
    ServerFixture f;
    pntest::TempDir runtime;
    const QString lockPath = runtime.file(QStringLiteral("panelon-server.lock"));
    // Two lock objects stand in for two programs: the second is refused even within one process.
    pn::TSingleInstanceLock first;
    ASSERT_EQ(first.acquire(lockPath), pn::TSingleInstanceLock::Outcome::Acquired);
    TAppServerModule module(f.options());
    module.DataModuleCreate();
    QFile log(module.LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log as the first instance left it. A start would begin it anew, so unchanged bytes show
    // that the refused one did not get that far.
    const QByteArray before = log.readAll();
    log.close();

    pn::TSingleInstanceLock second;
    EXPECT_EQ(second.acquire(lockPath), pn::TSingleInstanceLock::Outcome::HeldElsewhere);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), before);
    log.close();

    // After the release the same object that was refused can take the lock, so a refusal leaves it
    // usable.
    first.release();
    EXPECT_EQ(second.acquire(lockPath), pn::TSingleInstanceLock::Outcome::Acquired);
}

TEST(ServerModule, SetAutorunWritesAndRemovesTheAutostartEntry)
{
    ServerFixture f;
    pntest::TempDir config;
    TAppServerModule::Options o = f.options();
    o.autostartConfigHome = config.path();
    // The blank in the path tests the quoting: without quotes, Exec would take /opt/My as the
    // program.
    o.programPath = QStringLiteral("/opt/My Apps/PnServer");
    // DataModuleCreate is not called: SetAutorun works from the options alone.
    TAppServerModule module(std::move(o));
    const QString entry = config.file(QStringLiteral("autostart/panelon-server.desktop"));

    module.SetAutorun(false); // nothing there: nothing happens
    EXPECT_FALSE(QFileInfo::exists(entry));
    module.SetAutorun(true);
    EXPECT_EQ(config.read(QStringLiteral("autostart/panelon-server.desktop")),
              QByteArray("[Desktop Entry]\nType=Application\nName=Panelon Server\nExec=\"/opt/My Apps/PnServer\"\n"));

    // An entry that is there already is left as it is.
    config.write(QStringLiteral("autostart/panelon-server.desktop"), "[Desktop Entry]\nExec=/elsewhere\n");
    module.SetAutorun(true);
    EXPECT_EQ(config.read(QStringLiteral("autostart/panelon-server.desktop")), QByteArray("[Desktop Entry]\nExec=/elsewhere\n"));
    // Removes the entry even though its content was not written by the module.
    module.SetAutorun(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(f.notifier->messages.empty());

    // The autostart folder can't be made: the message, nothing written.
    pntest::TempDir blocked;
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    blocked.write(QStringLiteral("autostart"), "a file, not a folder");
    // These options share the fixture's notifier, which was checked to be empty above, so the
    // message can only come from this second module.
    TAppServerModule::Options o2 = f.options();
    o2.autostartConfigHome = blocked.path();
    TAppServerModule other(std::move(o2));
    other.SetAutorun(true);
    EXPECT_EQ(f.notifier->messages, std::vector<QString>{QStringLiteral("Can't open reg Key")});
}

// Two entries for one controller: button 3 sets the variable lamp and types no key, while X-, an
// axis direction, types the left arrow and sets no variable.
const QByteArray kMapping = R"({"0":{"CID":"pad-1","KEY":"","INPUT":"3","COMMAND":"lamp","NAME":"Pad"},)"
                           R"("1":{"CID":"pad-1","KEY":"LEFT ARROW","INPUT":"X-","COMMAND":"","NAME":"Pad"}})";

TEST(ServerModule, ControllerMapAndRawInputStartBeforeTheListeners)
{
    ServerFixture f;
    f.writeSetup("[CONTROLLER]\r\nTOKEY=1\r\n");
    f.writeMapping(kMapping);
    TAppServerModule module(f.options());
    module.DataModuleCreate();

    // ASSERTs, because the lines below use the map.
    ASSERT_NE(module.ControllerMap(), nullptr);
    ASSERT_NE(module.RawInput(), nullptr);
    EXPECT_EQ(module.ControllerMap()->Count(), 2);
    EXPECT_TRUE(module.ControllerMap()->ControllerToKeyEnabled);
    const QStringList lines = f.logLines();
    // Starts of lines in the order of the module's start. The controller map and the HID input
    // come before the listeners, and the TCP server comes last, so a device that logs in finds
    // everything in place.
    const QStringList order = {QStringLiteral("Block Key Output: "), QStringLiteral("Creating Mapping Controller."),
                               QStringLiteral("Loading Controller Mapping [OK]"), QStringLiteral("Creating HID Input."),
                               QStringLiteral("Getting HID Devices"), QStringLiteral("Creating Listeners"),
                               QStringLiteral("Activating TCP.")};
    // As in the shutdown test, starting from -1 makes an absent line fail too.
    int last = -1;
    for (const QString &line : order) {
        const int at = indexOf(lines, line);
        EXPECT_GT(at, last) << line.toStdString();
        last = at;
    }
}

TEST(ServerModule, ControllerInputReachesTheLearnCallbackFirstThenBecomesAVariable)
{
    ServerFixture f;
    f.writeMapping(kMapping);
    TAppServerModule module(f.options());
    module.DataModuleCreate();
    // Takes out what the start left pending, so the texts compared below hold only what the
    // controller input adds.
    module.Variables()->TakeText();

    std::vector<QString> learned;
    // Each call is recorded as one string: "pad-1 3+Pad0" is the device, the input, + for pressed
    // or - for released, the product, and the number of variables pending at that moment.
    module.OnControllerLearn = [&](const QString &device, const QString &input, bool pressed, const QString &product) {
        // The map has not acted yet: no variable is pending.
        learned.push_back(device + u' ' + input + (pressed ? u'+' : u'-') + product +
                          QString::number(module.Variables()->Count()));
    };
    // A press gives the mapped command the value 1 and the release below gives it 0. TakeText
    // empties the list each time, so the two don't mix.
    module.ControllerInputEvent(QStringLiteral("pad-1"), QStringLiteral("3"), true, QStringLiteral("Pad"), INPUT_BUTTON);
    EXPECT_EQ(module.Variables()->TakeText(), QStringLiteral("lamp=1\r\n"));
    module.ControllerInputEvent(QStringLiteral("pad-1"), QStringLiteral("3"), false, QStringLiteral("Pad"), INPUT_BUTTON);
    EXPECT_EQ(module.Variables()->TakeText(), QStringLiteral("lamp=0\r\n"));
    // Another controller's button 3 is no match.
    module.ControllerInputEvent(QStringLiteral("pad-2"), QStringLiteral("3"), true, QStringLiteral("Pad"), INPUT_BUTTON);
    // The controller's id has to match as well as the input. The learn callback still gets this
    // event, as the last string below shows, so a new controller can be learned.
    EXPECT_EQ(module.Variables()->Count(), 0);
    EXPECT_EQ(learned, (std::vector<QString>{QStringLiteral("pad-1 3+Pad0"), QStringLiteral("pad-1 3-Pad0"),
                                             QStringLiteral("pad-2 3+Pad0")}));
    EXPECT_TRUE(f.logLines().join(u'\n').contains(QStringLiteral("-> Controller to Command: lamp")));
}

TEST(ServerModule, ReadSettingsReloadsTheMapAndItsKeySwitch)
{
    ServerFixture f;
    f.writeSetup("[CONTROLLER]\r\nTOKEY=1\r\n");
    TAppServerModule module(f.options());
    module.DataModuleCreate();
    // A missing mapping file is no error: the map exists and is empty, and the log says where the
    // file was looked for.
    EXPECT_EQ(module.ControllerMap()->Count(), 0) << "no mapping.cfg yet";
    EXPECT_TRUE(f.program.read(QStringLiteral("Data/app_log.txt")).contains(": Controller CFG file not found: "));

    // Both files change before the one call, which has to pick up the map and the switch together.
    f.writeMapping(kMapping);
    f.writeSetup("[CONTROLLER]\r\nTOKEY=0\r\n");
    module.ReadSettings();
    ASSERT_EQ(module.ControllerMap()->Count(), 2);
    EXPECT_EQ(module.ControllerMap()->Items(1)->KEY, QStringLiteral("LEFT ARROW"));
    EXPECT_FALSE(module.ControllerMap()->ControllerToKeyEnabled);
}

TEST(ServerModule, TheMapTypesThroughTheDeviceKeysAndReleasesBeforeTheShutdownMessage)
{
    ServerFixture f;
    f.writeSetup("[CONTROLLER]\r\nTOKEY=1\r\n");
    f.writeMapping(kMapping);
    {
        TAppServerModule module(f.options());
        module.DataModuleCreate();
        // The axis direction types the left arrow, because TOKEY=1 lets the map type keys. No
        // release follows, so the key stays held until the shutdown.
        module.ControllerInputEvent(QStringLiteral("pad-1"), QStringLiteral("X-"), true, QStringLiteral("Pad"), INPUT_AXIS);
        // The cast gives null for another kind of output, hence the ASSERT before it is used.
        auto *mapKeys = dynamic_cast<TPnKeysMapOutput *>(module.ControllerMap()->MapKeys());
        ASSERT_NE(mapKeys, nullptr);
        // Compares addresses: the map has to use the very object the devices use, not one of its
        // own.
        EXPECT_EQ(&mapKeys->Keys(), module.Keys()) << "one key state for device and controller holds";
        EXPECT_TRUE(module.Keys()->state().held);
        // A device that lets go of everything it holds leaves the map's hold be.
        module.Keys()->ReleaseOwner(QStringLiteral("dev"));
        // Holds are kept by owner, so letting go of what "dev" holds doesn't touch the key that
        // the map pressed.
        EXPECT_TRUE(module.Keys()->state().held);
    }
    const QStringList lines = f.logLines();
    // The left arrow is 0x25. The map lets go before the shutdown message is sent, while keys held
    // by devices go up only after the TCP server is deactivated.
    const int up = int(lines.indexOf(QStringLiteral("keys: up 25")));
    // Needed because -1, for no such line, would pass the next check.
    EXPECT_GE(up, 0);
    EXPECT_LT(up, int(lines.indexOf(QStringLiteral("tcp: send 50 timer=0-B"))));
    EXPECT_LT(indexOf(lines, QStringLiteral("Decode Key: LEFT ARROW")), up) << "map key lines reach the log";
}

TEST(ServerLog, ErrorLinesCarryTheContext)
{
    pntest::TempDir dir;
    // The log is shared by the whole process, so it is pointed at a file of this test's own and
    // detached again before the lines are read.
    PnLog().setFileName(dir.file(QStringLiteral("log.txt")));
    // The context is followed by "::" and the message, and its own trailing blank is kept:
    // "[IniFile] :: bad value". An exception adds its what() text, and a plain string works the
    // same way.
    LogError(QStringLiteral("[IniFile] "), std::runtime_error("bad value"));
    LogError(QStringLiteral("EventHandler"), QStringLiteral("stopped"));
    // Blanks and line ends around a message are removed, so it can't break the log into extra
    // lines at its end.
    LogInfo(QStringLiteral("  padded \r\n"));
    PnLog().setFileName(QString());
    // Lines end in CR LF, so splitting at LF leaves the CR that the checks below expect.
    const QList<QByteArray> lines = dir.read(QStringLiteral("log.txt")).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("[ERROR] [IniFile] :: bad value\r"));
    EXPECT_TRUE(lines[1].endsWith("[ERROR] EventHandler:: stopped\r"));
    EXPECT_TRUE(lines[2].endsWith(": padded\r"));
}

// The plug-in host: loading a real plug-in library and the order of its
// calls, the callbacks and their events, manifests, plug-ins that fail to
// load, and the threads that meet at unload and teardown.
#include "PluginTestSupport.h"
#include "support/TempDir.h"

#include "server/core/PluginManagerObj.h"
#include "server/core/PnProtocol.h"
#include "platform/plugins/PluginLibrary_recording.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>
#include <vector>

using namespace pntest;

namespace {

// Until another thread's counter reaches at least target (30 s at most).
bool waitForCount(const std::atomic<int> &counter, int target)
{
    // The deadline is fixed once from the steady clock, so changes to the wall clock cannot
    // stretch or shorten the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The counter is tested before the clock, so a target that is already met returns true at
    // once. A counter that stalls gives false instead of hanging the test.
    while (counter.load() < target) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// One call of the manager's event handler, kept as a value so that whole sequences can be compared
// with one EXPECT_EQ.
struct Event {
    QString clientId;
    int type;
    QString name, value;
    bool operator==(const Event &) const = default;
};

// gtest prints a failed comparison through this operator. It sits in the same namespace as Event
// so that argument-dependent lookup finds it.
std::ostream &operator<<(std::ostream &os, const Event &e)
{
    return os << "{" << e.clientId.toStdString() << ", " << e.type << ", " << e.name.toStdString() << ", "
              << e.value.toStdString() << "}";
}

// Collects what the manager raises. The mutex lets handler calls arrive from another thread while
// the test takes the events.
class EventLog {
public:
    // The returned handler captures this, so the log must outlive the manager holding the handler.
    // The fixture owns the log and the tests create their managers as locals, which gives that
    // order.
    TPluginEvent handler()
    {
        return [this](const QString &id, int type, const QString &name, const QString &value) {
            std::lock_guard lock(m_lock);
            m_events.push_back({id, type, name, value});
        };
    }
    std::vector<Event> take()
    {
        std::lock_guard lock(m_lock);
        // The exchange leaves an empty list behind, so each take() returns just what was raised
        // since the previous one and a test can check its steps separately.
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(plugins)); }

    // Must stay the first member: the initializers of plugins, log and trace below call
    // dir.file(), and members are built in declaration order.
    TempDir dir;
    QString plugins = dir.file(QStringLiteral("plugins"));
    LogCapture log{dir.file(QStringLiteral("log.txt"))};
    PluginTrace trace{dir.file(QStringLiteral("trace.txt"))};
    EventLog events;
};

bool libraryStillLoaded(const QString &path)
{
    // RTLD_NOLOAD never loads anything: it gives a handle only if the library is already in the
    // process.
    void *h = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this close the probe
    // itself would keep the library loaded and a later check would wrongly report true.
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

} // namespace

TEST_F(PluginManagerTest, SamplePluginGetsItsCallsInOrderAndIsUnloaded)
{
    installPlugin(plugins, QStringLiteral("sample"), samplePluginPath(), sampleManifest());
    const QString library = QDir(plugins).filePath(QStringLiteral("sample/libsample.so"));
    // Loading happens inside the constructor, so the handler can be called before the constructor
    // returns.
    TPluginManager manager(plugins, events.handler());
    ASSERT_EQ(manager.Count(), 1);
    const auto item = manager.Items(0);
    EXPECT_EQ(item->Name, QStringLiteral("Sample plug-in"));
    EXPECT_EQ(item->Version, QStringLiteral("2.0"));
    EXPECT_EQ(item->Author, QStringLiteral("Tests"));
    EXPECT_EQ(item->URL, QStringLiteral("https://example.org"));
    EXPECT_EQ(item->Description, QStringLiteral("Echoes commands"));
    EXPECT_EQ(item->File, QStringLiteral("libsample.so"));
    EXPECT_EQ(item->Iconfile, QStringLiteral("7"));
    EXPECT_EQ(item->ListIndex, 0);
    EXPECT_TRUE(libraryStillLoaded(library));
    // What Ready raised reached the handler given with the manager.
    EXPECT_EQ(events.take(), (std::vector<Event>{{QString(), EVENT_SET_VARIABLE, QStringLiteral("plugin_ready"),
                                                  QStringLiteral("yes")}}));

    // From here each host call is relayed to the plug-in. Its traces are compared at the end of
    // the test, the events it raises in return just below.
    manager.UiReady(QStringLiteral("c1"), QStringLiteral("main.pnu"), 0, 0, 0);
    manager.ClientStatus(QStringLiteral("c1"), QStringLiteral("phone"), QStringLiteral("Connected"), STATUS_CONNECTED);
    manager.ClientEvent(QStringLiteral("c1"), CLIENT_COMMAND, {}, {}, {}, QStringLiteral("héllo"));
    manager.ObjectData(QStringLiteral("c1"), QStringLiteral(R"({"NAME":"cv","TOP":1,"LEFT":2,"WIDTH":30,"HEIGHT":40})"));
    // An object without WIDTH and HEIGHT is still relayed; the trace below shows its size as 0 and
    // 0, where "cv" gives 30 and 40.
    manager.ObjectData(QStringLiteral("c1"), QStringLiteral(R"({"NAME":"nosize"})"));
    manager.UiExit(QStringLiteral("c1"), QStringLiteral("main.pnu"));
    // The single command "héllo" brings the first three events, in the order the plug-in raised
    // them. The accented letter shows that text survives the trip through the C strings in both
    // directions.
    EXPECT_EQ(events.take(),
              (std::vector<Event>{
                  {QString(), EVENT_SET_VARIABLE, QStringLiteral("plugin_echo"), QStringLiteral("héllo")},
                  {QStringLiteral("c1"), EVENT_SEND_TEXT, QStringLiteral("héllo"), QString()},
                  {QString(), EVENT_SEND_COMMAND, QString(), QStringLiteral("héllo")},
                  {QStringLiteral("c1"), EVENT_SEND_OBJECT, QStringLiteral("canvas1"), QStringLiteral("a")},
              }));

    manager.UnloadPlugin(0);
    EXPECT_EQ(manager.Count(), 0);
    // Must follow the unload directly: it proves the library has really left the process, not just
    // the manager's list.
    EXPECT_FALSE(libraryStillLoaded(library));
    // The whole trace is compared, so an extra, missing or reordered call fails. The five Register
    // calls come before Ready, which is why the event raised in Ready could reach the handler.
    // DestroyPlugin comes last and once.
    EXPECT_EQ(trace.lines(), (QStringList{
                                 QStringLiteral("Version"),
                                 QStringLiteral("CreatePlugin"),
                                 QStringLiteral("GetName"),
                                 QStringLiteral("RegisterSetVariable"),
                                 QStringLiteral("RegisterSendData"),
                                 QStringLiteral("RegisterLog"),
                                 QStringLiteral("RegisterSendObject"),
                                 QStringLiteral("RegisterSendText"),
                                 QStringLiteral("Ready"),
                                 QStringLiteral("UiReady c1 main.pnu 0 0 0"),
                                 QStringLiteral("ClientStatus c1 phone Connected 100"),
                                 QStringLiteral("ClientEvent c1 105 |||héllo"),
                                 QStringLiteral(R"(ClientEvent c1 107 cv|30|40|{"NAME":"cv","TOP":1,"LEFT":2,"WIDTH":30,"HEIGHT":40})"),
                                 QStringLiteral(R"(ClientEvent c1 107 nosize|0|0|{"NAME":"nosize"})"),
                                 QStringLiteral("UiExit c1 main.pnu"),
                                 QStringLiteral("DestroyPlugin"),
                             }));
    for (const char *line : {"Loading Plugins From: ", "Add Plugin: ", "Loading manifest: ", "Loading plugin: libsample.so",
                             "Plugin Protocol Version: 1", "Plugin Name: Sample", "##: sample ready"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

TEST_F(PluginManagerTest, BrokenPluginsAreDroppedWithTheirLogLineAndTheRestLoad)
{
    // The folder names carry a leading letter so that the survivors have a known order: h_icontext
    // comes before sample. Of the ten entries made here, eight are dropped.
    const QByteArray manifest = sampleManifest();
    installPlugin(plugins, QStringLiteral("a_noversion"), samplePluginWithoutVersionPath(), manifest);
    installPlugin(plugins, QStringLiteral("b_nomanifest"), samplePluginPath(), "");
    // installPlugin has written an empty manifest, so it is removed to get a folder that holds a
    // library but no manifest at all.
    QFile::remove(QDir(plugins).filePath(QStringLiteral("b_nomanifest/manifest.cfg")));
    installPlugin(plugins, QStringLiteral("c_nofile"), samplePluginPath(), R"({"Name":"x"})");
    // The path leads to the real library of the sample folder, which would load. Only the check on
    // the location can reject it, and the same holds for the absolute path in the next case.
    installPlugin(plugins, QStringLiteral("d_updir"), QString(), R"({"File":"../sample/libsample.so"})");
    installPlugin(plugins, QStringLiteral("e_absolute"), QString(),
                  R"({"File":")" + QDir(plugins).filePath(QStringLiteral("sample/libsample.so")).toUtf8() + R"("})");
    installPlugin(plugins, QStringLiteral("f_link"), QString(), R"({"File":"lib.so"})");
    // The manifest names a plain file inside the folder, but that file is a link to a library
    // elsewhere. The name alone looks fine, so the link's target has to be checked too.
    ASSERT_TRUE(QFile::link(samplePluginPath(), QDir(plugins).filePath(QStringLiteral("f_link/lib.so"))));
    installPlugin(plugins, QStringLiteral("g_garbage"), QString(), R"({"File":"garbage.so"})");
    dir.write(QStringLiteral("plugins/g_garbage/garbage.so"), "not a library");
    // "Iconfile" as a text ends the reading: "File" before it counts, "Version" after it not.
    installPlugin(plugins, QStringLiteral("h_icontext"), samplePluginPath(),
                  R"({"Name":"Icon","File":"libsample.so","Iconfile":"x","Version":"9"})");
    // A plain file where a plug-in folder is expected. The manager tries it like a folder and
    // reports a missing file name, as asserted below.
    dir.write(QStringLiteral("plugins/i_plainfile"), "{}");
    installPlugin(plugins, QStringLiteral("sample"), samplePluginPath(), manifest);

    TPluginManager manager(plugins, events.handler());
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.Items(0)->Name, QStringLiteral("Icon"));
    EXPECT_EQ(manager.Items(0)->Version, QString());
    EXPECT_EQ(manager.Items(0)->Iconfile, QString());
    EXPECT_EQ(manager.Items(1)->Name, QStringLiteral("Sample plug-in"));
    // Indexes count the plug-ins that loaded, not the entries in the folder, so the last of ten
    // entries gets 1.
    EXPECT_EQ(manager.Items(1)->ListIndex, 1);
    // An index past the end or below zero gives null, so callers can probe without checking
    // Count() first.
    EXPECT_EQ(manager.Items(2), nullptr);
    EXPECT_EQ(manager.Items(-1), nullptr);

    const QString text = log.text();
    // Each line names the folder it is about.
    const auto in = [this](const char *folder) -> QString { return QStringLiteral(" (in ") + QDir(plugins).filePath(QString::fromLatin1(folder)) + u')'; };
    EXPECT_TRUE(text.contains(QStringLiteral("Loading plugin #1: the library does not export Version") + in("a_noversion")));
    // The exact count shows that none of the other broken folders was also reported this way. The
    // loop then ties the three lines to their folders.
    EXPECT_EQ(text.count(QStringLiteral("Manifest missing filename")), 3);
    for (const char *folder : {"b_nomanifest", "c_nofile", "i_plainfile"})
        EXPECT_TRUE(text.contains(QStringLiteral("Manifest missing filename: ") + QDir(plugins).filePath(QString::fromLatin1(folder))))
            << folder;
    EXPECT_EQ(text.count(QStringLiteral("Plugin file outside its folder: ")), 3);
    for (const char *folder : {"d_updir", "e_absolute", "f_link"})
        EXPECT_TRUE(text.contains(in(folder))) << folder;
    EXPECT_TRUE(text.contains(QStringLiteral("Loading plugin #0: ") + QDir(plugins).filePath(QStringLiteral("g_garbage/garbage.so"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Loading plugin manifest: ")));
    // The plug-in without Version was never created, so it is not destroyed either.
    EXPECT_EQ(trace.lines().count(QStringLiteral("CreatePlugin")), 2);
    // The manager is still alive here, so the two created plug-ins must not have been destroyed
    // yet.
    EXPECT_EQ(trace.lines().count(QStringLiteral("DestroyPlugin")), 0);
    // The library had to be opened to find that Version is missing, so rejecting it must also
    // close it again.
    EXPECT_FALSE(libraryStillLoaded(QDir(plugins).filePath(QStringLiteral("a_noversion/libsample.so"))));
}

TEST_F(PluginManagerTest, ManifestEncodingComesFromItsByteOrderMark)
{
    // The é is the letter that tells the encodings apart: it is C3 A9 in UTF-8, one 16-bit unit in
    // UTF-16 and the single byte E9 in the last case.
    const QString manifest = QStringLiteral(R"({"Name":"Café","File":"x.so"})");
    auto utf16 = [&](QStringConverter::Encoding e) {
        QStringEncoder enc(e, QStringConverter::Flag::WriteBom);
        return QByteArray(enc(manifest));
    };
    // The last case has no byte order mark, and E9 followed by a quote is not valid UTF-8. Reading
    // it therefore needs a fallback to a single-byte encoding, while the first case, also without
    // a mark, must still be read as UTF-8.
    const std::pair<const char *, QByteArray> cases[] = {
        {"utf8", manifest.toUtf8()},
        {"utf8bom", QByteArray("\xEF\xBB\xBF") + manifest.toUtf8()},
        {"utf16le", utf16(QStringConverter::Utf16LE)},
        {"utf16be", utf16(QStringConverter::Utf16BE)},
        {"cp1252", QByteArray(R"({"Name":"Caf)") + '\xE9' + QByteArray(R"(","File":"x.so"})")},
    };
    // No x.so exists in these folders. The recording loader stands in for the real one, and just
    // the fields read from the manifest are checked.
    pn::platform::RecordingLibraryLoader loader;
    for (const auto &[name, bytes] : cases) {
        installPlugin(plugins, QString::fromUtf8(name), QString(), bytes);
        TPluginData item(QDir(plugins).filePath(QString::fromUtf8(name)), loader);
        EXPECT_EQ(item.Name, QStringLiteral("Café")) << name;
        EXPECT_EQ(item.File, QStringLiteral("x.so")) << name;
    }
}

// A plug-in written in the test itself, loaded through the recording loader,
// so the test can call the callbacks it was given whenever it likes.
namespace fake {

// The Reg functions below store the host's callbacks here. They are globals because the C
// interface has no place for test state, so they keep their values from one test to the next.
PnSetVariableFn setVariable;
PnSendDataFn sendData;
PnSendObjectFn sendObject;
PnLogFn logText;
PnSendTextFn sendText;
// True between Create and Destroy. It is atomic because relay threads read it while another thread
// unloads the plug-in.
std::atomic<bool> alive{false};
std::atomic<int> eventsWhileDead{0};
std::atomic<int> eventCalls{0};
bool returnNoObject = false;

const char *GetName(PnPluginObject *) { return "Fake"; }
void RegSetVariable(PnPluginObject *, PnSetVariableFn f) { setVariable = f; }
void RegSendData(PnPluginObject *, PnSendDataFn f) { sendData = f; }
void RegSendObject(PnPluginObject *, PnSendObjectFn f) { sendObject = f; }
void RegLog(PnPluginObject *, PnLogFn f) { logText = f; }
void RegSendText(PnPluginObject *, PnSendTextFn f) { sendText = f; }
void Ready(PnPluginObject *) {}
void ClientEvent(PnPluginObject *, const char *, int, const char *, const char *, const char *, const char *)
{
    // Liveness is checked on entry and again after the sleep. The first check catches a call that
    // starts after Destroy, the second a Destroy that runs while a call is still inside the
    // plug-in.
    if (!alive)
        ++eventsWhileDead;
    // The pause widens the window in which an unload can meet a running call; without it such a
    // clash would seldom show.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!alive)
        ++eventsWhileDead;
    ++eventCalls;
}
// The slots are filled by position, so the order must match PnPluginVtable. The null slots are
// functions this fake does not implement.
const PnPluginVtable table = {nullptr, nullptr, GetName, RegSetVariable, RegSendData, RegSendObject, RegLog,
                              RegSendText, Ready, nullptr, nullptr, nullptr, nullptr, ClientEvent};
PnPluginObject object{&table};

const char *Version() { return "1"; }
PnPluginObject *Create()
{
    // Set even when no object is returned: the library counts as created, so Destroy is still owed
    // and its absence can be seen.
    alive = true;
    return returnNoObject ? nullptr : &object;
}
void Destroy() { alive = false; }

void addTo(pn::platform::RecordingLibraryLoader &loader, const QString &path)
{
    // The keys are the exported names the host looks up. The loader also records the lookups, for
    // example as "symbol DestroyPlugin".
    loader.AddLibrary(path, {{"Version", reinterpret_cast<void *>(&Version)},
                             {"CreatePlugin", reinterpret_cast<void *>(&Create)},
                             {"DestroyPlugin", reinterpret_cast<void *>(&Destroy)}});
}

} // namespace fake

class FakePluginTest : public PluginManagerTest {
protected:
    void SetUp() override
    {
        // The base class creates the plug-in folder, so it has to run before the manifest is
        // installed into it.
        PluginManagerTest::SetUp();
        installPlugin(plugins, QStringLiteral("fake"), QString(), R"({"Name":"Fake","File":"fake.so"})");
        // The loader finds its library by path, so this must be spelled as the manager will ask
        // for it; cleanPath removes differences in form.
        library = QDir::cleanPath(plugins + QStringLiteral("/fake/fake.so"));
        fake::addTo(loader, library);
        // The flag is a global that one test sets to true, so it is reset before each test to keep
        // them independent of their order.
        fake::returnNoObject = false;
    }
    // Belongs to the fixture, so it outlives the managers that use it and its record can be read
    // after they are gone.
    pn::platform::RecordingLibraryLoader loader;
    QString library;
};

TEST_F(FakePluginTest, CallbacksRaiseTheirEventsAndBadBase64RaisesNone)
{
    // Held by pointer so that the test can end the manager half-way and go on calling the stored
    // callbacks.
    auto manager = std::make_unique<TPluginManager>(plugins, events.handler(), loader);
    ASSERT_EQ(manager->Count(), 1);
    fake::sendObject("c1", "pic", "YQ==");
    // Dots are accepted as padding: "YQ.." decodes to "a" just as "YQ==" does. The empty client id
    // is passed on as empty.
    fake::sendObject("", "pic", "YQ..");
    // The trailing newline makes the data invalid, so this call raises no event and logs the
    // base64 message checked below.
    fake::sendObject("c1", "pic", "YQ==\n");
    // Null data is not an error: it raises an event with an empty value, the third in the list.
    fake::sendObject("c1", "pic", nullptr);
    // The shown text travels in the event's name and leaves the value empty, while the command
    // from sendData travels in the value and leaves the name empty.
    fake::sendText("c2", "shown");
    fake::sendData("c2", "run");
    fake::setVariable("v", "");
    fake::logText("from the plugin");
    EXPECT_EQ(events.take(), (std::vector<Event>{
                                 {QStringLiteral("c1"), EVENT_SEND_OBJECT, QStringLiteral("pic"), QStringLiteral("a")},
                                 {QString(), EVENT_SEND_OBJECT, QStringLiteral("pic"), QStringLiteral("a")},
                                 {QStringLiteral("c1"), EVENT_SEND_OBJECT, QStringLiteral("pic"), QString()},
                                 {QStringLiteral("c2"), EVENT_SEND_TEXT, QStringLiteral("shown"), QString()},
                                 {QStringLiteral("c2"), EVENT_SEND_COMMAND, QString(), QStringLiteral("run")},
                                 {QString(), EVENT_SET_VARIABLE, QStringLiteral("v"), QString()},
                             }));
    EXPECT_TRUE(log.contains(QStringLiteral("[PluginSendObject] :: Input is not valid base64-encoded data.")));
    EXPECT_TRUE(log.contains(QStringLiteral("##: from the plugin")));

    manager.reset();
    // Freeing the library must be the last thing done with it; a symbol lookup after that would
    // show up here as a later event.
    EXPECT_EQ(loader.Events().last(), QStringLiteral("free ") + library);
    // Without a manager the callbacks do nothing.
    fake::setVariable("late", "1");
    fake::logText("too late");
    EXPECT_TRUE(events.take().empty());
    EXPECT_FALSE(log.contains(QStringLiteral("too late")));
}

TEST_F(FakePluginTest, PluginWithoutObjectStaysListedIdleAndIsStillDestroyed)
{
    fake::returnNoObject = true;
    fake::eventCalls = 0;
    {
        TPluginManager manager(plugins, events.handler(), loader);
        ASSERT_EQ(manager.Count(), 1);
        // The item stays in the list with a null object and is not marked Failed, so code that
        // walks the list has to expect a null PluginDLL().
        EXPECT_EQ(manager.Items(0)->PluginDLL(), nullptr);
        EXPECT_FALSE(manager.Items(0)->Failed);
        manager.ClientEvent(QStringLiteral("c"), CLIENT_COMMAND, {}, {}, {}, QStringLiteral("x"));
        EXPECT_EQ(fake::eventCalls, 0);
        // DestroyPlugin is looked up at unload, not at load, so its name must not be in the record
        // yet.
        EXPECT_FALSE(loader.Events().contains(QStringLiteral("symbol DestroyPlugin")));
    }
    // The block above ended the manager. Create had set alive although it returned no object, so
    // false here proves that Destroy ran.
    EXPECT_FALSE(fake::alive);
    // Only the tail is compared: the lookup of DestroyPlugin must come directly before the library
    // is freed, as the function lives in that library.
    EXPECT_EQ(loader.Events().mid(loader.Events().size() - 2),
              (QStringList{QStringLiteral("symbol DestroyPlugin"), QStringLiteral("free ") + library}));
}

TEST_F(FakePluginTest, UnloadWaitsForRelaysOnOtherThreads)
{
    fake::eventsWhileDead = 0;
    TPluginManager manager(plugins, events.handler(), loader);
    std::atomic<bool> stop{false};
    std::atomic<int> relayed{0};
    std::vector<std::thread> connections;
    for (int i = 0; i < 4; ++i)
        connections.emplace_back([&] {
            while (!stop) {
                // While the plug-in is loaded each relay spends at least 200 µs inside it. With
                // four threads doing this, the unload almost surely meets calls under way.
                manager.ClientEvent(QStringLiteral("c"), CLIENT_VALUE, QStringLiteral("n"), {}, {}, {});
                ++relayed;
            }
        });
    // Unloaded while relays are under way, and relays go on after it.
    ASSERT_TRUE(waitForCount(relayed, 100));
    manager.UnloadPlugin(0);
    // When UnloadPlugin returns the plug-in must already be destroyed, not just marked for it.
    EXPECT_FALSE(fake::alive);
    // The target is taken from the count at this moment, so 100 further relays must finish. This
    // shows that the threads neither hang nor crash once the plug-in is gone.
    EXPECT_TRUE(waitForCount(relayed, relayed + 100));
    stop = true;
    // The threads use the manager and the counters by reference, so they must end before those
    // locals are destroyed.
    for (auto &t : connections)
        t.join();
    EXPECT_EQ(fake::eventsWhileDead, 0);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(FakePluginTest, CallbacksFromPluginThreadsNeverOutliveTheManager)
{
    std::atomic<bool> stop{false};
    std::atomic<int> afterTeardown{0};
    std::atomic<int> calls{0}; // the plug-in thread's calls, reaching the handler or not
    std::thread pluginThread;
    {
        // The handler's state ends with this block: a callback that reached
        // it after the manager went would touch freed memory.
        auto seen = std::make_unique<std::atomic<int>>(0);
        // Declared after the counter, so that on leaving the block the manager and its handler
        // would go first even without the explicit reset.
        auto manager = std::make_unique<TPluginManager>(
            plugins,
            [counter = seen.get()](const QString &, int, const QString &, const QString &) {
                // The handler counts once on entry and once on leaving, so an odd total means a
                // call is still inside. With one plug-in thread, a teardown at 11 has to wait
                // until the count is 12.
                ++*counter;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ++*counter;
            },
            loader);
        pluginThread = std::thread([&stop, &calls] {
            while (!stop) {
                // The thread calls the stored callbacks with no regard to the manager's life, as a
                // plug-in with its own thread would.
                fake::setVariable("tick", "1");
                fake::sendText("", "t");
                ++calls;
            }
        });
        // Tear down only once callbacks are flowing, however slow the
        // thread is to start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen->load() < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // EXPECT rather than ASSERT: an early return would destroy a thread that is still
        // joinable, which ends the whole process.
        EXPECT_GE(seen->load(), 10) << "no callbacks reached the plug-in";
        // The thread is not stopped first. The reset has to wait for a handler call under way and
        // shut out later ones by itself.
        manager.reset();
        // Taken after the reset has returned, so from here on the count must stand still.
        const int atTeardown = seen->load();
        // The plug-in goes on calling: none of it may reach the handler.
        EXPECT_TRUE(waitForCount(calls, calls + 100));
        // Stored outside the block because the counter dies with it; the check follows after the
        // join.
        afterTeardown = seen->load() - atTeardown;
        EXPECT_GT(atTeardown, 0);
        EXPECT_EQ(atTeardown % 2, 0); // no handler was cut off half-way
    }
    // And on once the handler's state is gone.
    EXPECT_TRUE(waitForCount(calls, calls + 100));
    stop = true;
    // The thread holds references to stop and calls, so it is joined before these locals go out of
    // scope.
    pluginThread.join();
    EXPECT_EQ(afterTeardown, 0);
}

/*
 * Checks the listener manager from config file to broadcast: loading, keeping what it can't use,
 * starting, relaying events and saving. A recording test kind is registered under the gallery's
 * class name, so config elements of that class, and AddNew(6), create it. The manager writes its
 * file back when it is destroyed, which is why many tests put it in an inner block and read the
 * file after that. A load that failed blocks this write, and the file must then keep its bytes.
 * The last tests delete listeners under concurrent broadcasts and check the splitting of command
 * text.
 */
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListnerSystemObj.h"
#include "server/core/PnProtocol.h"
#include "common/TextUtil.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>

namespace {

// One messenger report with all its fields, including the client id that tells a targeted event
// from one for every device.
struct Report {
    QString clientId, listener;
    int type;
    QString name, value;
};

// A kind that records what the manager hands it.
class TestListener final : public TPnListenerBase {
public:
    using TPnListenerBase::TPnListenerBase;
    // Counted over all instances, so a test can wait until deleted listeners are really destroyed
    // and not merely out of the manager's list.
    static inline std::atomic<int> alive{0};
    TestListener(TPnListenerMessenger *m) : TPnListenerBase(m) { ++alive; }
    ~TestListener() override { --alive; }
    // Must match the name the kind is registered under, so that an element is saved under the same
    // key it was loaded from.
    QString ClassName() const override { return QStringLiteral("TPnListenerGallery"); }
    // Publishes two names built from its own name, so the names file tells which listeners were
    // started.
    void Start() override
    {
        WriteVariableNames({Name() + QStringLiteral(".a"), Name() + QStringLiteral(".b")});
        setRunning(true);
    }
    void Stop() override { setRunning(false); }
    void ClientEvent(const QString &id, int code, const QString &name, const QString &p1, const QString &p2,
                     const QString &data) override
    {
        // Several threads can broadcast to the same listener at once, and the string list is not
        // made for that. The guard also releases the lock when the throw below leaves the method.
        std::lock_guard lock(SettingsLock());
        events << QStringList{id, QString::number(code), name, p1, p2, data}.join(u'|');
        // Thrown after the call is recorded, so the list proves that the call arrived even though
        // it failed.
        if (data == QLatin1String("throw"))
            throw std::runtime_error("boom");
    }
    QStringList events;
};

class ListenerManagerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: the kinds have to be known before a config
    // file is loaded or AddNew is called.
    static void SetUpTestSuite()
    {
        registerSystemListener();
        TPnListenerManager::RegisterKind(QStringLiteral("TPnListenerGallery"),
                                         [](TPnListenerMessenger *m) { return std::make_unique<TestListener>(m); });
    }
    QString cfg() const { return dir.file(QStringLiteral("listeners.cfg")); }
    pntest::TempDir dir;
};

// The UTF-8 byte order mark, three bytes, which the manager puts in front of the files it writes.
const QByteArray kBom("\xEF\xBB\xBF");

TEST_F(ListenerManagerTest, ConfigFilesTable)
{
    // An unknown class is skipped without counting as a failure, while a wrong type or a cut-off
    // text fails the load and keeps only the listeners completed before it. In the second row
    // "name":5 ends the loading, so g3 is not reached although it is valid.
    struct Case {
        const char *what;
        QByteArray text;
        QStringList names; // listeners loaded, in order
        bool failed;
    };
    const Case cases[] = {
        {"unknown class between two known ones",
         R"({"version":"1","name":"L","listeners":[{"TPnListenerGallery":{"name":"g1","enabled":true}},)"
         R"({"TPnListenerNobody":{"name":"x"}},{"TPnListenerGallery":{"name":"g2"}}]})",
         {QStringLiteral("g1"), QStringLiteral("g2")}, false},
        {"wrong type stops the list, earlier stay",
         R"({"listeners":[{"TPnListenerGallery":{"name":"g1"}},{"TPnListenerGallery":{"name":5}},)"
         R"({"TPnListenerGallery":{"name":"g3"}}]})",
         {QStringLiteral("g1")}, true},
        {"truncated file keeps the complete elements",
         R"({"listeners":[{"TPnListenerGallery":{"name":"g1"}},{"TPnListenerGallery":{"name":"g2")",
         {QStringLiteral("g1")}, true},
        {"description that reads like a key",
         R"({"listeners":[{"TPnListenerGallery":{"description":"enabled","name":"d"}}]})",
         {QStringLiteral("d")}, false},
        {"not JSON at all", "hello", {}, true},
        {"empty listeners", R"({"version":"7","listeners":[]})", {}, false},
    };
    for (const Case &c : cases) {
        dir.write(QStringLiteral("listeners.cfg"), kBom + c.text);
        QStringList loaded;
        bool failed = false;
        {
            // Lives in its own block so that its destructor, which would save, has run before the
            // file is compared.
            TPnListenerManager m;
            m.OnMessage = [](const QString &) {};
            m.LoadFromFile(cfg());
            for (int i = 0; i < m.Count(); ++i)
                loaded << m.Items(i)->Name();
            failed = m.LoadFailed();
        }
        EXPECT_EQ(loaded, c.names) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
        // Only failed loads promise an untouched file; after a good load the destructor may write
        // it in its own layout.
        if (c.failed) {
            EXPECT_EQ(dir.read(QStringLiteral("listeners.cfg")), kBom + c.text) << c.what << ": file must stay as it was";
        }
    }
}

TEST_F(ListenerManagerTest, SavesByteExactIndentedWithBom)
{
    {
        TPnListenerManager m;
        m.LoadFromFile(cfg()); // missing: remembered, written at the end
        // Index 0 is the system kind, and the cast gives null for any other. An index beyond the
        // known kinds, such as 99, gives a null pointer rather than an error.
        auto sys = std::dynamic_pointer_cast<TPnListenerSystem>(m.AddNew(0));
        ASSERT_TRUE(sys);
        sys->setAllowExec(true);
        EXPECT_EQ(m.AddNew(99), nullptr);
    }
    // Fixes the whole layout: mark, key order, four spaces for each level and no line break after
    // the last brace.
    const QByteArray expected = kBom +
        "{\n"
        "    \"version\": \"1\",\n"
        "    \"name\": \"PN Listeners\",\n"
        "    \"listeners\": [\n"
        "        {\n"
        "            \"TPnListenerSystem\": {\n"
        "                \"name\": \"System\",\n"
        "                \"description\": \"System commands and variables\",\n"
        "                \"enabled\": false,\n"
        "                \"allowexec\": true,\n"
        "                \"allowweblink\": false\n"
        "            }\n"
        "        }\n"
        "    ]\n"
        "}";
    EXPECT_EQ(dir.read(QStringLiteral("listeners.cfg")), expected);

    // Read back and written again: the same bytes.
    { TPnListenerManager m; m.LoadFromFile(cfg()); EXPECT_EQ(m.Count(), 1); }
    EXPECT_EQ(dir.read(QStringLiteral("listeners.cfg")), expected);
}

TEST_F(ListenerManagerTest, KindsNotBuiltInAreKeptAsTheyWere)
{
    // This class name is known to the manager but has no implementation registered here. Unlike an
    // unknown class it counts as a listener, and its own fields "lat" and "units" must survive the
    // round trip.
    const QByteArray text = R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerWeatherApi":)"
                            R"({"name":"w","description":"","enabled":true,"lat":"1.5","units":"metric"}}]})";
    dir.write(QStringLiteral("listeners.cfg"), kBom + text);
    TPnListenerManager m;
    m.LoadFromFile(cfg());
    ASSERT_EQ(m.Count(), 1);
    // The element says enabled, so only the lack of an implementation keeps it from running.
    m.StartAll(); // must not run it
    EXPECT_FALSE(m.Items(0)->Running());
    // Parsing and writing again removes the indentation, so the comparison covers content and key
    // order but not layout.
    EXPECT_EQ(pn::writeJson(pn::parseJson(m.SaveToBytes()).value()), text);
}

TEST_F(ListenerManagerTest, ElementsOfUnknownKindsAreWrittenBackAsReadInTheirPlace)
{
    // Foreign elements stand before g1, between the listeners and after g2, among them a number, a
    // string and an empty object. Each has to keep its place relative to the listener it follows.
    const QByteArray text = R"({"version":"1","name":"L","listeners":[)"
                            R"({"TPnListenerLater":{"name":"first","deep":{"a":[1,2.5,null]}}},)"
                            R"({"TPnListenerGallery":{"name":"g1","description":"","enabled":false}},)"
                            R"(7,)"
                            R"({"TPnListenerGallery":{"name":"g2","description":"","enabled":false}},)"
                            R"({"TPnListenerLater":{"name":"after g2"}},"text",{},)"
                            R"({"TPnListenerGallery":{"name":"g3","description":"","enabled":false}}]})";
    dir.write(QStringLiteral("listeners.cfg"), kBom + text);
    // Shortens the list to one word for each element: class/name for a filled object, the plain
    // JSON text for the rest. A missing name gives an empty part after the slash.
    const auto names = [](const pn::Json &root) {
        QStringList out;
        for (const pn::Json &e : root["listeners"])
            out << (e.is_object() && !e.empty() ? pn::fromStd(e.begin().key()) + u'/'
                                                      + pn::jsonString(e.begin().value().value("name", pn::Json("")))
                                                : pn::fromStd(e.dump()));
        return out.join(u' ');
    };
    {
        TPnListenerManager m;
        m.LoadFromFile(cfg());
        EXPECT_EQ(m.Count(), 3); // only the known kinds are listeners
        EXPECT_FALSE(m.LoadFailed());
        EXPECT_EQ(pn::writeJson(pn::parseJson(m.SaveToBytes()).value()).toStdString(), text.toStdString());

        // Deleting g2 leaves what followed it after g1; a new one goes last.
        m.Delete(1);
        m.AddNew(6)->setName(QStringLiteral("new"));
        // With g2 gone, its followers "after g2", "text" and {} line up behind the 7 that already
        // followed g1, and so stay in front of g3.
        EXPECT_EQ(names(pn::parseJson(m.SaveToBytes()).value()),
                  QStringLiteral("TPnListenerLater/first TPnListenerGallery/g1 7 TPnListenerLater/after g2 \"text\" {} "
                                 "TPnListenerGallery/g3 TPnListenerGallery/new"));
        m.Delete(0); // the first listener: what followed it moves to the front
        EXPECT_EQ(names(pn::parseJson(m.SaveToBytes()).value()),
                  QStringLiteral("TPnListenerLater/first 7 TPnListenerLater/after g2 \"text\" {} "
                                 "TPnListenerGallery/g3 TPnListenerGallery/new"));
    }
    // The destructor saved the same.
    EXPECT_EQ(names(pn::parseJson(dir.read(QStringLiteral("listeners.cfg")).mid(3)).value()),
              QStringLiteral("TPnListenerLater/first 7 TPnListenerLater/after g2 \"text\" {} "
                             "TPnListenerGallery/g3 TPnListenerGallery/new"));
}

TEST_F(ListenerManagerTest, ABrokenFileIsShownAndSoAreTheEditsItCannotKeep)
{
    // Breaks off inside the second element, so the load fails but leaves g1 as a listener that can
    // be edited.
    const QByteArray broken = kBom + R"({"listeners":[{"TPnListenerGallery":{"name":"g1"}},{"TPnListenerGallery":)";
    for (const bool edit : {false, true}) {
        dir.write(QStringLiteral("listeners.cfg"), broken);
        QStringList shown;
        {
            TPnListenerManager m;
            m.OnMessage = [&](const QString &text) { shown << text; };
            m.LoadFromFile(cfg());
            m.StartAll();
            // Loading and starting together show the error once, not once each.
            EXPECT_EQ(shown, QStringList{QStringLiteral("Error in listeners config file.")});
            // Any difference from what was loaded would be lost, as the broken file is not
            // overwritten; the destructor therefore reports it along with the file's path.
            if (edit)
                m.Items(0)->setDescription(QStringLiteral("changed"));
        }
        EXPECT_EQ(dir.read(QStringLiteral("listeners.cfg")), broken);
        if (!edit) {
            EXPECT_EQ(shown.size(), 1); // nothing was lost: nothing more to tell
        } else {
            // Ends the test on a wrong count, because the next lines read the second message.
            ASSERT_EQ(shown.size(), 2);
            EXPECT_TRUE(shown[1].startsWith(QStringLiteral("The changes made to the listeners are not saved: ")));
            EXPECT_TRUE(shown[1].contains(cfg()));
        }
    }
}

TEST_F(ListenerManagerTest, StartAllResetsTheNamesFileAndStartsEnabledOnly)
{
    const QString vars = dir.file(QStringLiteral("variables"));
    QDir().mkpath(vars);
    dir.write(QStringLiteral("listeners.cfg"),
              R"({"listeners":[{"TPnListenerGallery":{"name":"on","enabled":true}},{"TPnListenerGallery":{"name":"off"}}]})");
    // The second round shows the reset: without it the names of the first round would remain and
    // "on.a" and "on.b" could stand in the file twice. The listener that isn't enabled writes no
    // names in either round.
    for (int run = 0; run < 2; ++run) {
        TPnListenerManager m;
        m.setVariablesFolder(vars);
        m.LoadFromFile(cfg());
        m.StartAll();
        EXPECT_TRUE(m.Items(0)->Running());
        EXPECT_FALSE(m.Items(1)->Running());
    }
    EXPECT_EQ(dir.read(QStringLiteral("variables/pn_variables.dat")), kBom + "on.a\r\non.b\r\n");
}

TEST_F(ListenerManagerTest, BroadcastsReachRunningListenersAndSurviveErrors)
{
    TPnListenerManager m;
    // AddNew does not start a listener, so the third one stays idle and must receive nothing.
    auto a = std::static_pointer_cast<TestListener>(m.AddNew(6));
    auto b = std::static_pointer_cast<TestListener>(m.AddNew(6));
    auto idle = std::static_pointer_cast<TestListener>(m.AddNew(6));
    a->Start();
    b->Start();
    // Makes both running listeners throw after recording. The manager must go on from a to b, and
    // both must still get the next broadcast.
    m.ClientEvent(QStringLiteral("C1"), CLIENT_KEYPRESS, QStringLiteral("btn"), QStringLiteral("A"), QString(), QStringLiteral("throw"));
    m.ObjectData(QStringLiteral("C2"), QStringLiteral(R"({"NAME":"g1","TOP":1,"LEFT":2,"WIDTH":300,"HEIGHT":200})"));
    // Text that isn't JSON throws to the caller before any listener is called, so it adds no line
    // to the expected events.
    EXPECT_THROW(m.ObjectData(QStringLiteral("C2"), QStringLiteral("{oops")), std::exception);

    // The codes are written as numbers to pin the protocol values, 110 being the key press sent
    // above. Object data arrives with code 107, its NAME as the name, WIDTH and HEIGHT as the two
    // parameters, and the full text as data; TOP and LEFT are found only in that text.
    const QStringList expected = {QStringLiteral("C1|110|btn|A||throw"),
                                  QStringLiteral(R"(C2|107|g1|300|200|{"NAME":"g1","TOP":1,"LEFT":2,"WIDTH":300,"HEIGHT":200})")};
    EXPECT_EQ(a->events, expected);
    EXPECT_EQ(b->events, expected); // a's error did not keep b from its call
    EXPECT_TRUE(idle->events.isEmpty());
}

TEST_F(ListenerManagerTest, MessengerRelaysAndCanvasBytesStayIntact)
{
    TPnListenerManager m;
    std::vector<Report> reports;
    m.OnListnerEvent = [&](const QString &id, const QString &l, int t, const QString &n, const QString &v) {
        reports.push_back({id, l, t, n, v});
    };
    // All 256 byte values, to show that the picture survives being carried as a string.
    QByteArray picture;
    for (int i = 0; i < 256; ++i)
        picture.append(char(i));
    m.Messenger().SetVariable(QStringLiteral("L"), QStringLiteral("x"), QStringLiteral("1"));
    m.Messenger().SendCommand(QStringLiteral("C9"), QStringLiteral("L"), QStringLiteral("cmd"));
    m.Messenger().SendCanvas(QStringLiteral("C9"), QStringLiteral("L"), QStringLiteral("cv"), picture);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].type, EVENT_SET_VARIABLE);
    EXPECT_EQ(reports[1].clientId, QStringLiteral("C9"));
    EXPECT_EQ(reports[1].type, EVENT_SEND_COMMAND);
    EXPECT_EQ(reports[1].value, QStringLiteral("cmd"));
    EXPECT_TRUE(reports[2].clientId.isEmpty()); // a canvas goes to every device
    EXPECT_EQ(reports[2].type, EVENT_CANVAS);
    EXPECT_EQ(canvasBytesFromValue(reports[2].value), picture);

    // A messenger without a callback has to drop the event quietly.
    TPnListenerMessenger unset;
    unset.SetVariable(QStringLiteral("L"), QStringLiteral("x"), QStringLiteral("1")); // nothing, no error
}

// Four threads broadcast without pause while the main thread deletes eight listeners one by one. A
// listener may be in the middle of a call when it is deleted, so it has to outlive its removal
// from the list until that call is done.
TEST_F(ListenerManagerTest, DeleteWhileConnectionThreadsBroadcast)
{
    auto m = std::make_unique<TPnListenerManager>();
    for (int i = 0; i < 8; ++i)
        m->AddNew(6)->Start();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop)
                m->ClientEvent(QStringLiteral("C"), CLIENT_KEYDOWN, QString(), QString(), QString(), QStringLiteral("x"));
        });
    // Events are processed after each deletion, so work queued for the main thread runs while the
    // broadcasts still go on.
    while (m->Count() > 0) {
        m->Delete(0);
        QCoreApplication::processEvents();
    }
    // The threads use the manager by reference, so they are stopped and joined while it still
    // exists.
    stop = true;
    for (auto &t : threads)
        t.join();
    // Destruction may come later than Delete returns, so the count is waited for rather than
    // checked once.
    EXPECT_TRUE(pntest::waitUntil([] { return TestListener::alive == 0; }));
}

TEST(ListenerCommands, SplitTable)
{
    // Lines end at CR, LF or both, and each is split at its first space into a command and its
    // argument. Without a space the whole line serves as both, so "RUN" gives RUN and RUN. A colon
    // doesn't split, a leading space gives an empty command, and spaces at the end stay in the
    // argument.
    struct Case { const char16_t *data; QList<TListenerCommand> commands; };
    const Case cases[] = {
        {u"RUN", {{QStringLiteral("RUN"), QStringLiteral("RUN")}}},
        {u"VOLUME 40", {{QStringLiteral("VOLUME"), QStringLiteral("40")}}},
        {u"VOLUME:40", {{QStringLiteral("VOLUME:40"), QStringLiteral("VOLUME:40")}}},
        {u" RUN x", {{QString(), QStringLiteral("RUN x")}}},
        {u"RUN a b  ", {{QStringLiteral("RUN"), QStringLiteral("a b  ")}}},
        {u"WEB http://x\r\nRUN /tmp/f\rPLAY s\nX", {{QStringLiteral("WEB"), QStringLiteral("http://x")},
                                                  {QStringLiteral("RUN"), QStringLiteral("/tmp/f")},
                                                  {QStringLiteral("PLAY"), QStringLiteral("s")},
                                                  {QStringLiteral("X"), QStringLiteral("X")}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TPnListenerBase::SplitCommands(QString::fromUtf16(c.data)), c.commands) << QString::fromUtf16(c.data).toStdString();

    // A dot is added only to a prefix that is not empty and holds none: "db" becomes "db.", while
    // "a.b" stays as it is.
    EXPECT_EQ(TPnListenerBase::AdjustPrefix(QStringLiteral("db")), QStringLiteral("db."));
    EXPECT_EQ(TPnListenerBase::AdjustPrefix(QStringLiteral("a.b")), QStringLiteral("a.b"));
    EXPECT_EQ(TPnListenerBase::AdjustPrefix(QString()), QString());
}

} // namespace

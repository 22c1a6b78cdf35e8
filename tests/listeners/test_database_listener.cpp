// Runs against the MariaDB server that scripts/test.sh starts on loopback
// (PN_TEST_DB_* in the environment).
#include "server/listeners/PnListenerDatabaseObj.h"
#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/SilentTcpProxy.h"
#include "support/TempDir.h"
#include "support/ServiceRequirement.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Event {
    int type;
    QString name;
    QString value;
};

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

class DatabaseListenerTest : public ::testing::Test {
protected:
    // ctest runs each test in a process of its own, several at once: each
    // process reads a table of its own.
    static QString table() { return QStringLiteral("readings_%1").arg(QCoreApplication::applicationPid()); }

    static bool runSql(const std::vector<QString> &statements)
    {
        MYSQL *db = mysql_init(nullptr);
        const QByteArray host = env("PN_TEST_DB_HOST").toUtf8(), user = env("PN_TEST_DB_USER").toUtf8(),
                         pw = env("PN_TEST_DB_PASSWORD").toUtf8(), name = env("PN_TEST_DB_NAME").toUtf8();
        bool ok = mysql_real_connect(db, host, user, pw, name, env("PN_TEST_DB_PORT").toUInt(), nullptr, 0);
        for (const QString &sql : statements)
            if (ok && mysql_query(db, sql.toUtf8().constData()) != 0)
                ok = false;
        if (!ok)
            ADD_FAILURE() << mysql_error(db);
        mysql_close(db);
        return ok;
    }
    static void SetUpTestSuite()
    {
        if (env("PN_TEST_DB_HOST").isEmpty())
            return;
        // Two rows, one with a NULL.
        runSql({QStringLiteral("DROP TABLE IF EXISTS ") + table(),
                QStringLiteral("CREATE TABLE ") + table() + QStringLiteral(" (id INT, temp VARCHAR(10), hum INT NULL)"),
                QStringLiteral("INSERT INTO ") + table() + QStringLiteral(" VALUES (1, '21.5', 40), (2, '22.0', NULL)")});
        // A first row too large for the server to hold back, so it goes
        // out before the second is made.
        runSql({QStringLiteral("DROP TABLE IF EXISTS ") + slowTable(),
                QStringLiteral("CREATE TABLE ") + slowTable() + QStringLiteral(" (id INT PRIMARY KEY, v MEDIUMTEXT)"),
                QStringLiteral("INSERT INTO ") + slowTable() + QStringLiteral(" VALUES (1, REPEAT('x', 200000)), (2, 'y')")});
    }
    static void TearDownTestSuite()
    {
        if (!env("PN_TEST_DB_HOST").isEmpty())
            runSql({QStringLiteral("DROP TABLE IF EXISTS ") + table(), QStringLiteral("DROP TABLE IF EXISTS ") + slowTable()});
    }
    static QString slowTable() { return QStringLiteral("rows_%1").arg(QCoreApplication::applicationPid()); }

    void SetUp() override
    {
        if (env("PN_TEST_DB_HOST").isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "no MariaDB test server: run the tests through scripts/test.sh, which starts one";
        qputenv("XDG_CONFIG_HOME", cfg.path().toUtf8());
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n,
                                           const QString &v) { events.push_back({t, n, v}); };
    }
    void TearDown() override
    {
        EXPECT_TRUE(TMySqlQueryThreads::WaitForAll(10000));
        TMySqlQueryThreads::SetTimeouts({});
        PnLog().setFileName(QString());
    }

    TPnDatabaseSettings connection(const QString &query) const
    {
        TPnDatabaseSettings s;
        s.Host = env("PN_TEST_DB_HOST");
        s.Port = env("PN_TEST_DB_PORT").toInt();
        s.User = env("PN_TEST_DB_USER");
        s.Password = env("PN_TEST_DB_PASSWORD"); // holds ";" and "="
        s.Database = env("PN_TEST_DB_NAME");
        s.SqlQuery = query;
        return s;
    }

    bool runsDone() { return pntest::waitUntil([] { return TMySqlQueryThreads::LiveCount() == 0; }, 10000); }

    // How many statements the server is working on whose text holds `part`.
    static int serverRuns(const QString &part)
    {
        MYSQL *db = mysql_init(nullptr);
        const QByteArray host = env("PN_TEST_DB_HOST").toUtf8(), user = env("PN_TEST_DB_USER").toUtf8(),
                         pw = env("PN_TEST_DB_PASSWORD").toUtf8(), name = env("PN_TEST_DB_NAME").toUtf8();
        int n = -1;
        const QByteArray sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%"
            + part.toUtf8() + "%' AND INFO NOT LIKE '%PROCESSLIST%'";
        if (mysql_real_connect(db, host, user, pw, name, env("PN_TEST_DB_PORT").toUInt(), nullptr, 0)
            && mysql_query(db, sql.constData()) == 0) {
            if (MYSQL_RES *r = mysql_store_result(db)) {
                if (MYSQL_ROW row = mysql_fetch_row(r))
                    n = atoi(row[0]);
                mysql_free_result(r);
            }
        }
        mysql_close(db);
        return n;
    }
    // A slow statement this test process alone sends.
    static QString slowQuery(int seconds)
    {
        return QStringLiteral("SELECT SLEEP(%1) AS s, '%2' AS tag").arg(seconds).arg(table());
    }

    QStringList texts(int type) const
    {
        QStringList out;
        for (const Event &e : events)
            if (e.type == type)
                out.append(type == EVENT_SET_VARIABLE ? e.name + u'=' + e.value : e.value);
        return out;
    }
    QByteArray log() const { return logDir.read(QStringLiteral("log.txt")); }

    pntest::TempDir cfg, logDir, vars;
    TPnListenerMessenger messenger;
    std::vector<Event> events;
};

TEST_F(DatabaseListenerTest, RowsBecomeVariablesAndGraphPoints)
{
    struct Case {
        const char *query;
        const char *variables; // joined with "|"
        const char *commands;
        const char *names; // the variables name file after the first result
    };
    const Case cases[] = {
        {"SELECT temp, hum FROM readings ORDER BY id",
         "db.temp=21.5|db.hum=40|db.temp=22.0", // a NULL sets nothing
         "UI g1.clear.temp|UI g1.add.temp=21.5|UI g1.add.temp=22.0", "db.temp\r\ndb.hum\r\n"},
        {"SELECT temp FROM readings WHERE id = 2", "db.temp=22.0", "UI g1.clear.temp|UI g1.add.temp=22.0",
         "db.temp\r\n"},
        {"SELECT temp, hum FROM readings WHERE id > 5", "", "UI g1.clear.temp", ""}, // no row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        events.clear();
        vars.write(QStringLiteral("pn_variables.dat"), QByteArray());
        TPnListenerDatabase db(&messenger);
        TPnDatabaseSettings s = connection(QString::fromUtf8(c.query).replace(QStringLiteral("readings"), table()));
        s.GraphName = QStringLiteral("g1");
        s.GraphVariable = QStringLiteral("temp");
        db.setSettings(s);
        db.Start();
        ASSERT_TRUE(db.Running());
        ASSERT_TRUE(runsDone());
        EXPECT_EQ(texts(EVENT_SET_VARIABLE).join(u'|'), QString::fromUtf8(c.variables));
        EXPECT_EQ(texts(EVENT_SEND_COMMAND).join(u'|'), QString::fromUtf8(c.commands));
        EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")), QByteArray(c.names));
        EXPECT_EQ(db.Settings().Prefix, QStringLiteral("db.")); // adjusted at Start, saved so

        // Later runs set the values again but write no names until the next Start.
        events.clear();
        db.RunQuery();
        ASSERT_TRUE(runsDone());
        EXPECT_EQ(texts(EVENT_SET_VARIABLE).join(u'|'), QString::fromUtf8(c.variables));
        EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")), QByteArray(c.names));
    }
    EXPECT_FALSE(log().contains("MySql:")) << log().constData();
}

TEST_F(DatabaseListenerTest, FailuresAreLoggedWithoutThePassword)
{
    struct Case {
        QString password;
        QString query;
        QByteArray logged;
        QString host = env("PN_TEST_DB_HOST");
    };
    const Case cases[] = {
        {QStringLiteral("wr0ng;Secret=x"), QStringLiteral("SELECT 1"), "MySql: Access denied"},
        {env("PN_TEST_DB_PASSWORD"), QString(), "MySql: [ERROR] Data connection missing SQL"},
        {env("PN_TEST_DB_PASSWORD"), QStringLiteral("SELEKT 1"), "MySql: You have an error in your SQL syntax"},
        {env("PN_TEST_DB_PASSWORD"), QStringLiteral("SELECT 1"),
         "MySql: can't find the database server \"no-such-host.invalid\": ", QStringLiteral("no-such-host.invalid")},
    };
    for (const Case &c : cases) {
        TPnListenerDatabase db(&messenger);
        TPnDatabaseSettings s = connection(c.query);
        s.Password = c.password;
        s.Host = c.host;
        db.setSettings(s);
        db.Start();
        ASSERT_TRUE(runsDone());
        EXPECT_TRUE(log().contains(c.logged)) << log().constData();
    }
    EXPECT_TRUE(texts(EVENT_SET_VARIABLE).isEmpty());
    EXPECT_FALSE(log().contains("wr0ng")) << log().constData();
    EXPECT_FALSE(log().contains(env("PN_TEST_DB_PASSWORD").toUtf8())) << log().constData();
}

// A server that takes the connection and never greets: the client library
// gives up at the connection time-out, which the log tells in words rather
// than as the errno the library met.
TEST_F(DatabaseListenerTest, AServerThatNeverGreetsIsToldAsATimeOut)
{
    TMySqlQueryThreads::SetTimeouts({1000, 30000, 60000});
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&a), len), 0);
    ASSERT_EQ(::listen(silent, 4), 0); // connections complete in the backlog, unanswered
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&a), &len);
    TPnListenerDatabase db(&messenger);
    TPnDatabaseSettings s = connection(QStringLiteral("SELECT 1"));
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = ntohs(a.sin_port);
    db.setSettings(s);
    db.Start();
    EXPECT_TRUE(runsDone());
    ::close(silent);
    EXPECT_TRUE(log().contains("MySql: ")) << log().constData();
    EXPECT_FALSE(log().contains("system error")) << log().constData();
    EXPECT_TRUE(log().contains("timed out")) << log().constData();
}

TEST_F(DatabaseListenerTest, OneRunAtWorkAndOneWaiting)
{
    TPnListenerDatabase db(&messenger);
    db.setSettings(connection(QStringLiteral("SELECT SLEEP(0.3) AS s")));
    db.Start();
    for (int i = 0; i < 5; ++i)
        db.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(texts(EVENT_SEND_COMMAND).size(), 1); // the waiting run clears when it starts
    ASSERT_TRUE(runsDone());
    EXPECT_EQ(texts(EVENT_SEND_COMMAND).size(), 2);
    EXPECT_EQ(texts(EVENT_SET_VARIABLE), (QStringList{QStringLiteral("db.s=0"), QStringLiteral("db.s=0")}));
}

TEST_F(DatabaseListenerTest, StoppedOrFreedWhileTheQueryRunsDeliversNothingMore)
{
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "freed" : "stopped");
        events.clear();
        auto db = std::make_unique<TPnListenerDatabase>(&messenger);
        db->setSettings(connection(slowQuery(3)));
        db->Start();
        ASSERT_TRUE(pntest::waitUntil([&] { return serverRuns(table()) == 1; }, 10000)) << log().constData();
        if (freed)
            db.reset();
        else
            db->Stop();
        // Let go at once: its thread ends while the server still works.
        EXPECT_TRUE(runsDone());
        // Its row would come once the server is done: it never arrives.
        ASSERT_TRUE(pntest::waitUntil([&] { return serverRuns(table()) == 0; }, 10000));
        EXPECT_TRUE(TMySqlQueryThreads::WaitForAll(10000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(texts(EVENT_SET_VARIABLE).isEmpty()) << texts(EVENT_SET_VARIABLE).join(u'|').toStdString();
    }
    EXPECT_FALSE(log().contains("MySql:")) << log().constData(); // a run let go reports nothing
}

TEST_F(DatabaseListenerTest, AResultOfManyRowsArrivesWholeAndInOrder)
{
    TPnListenerDatabase db(&messenger);
    db.setSettings(connection(QStringLiteral(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000) SELECT n FROM r")));
    db.Start();
    ASSERT_TRUE(runsDone());
    const QStringList got = texts(EVENT_SET_VARIABLE);
    ASSERT_EQ(got.size(), 1000) << log().constData();
    for (int i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], QStringLiteral("db.n=%1").arg(i + 1));
    // In batches: one hand-over to the main thread a row would be a queued
    // call (and a wait of the query thread) for each.
    EXPECT_GE(db.BatchesReceived(), 1);
    EXPECT_LE(db.BatchesReceived(), 40);
}

// A row read goes to the main thread within the batch age, also while the
// next row is still being made: the server takes 3 s over the second.
TEST_F(DatabaseListenerTest, ARowReachesTheMainThreadWhileTheNextIsStillComing)
{
    TPnListenerDatabase db(&messenger);
    db.setSettings(connection(QStringLiteral("SELECT id, IF(id = 2, SLEEP(3), 0) AS s, LENGTH(v) AS len, v FROM ")
                              + slowTable() + QStringLiteral(" ORDER BY id")));
    db.Start();
    const auto has = [&](const QString &variable) { return texts(EVENT_SET_VARIABLE).contains(variable); };
    ASSERT_TRUE(pntest::waitUntil([&] { return has(QStringLiteral("db.len=200000")); }, 20000)) << log().constData();
    EXPECT_FALSE(has(QStringLiteral("db.id=2"))) << "the first row waited for the second";
    ASSERT_TRUE(runsDone());
    EXPECT_TRUE(has(QStringLiteral("db.id=2")));
    EXPECT_FALSE(log().contains("MySql:")) << log().constData();
}

TEST_F(DatabaseListenerTest, MissingHostOrDatabaseNeverRuns)
{
    TPnListenerDatabase db(&messenger);
    TPnDatabaseSettings s = connection(QStringLiteral("SELECT 1"));
    s.Database.clear();
    db.setSettings(s);
    db.Start();
    EXPECT_FALSE(db.Running());
    EXPECT_EQ(TMySqlQueryThreads::LiveCount(), 0);
    EXPECT_TRUE(log().contains("[ERROR] DB listener: Missing database information"));
}

TEST_F(DatabaseListenerTest, PasswordIsStoredSealed)
{
    TPnListenerDatabase a(&messenger);
    TPnDatabaseSettings s = connection(QStringLiteral("SELECT 1"));
    s.GraphName = QStringLiteral("g");
    a.setSettings(s);
    const pn::Json element = a.SaveToJSON();
    const pn::Json &saved = element[TPnListenerDatabase::kClassName];
    QStringList keys;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys.join(u','), QStringLiteral("name,description,enabled,port,host,database,user,password,dbtype,"
                                              "prefix,sqlquery,graph_name,graph_variable,refresh_timer"));
    const QString stored = pn::jsonString(saved["password"]);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pnsec1:")));
    EXPECT_FALSE(pn::writeJson(element).contains(s.Password.toUtf8()));

    TPnListenerDatabase b(&messenger);
    b.LoadFromJSON(saved);
    EXPECT_EQ(b.Settings().Password, s.Password);
    EXPECT_EQ(b.Settings().GraphName, QStringLiteral("g"));

    // A plain value of an older file is taken and sealed at the next save.
    pn::Json old = saved;
    old["password"] = "plain;old";
    b.LoadFromJSON(old);
    EXPECT_EQ(b.Settings().Password, QStringLiteral("plain;old"));
    EXPECT_TRUE(pn::jsonString(b.SaveToJSON()[TPnListenerDatabase::kClassName]["password"]).startsWith(QStringLiteral("pnsec1:")));

    // One that doesn't open is kept as it was, and logged without its text.
    pn::Json damaged = saved;
    damaged["password"] = "pnsec1:AAAAdamagedAAAA";
    b.LoadFromJSON(damaged);
    EXPECT_TRUE(b.Settings().Password.isEmpty());
    EXPECT_EQ(b.SaveToJSON()[TPnListenerDatabase::kClassName]["password"], "pnsec1:AAAAdamagedAAAA");
    EXPECT_TRUE(log().contains("DB listener: the stored password can't be opened"));
    EXPECT_FALSE(log().contains("AAAAdamaged"));
}

// Starts the listener on the server behind the proxy, which goes silent
// once the query has gone out: a network drop or a hung server in the
// middle of a query.
void startBehindSilencingProxy(TPnListenerDatabase &db, pntest::SilentTcpProxy &proxy, const QString &query,
                               const TPnDatabaseSettings &base)
{
    // A client packet with sequence number 0 and the COM_QUERY command.
    proxy.silenceWhen([](const QByteArray &chunk) { return chunk.size() > 4 && chunk[3] == 0 && chunk[4] == 0x03; });
    TPnDatabaseSettings s = base;
    s.SqlQuery = query;
    s.Port = proxy.port();
    db.setSettings(s);
    db.Start();
    ASSERT_TRUE(pntest::waitUntil([&] { return proxy.silenced() == 1; }));
}

TEST_F(DatabaseListenerTest, AServerGoneSilentMidQueryIsLetGoAndTheNextRunPublishes)
{
    TMySqlTimeouts timeouts;
    timeouts.ioMs = 1000;
    TMySqlQueryThreads::SetTimeouts(timeouts);
    pntest::SilentTcpProxy proxy(quint16(env("PN_TEST_DB_PORT").toUInt()));
    TPnListenerDatabase db(&messenger);
    ASSERT_NO_FATAL_FAILURE(startBehindSilencingProxy(db, proxy, QStringLiteral("SELECT 7 AS v"), connection(QString())));
    // A device shows a UI meanwhile: its run waits behind the silent one,
    // and goes once that one is let go.
    db.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    ASSERT_TRUE(pntest::waitUntil([&] { return texts(EVENT_SET_VARIABLE).contains(QStringLiteral("db.v=7")); }, 20000))
        << log().constData();
    EXPECT_TRUE(log().contains("MySql: no answer from the database server within 1000 ms")) << log().constData();
    EXPECT_TRUE(pntest::waitUntil([&] { return proxy.silencedClosedByClient() == 1; })); // its connection closed
    EXPECT_EQ(texts(EVENT_SET_VARIABLE), QStringList{QStringLiteral("db.v=7")});
}

TEST_F(DatabaseListenerTest, StopAndStartLetASilentRunGoAndStartClean)
{
    // Nothing would end the silent run for a long time.
    TMySqlQueryThreads::SetTimeouts({60000, 600000, 600000});
    pntest::SilentTcpProxy proxy(quint16(env("PN_TEST_DB_PORT").toUInt()));
    TPnListenerDatabase db(&messenger);
    ASSERT_NO_FATAL_FAILURE(startBehindSilencingProxy(db, proxy, QStringLiteral("SELECT 8 AS v"), connection(QString())));
    db.Stop();
    db.Start();
    ASSERT_TRUE(pntest::waitUntil([&] { return texts(EVENT_SET_VARIABLE).contains(QStringLiteral("db.v=8")); }, 20000))
        << log().constData();
    EXPECT_TRUE(pntest::waitUntil([&] { return proxy.silencedClosedByClient() == 1; }));
    EXPECT_TRUE(runsDone());
    EXPECT_FALSE(log().contains("MySql:")) << log().constData(); // a run let go reports nothing
}

} // namespace

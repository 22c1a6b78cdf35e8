#include "server/listeners/PnListenerDatabaseObj.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <condition_variable>
#include <thread>

#include <mysql.h>

namespace {

std::atomic<int> g_liveThreads{0};
constexpr unsigned kConnectTimeoutSeconds = 5;

// Waits for the main thread to take one hand-over, or for the listener to go.
struct HandOver {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

// Runs `work` on the main thread and waits until it has run. False when the
// listener is gone, before or while waiting: then the hand-over is dropped.
bool handToMainThread(const std::shared_ptr<TMySqlListenerLink> &link,
                      std::function<void(TPnListenerDatabase &)> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || link->gone.load())
        return false;
    auto handOver = std::make_shared<HandOver>();
    QMetaObject::invokeMethod(app, [link, handOver, work = std::move(work)] {
        try {
            if (link->listener)
                work(*link->listener);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("MySql: ") + QString::fromUtf8(e.what()));
        }
        {
            std::lock_guard lock(handOver->mutex);
            handOver->done = true;
        }
        handOver->cv.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(handOver->mutex);
    // The listener's end doesn't reach this wait; looking at it now and
    // then keeps a thread whose listener is gone from waiting long.
    while (!handOver->done) {
        if (link->gone.load())
            return false;
        handOver->cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return !link->gone.load();
}

void report(const std::shared_ptr<TMySqlListenerLink> &link, const QString &text)
{
    if (!link->gone.load())
        PnLog().Info(QStringLiteral("MySql: ") + text);
}

QString errorText(MYSQL *db)
{
    return QString::fromUtf8(mysql_error(db));
}

void runQuery(const std::shared_ptr<TMySqlListenerLink> &link, const TMySqlThread::Connection &c)
{
    MYSQL *db = mysql_init(nullptr);
    if (!db) {
        report(link, QStringLiteral("out of memory"));
        return;
    }
    // Every setting goes to the client library as an argument of its own.
    unsigned timeout = kConnectTimeoutSeconds;
    mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = c.host.toUtf8(), user = c.user.toUtf8(), password = c.password.toUtf8(),
                     database = c.database.toUtf8(), query = c.query.toUtf8();
    const unsigned port = c.port > 0 && c.port <= 65535 ? unsigned(c.port) : 0;
    if (!mysql_real_connect(db, host.constData(), user.constData(), password.constData(), database.constData(),
                            port, nullptr, 0)) {
        report(link, errorText(db));
        mysql_close(db);
        return;
    }
    if (c.query.isEmpty()) {
        report(link, QStringLiteral("[ERROR] Data connection missing SQL"));
        mysql_close(db);
        return;
    }
    if (mysql_real_query(db, query.constData(), (unsigned long)query.size()) != 0) {
        report(link, errorText(db));
        mysql_close(db);
        return;
    }
    MYSQL_RES *result = mysql_use_result(db);
    if (!result) {
        if (mysql_field_count(db) != 0)
            report(link, errorText(db));
        mysql_close(db);
        return;
    }
    const unsigned columns = mysql_num_fields(result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    QStringList names;
    for (unsigned i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));

    // The row list carries over from row to row: each column sets or
    // removes its name, so it holds the current row's non-empty columns.
    // An empty result still hands over one (empty) row.
    pn::NameValueList row;
    MYSQL_ROW values = mysql_fetch_row(result);
    bool first = true;
    while (values || first) {
        first = false;
        if (values) {
            const unsigned long *lengths = mysql_fetch_lengths(result);
            for (unsigned i = 0; i < columns; ++i) {
                const QString v = values[i] ? QString::fromUtf8(values[i], qsizetype(lengths[i])) : QString();
                row.setValue(names[int(i)], v);
            }
        }
        const MYSQL_ROW next = values ? mysql_fetch_row(result) : nullptr;
        if (!handToMainThread(link, [row](TPnListenerDatabase &l) { l.RowReceived(row); }))
            break;
        values = next;
    }
    if (mysql_errno(db) != 0)
        report(link, errorText(db));
    mysql_free_result(result);
    mysql_close(db);
}

} // namespace

void TMySqlThread::Launch(std::shared_ptr<TMySqlListenerLink> link, Connection connection)
{
    static std::once_flag libraryInit;
    std::call_once(libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
    ++g_liveThreads;
    std::thread([link = std::move(link), c = std::move(connection)] {
        try {
            mysql_thread_init();
            runQuery(link, c);
            mysql_thread_end();
            handToMainThread(link, [](TPnListenerDatabase &l) { l.RunFinished(); });
        } catch (...) {
            // A thread entry lets nothing escape.
        }
        --g_liveThreads;
    }).detach();
}

int TMySqlThread::LiveCount()
{
    return g_liveThreads.load();
}

bool TMySqlThread::WaitForAll(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (g_liveThreads.load() > 0) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

TPnListenerDatabase::TPnListenerDatabase(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_timer(std::make_unique<QTimer>()), m_link(std::make_shared<TMySqlListenerLink>())
{
    setName(QStringLiteral("Database Listener"));
    setDescription(QStringLiteral("Database"));
    m_link->listener = this;
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { RunQuery(); });
}

TPnListenerDatabase::~TPnListenerDatabase()
{
    m_link->gone.store(true);
    m_link->listener = nullptr;
}

TPnDatabaseSettings TPnListenerDatabase::Settings() const
{
    std::lock_guard lock(SettingsLock());
    TPnDatabaseSettings s = m_settings;
    s.Password = m_password.Plain();
    return s;
}

void TPnListenerDatabase::setSettings(const TPnDatabaseSettings &settings)
{
    std::lock_guard lock(SettingsLock());
    m_settings = settings;
    m_settings.Password.clear();
    m_password.setPlain(settings.Password);
}

pn::Json TPnListenerDatabase::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    QString sealError;
    {
        std::lock_guard lock(SettingsLock());
        const TPnDatabaseSettings &s = m_settings;
        settings["port"] = s.Port;
        settings["host"] = pn::toJson(s.Host);
        settings["database"] = pn::toJson(s.Database);
        settings["user"] = pn::toJson(s.User);
        settings["password"] = pn::toJson(m_password.Stored(&sealError));
        settings["dbtype"] = pn::toJson(s.DbType);
        settings["prefix"] = pn::toJson(s.Prefix);
        settings["sqlquery"] = pn::toJson(s.SqlQuery);
        settings["graph_name"] = pn::toJson(s.GraphName);
        settings["graph_variable"] = pn::toJson(s.GraphVariable);
        settings["refresh_timer"] = s.RefreshTimer;
    }
    if (!sealError.isEmpty())
        TListenerSaveProblems::Report(QStringLiteral("DB listener \"") + Name()
                                      + QStringLiteral("\": the password can't be sealed, the one read from the file is kept: ")
                                      + sealError);
    return Element(std::move(settings));
}

void TPnListenerDatabase::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    QString openError;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const std::string &key = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(key, v))
            continue;
        std::lock_guard lock(SettingsLock());
        TPnDatabaseSettings &s = m_settings;
        if (key == "port")
            s.Port = int(pn::jsonInteger(v));
        else if (key == "host")
            s.Host = pn::jsonString(v);
        else if (key == "database")
            s.Database = pn::jsonString(v);
        else if (key == "user")
            s.User = pn::jsonString(v);
        else if (key == "password")
            openError = m_password.Load(pn::jsonString(v));
        else if (key == "dbtype")
            s.DbType = pn::jsonString(v);
        else if (key == "prefix")
            s.Prefix = pn::jsonString(v);
        else if (key == "sqlquery")
            s.SqlQuery = pn::jsonString(v);
        else if (key == "graph_name")
            s.GraphName = pn::jsonString(v);
        else if (key == "graph_variable")
            s.GraphVariable = pn::jsonString(v);
        else if (key == "refresh_timer")
            s.RefreshTimer = int(pn::jsonInteger(v));
    }
    if (!openError.isEmpty())
        PnLog().Info(QStringLiteral("DB listener: the stored password can't be opened: ") + openError);
}

void TPnListenerDatabase::Start()
{
    PnLog().Info(QStringLiteral("Starting DB listener: ") + Name());
    bool complete = false;
    int refresh = 0;
    {
        std::lock_guard lock(SettingsLock());
        m_settings.Prefix = AdjustPrefix(m_settings.Prefix);
        complete = !m_settings.Host.isEmpty() && !m_settings.Database.isEmpty();
        refresh = m_settings.RefreshTimer;
    }
    if (!complete) {
        PnLog().Info(QStringLiteral("[ERROR] DB listener: Missing database information"));
        return;
    }
    m_firstResult = true;
    pn::listeners::restartTimer(*m_timer, pn::listeners::periodMs(refresh, 60000));
    RunQuery();
    setRunning(true);
}

void TPnListenerDatabase::Stop()
{
    PnLog().Info(QStringLiteral("Stopping DB listener: ") + Name());
    m_timer->stop();
    {
        std::lock_guard lock(SettingsLock());
        m_runWaiting = false;
    }
    setRunning(false);
}

void TPnListenerDatabase::UiReady(const QString &, const QString &, int, int, int)
{
    RunQuery();
}

void TPnListenerDatabase::RunQuery()
{
    {
        std::lock_guard lock(SettingsLock());
        if (m_runActive) {
            m_runWaiting = true;
            return;
        }
        m_runActive = true;
    }
    launch();
}

void TPnListenerDatabase::RunFinished()
{
    {
        std::lock_guard lock(SettingsLock());
        if (!m_runWaiting) {
            m_runActive = false;
            return;
        }
        m_runWaiting = false;
    }
    launch();
}

void TPnListenerDatabase::launch()
{
    TMySqlThread::Connection c;
    QString clear;
    {
        std::lock_guard lock(SettingsLock());
        const TPnDatabaseSettings &s = m_settings;
        c = {s.Host, s.User, m_password.Plain(), s.Database, s.SqlQuery, s.Port};
        clear = QStringLiteral("UI ") + s.GraphName + QStringLiteral(".clear.") + s.GraphVariable;
    }
    if (Messenger())
        Messenger()->SendCommand(QString(), Name(), clear);
    TMySqlThread::Launch(m_link, std::move(c));
}

void TPnListenerDatabase::RowReceived(const pn::NameValueList &row)
{
    QString prefix, graph, graphVariable;
    {
        std::lock_guard lock(SettingsLock());
        prefix = m_settings.Prefix;
        graph = m_settings.GraphName;
        graphVariable = m_settings.GraphVariable;
    }
    const QString name = Name();
    QStringList names;
    for (int i = 0; i < row.count(); ++i) {
        const QString n = row.nameAt(i), v = row.valueAt(i);
        if (!graph.isEmpty() && !graphVariable.isEmpty() && n == graphVariable && Messenger())
            Messenger()->SendCommand(QString(), name,
                                     QStringLiteral("UI ") + graph + QStringLiteral(".add.") + n + u'=' + v);
        SetVariable(prefix + n, v);
        names.append(prefix + n);
    }
    if (m_firstResult) {
        m_firstResult = false;
        WriteVariableNames(names);
    }
}

void registerDatabaseListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerDatabase::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerDatabase>(m); });
}

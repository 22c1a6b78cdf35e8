#include "server/listeners/PnListenerDatabaseObj.h"
#include "common/ThreadHandOff.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <list>
#include <thread>

#include <arpa/inet.h>
#include <mysql.h>
#include <netdb.h>
#include <poll.h>
#include <resolv.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_timeoutsLock;
TMySqlTimeouts g_timeouts;
// Runs whose thread works or whose end the main thread has yet to take.
std::atomic<int> g_liveRuns{0};

// Rows a batch holds at most, and how long its first row waits for others.
constexpr std::size_t kRowsPerBatch = 256;
constexpr auto kBatchAge = std::chrono::milliseconds(100);
// Batches handed over and not yet taken by the main thread.
constexpr int kBatchesWaiting = 2;

// The query threads. A thread marks its entry done as the last thing it
// does; joining it is then short.
struct QueryThreads {
    struct Entry {
        std::thread thread;
        bool done = false;
    };
    std::mutex lock;
    std::condition_variable ended;
    std::list<Entry> entries; // under lock; a list, so entries stay put

    // Takes the entries of ended threads out, to be joined with no lock held.
    std::list<Entry> takeEnded()
    {
        std::list<Entry> out;
        for (auto it = entries.begin(); it != entries.end();) {
            auto next = std::next(it);
            if (it->done)
                out.splice(out.end(), entries, it);
            it = next;
        }
        return out;
    }
    static void join(std::list<Entry> &ended)
    {
        for (Entry &e : ended)
            e.thread.join();
    }

    ~QueryThreads()
    {
        // Shutdown has waited for them; one still here ends soon by itself
        // (see the host lookup) and is still not left behind.
        std::list<Entry> all;
        {
            std::lock_guard guard(lock);
            all.swap(entries);
        }
        join(all);
    }
};

QueryThreads &queryThreads()
{
    static QueryThreads threads;
    return threads;
}

void report(const std::shared_ptr<TMySqlRun> &run, const QString &text)
{
    if (!run->Abandoned())
        PnLog().Info(QStringLiteral("MySql: ") + text);
}

// The client library's message, with the system error it ends in told in
// words: in non-blocking mode its own time-outs come out as EAGAIN.
QString errorText(MYSQL *db)
{
    QString text = QString::fromUtf8(mysql_error(db));
    static const QRegularExpression systemError(QStringLiteral("system error: (\\d+)"));
    const QRegularExpressionMatch m = systemError.match(text);
    if (m.hasMatch()) {
        const int err = m.captured(1).toInt();
        const QString words = err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT
            ? QStringLiteral("timed out: the database server did not answer in time")
            : QString::fromLocal8Bit(std::strerror(err));
        text.replace(m.capturedStart(), m.capturedLength(), words);
    }
    return text;
}

// The address of the host, looked up on this thread with short resolver
// limits. A lookup can't be cut short, so it must end soon by itself: the
// system's limits may keep it for half a minute, past the shutdown that
// waits for this thread. "localhost" stays a name: it means the server's
// local socket. Empty with *error set when the host can't be found.
QByteArray lookUp(const QByteArray &host, QString *error)
{
    if (host.isEmpty() || host == "localhost")
        return host;
    in6_addr numeric;
    if (::inet_pton(AF_INET, host.constData(), &numeric) == 1 || ::inet_pton(AF_INET6, host.constData(), &numeric) == 1)
        return host;
    // This thread's resolver state: one try of a second per name server.
    if (res_init() == 0) {
        _res.retrans = 1;
        _res.retry = 1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        *error = QStringLiteral("can't find the database server \"%1\": %2")
                     .arg(QString::fromUtf8(host), QString::fromLocal8Bit(::gai_strerror(rc)));
        return QByteArray();
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void *address = found->ai_family == AF_INET6
        ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(found->ai_addr)->sin6_addr)
        : static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr);
    ::inet_ntop(found->ai_family, address, text, sizeof text);
    ::freeaddrinfo(found);
    return QByteArray(text);
}

// One connection driven through the client library's non-blocking calls:
// every wait for the server is this class's, so it can be bounded and cut
// short when the run is abandoned.
class Session {
public:
    Session(MYSQL *db, const std::shared_ptr<TMySqlRun> &run, const TMySqlTimeouts &timeouts)
        : m_db(db), m_run(run), m_timeouts(timeouts),
          m_runDeadline(Clock::now() + std::chrono::milliseconds(timeouts.runMs))
    {
    }

    // Runs one call to its end: `start` begins it, `resume` goes on after
    // each wait. False when the run must end first (a limit was passed, or
    // the run was abandoned); failure() then tells why.
    template <typename Start, typename Resume>
    bool drive(Start start, Resume resume)
    {
        int status = start();
        while (status != 0) {
            status = wait(status);
            if (status < 0)
                return false;
            status = resume(status);
        }
        return true;
    }
    QString failure() const { return m_failure; }
    Clock::time_point runDeadline() const { return m_runDeadline; }
    // While a call waits for the server, `due` comes and `flush` runs once
    // (the rows read so far go to the main thread, whether or not more
    // follow); false from it ends the run. Until clearDue.
    void setDue(Clock::time_point due, std::function<bool()> flush)
    {
        m_due = due;
        m_flush = std::move(flush);
    }
    void clearDue()
    {
        m_due = Clock::time_point::max();
        m_flush = nullptr;
    }
    void runTooLong() { m_failure = QStringLiteral("the run took longer than %1 ms and is abandoned").arg(m_timeouts.runMs); }

private:
    // The library's wish (MYSQL_WAIT_*) met, as the status to go on with;
    // -1 when the run must end.
    int wait(int status)
    {
        const int fd = mysql_get_socket(m_db);
        short events = 0;
        if (status & MYSQL_WAIT_READ)
            events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE)
            events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT)
            events |= POLLPRI;
        const Clock::time_point now = Clock::now();
        const Clock::time_point ioDeadline = now + std::chrono::milliseconds(m_timeouts.ioMs);
        const Clock::time_point libraryDeadline = (status & MYSQL_WAIT_TIMEOUT)
            ? now + std::chrono::milliseconds(mysql_get_timeout_value_ms(m_db))
            : Clock::time_point::max();
        const Clock::time_point waitDeadline = std::min({ioDeadline, m_runDeadline, libraryDeadline});
        for (;;) {
            if (m_run->Abandoned())
                return -1;
            const Clock::time_point deadline = std::min(waitDeadline, m_due);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fds[2] = {{fd, events, 0}, {m_run->WakeFd(), POLLIN, 0}};
            const int n = ::poll(fds, 2, int(std::max<qint64>(0, left.count())));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                m_failure = QString::fromLocal8Bit(std::strerror(errno));
                return -1;
            }
            if (m_run->Abandoned())
                return -1;
            if (n == 0) {
                if (deadline == m_due && deadline < waitDeadline) {
                    m_due = Clock::time_point::max();
                    if (m_flush && !m_flush())
                        return -1;
                    continue;
                }
                if (deadline == libraryDeadline)
                    return MYSQL_WAIT_TIMEOUT;
                if (deadline == m_runDeadline)
                    runTooLong();
                else
                    m_failure = QStringLiteral("no answer from the database server within %1 ms; the run is abandoned")
                                    .arg(m_timeouts.ioMs);
                return -1;
            }
            int met = 0;
            // An error or hang-up is for the library to read and report.
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
                met |= status & MYSQL_WAIT_READ;
            if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))
                met |= status & MYSQL_WAIT_WRITE;
            if (fds[0].revents & POLLPRI)
                met |= status & MYSQL_WAIT_EXCEPT;
            if (met != 0)
                return met;
        }
    }

    MYSQL *m_db;
    std::shared_ptr<TMySqlRun> m_run;
    TMySqlTimeouts m_timeouts;
    Clock::time_point m_runDeadline;
    Clock::time_point m_due = Clock::time_point::max();
    std::function<bool()> m_flush;
    QString m_failure;
};

// Closes the connection. A run that ends early first cuts the socket, so
// the goodbye the library sends can't wait on a silent server.
void closeConnection(MYSQL *db, MYSQL_RES *result, bool early)
{
    if (early) {
        const int fd = mysql_get_socket(db);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (result)
        mysql_free_result(result);
    mysql_close(db);
}

unsigned wholeSeconds(int ms)
{
    return unsigned(std::max(1, (ms + 999) / 1000));
}

void runQuery(const std::shared_ptr<TMySqlRun> &run, const TMySqlQueryThreads::Connection &c)
{
    const TMySqlTimeouts timeouts = TMySqlQueryThreads::Timeouts();
    MYSQL *db = mysql_init(nullptr);
    if (!db) {
        report(run, QStringLiteral("out of memory"));
        return;
    }
    // Every setting goes to the client library as an argument of its own.
    mysql_options(db, MYSQL_OPT_NONBLOCK, nullptr);
    // The library's own read and write limits stand behind this thread's
    // (which end the run first, with a clearer message): they bound the
    // goodbye at the end, which goes through its blocking calls.
    unsigned connectTimeout = wholeSeconds(timeouts.connectMs), ioTimeout = wholeSeconds(timeouts.ioMs) + 1;
    mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(db, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(db, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    QString lookUpError;
    const QByteArray host = lookUp(c.host.toUtf8(), &lookUpError);
    if (!lookUpError.isEmpty()) {
        report(run, lookUpError);
        mysql_close(db);
        return;
    }
    const QByteArray user = c.user.toUtf8(), password = c.password.toUtf8(), database = c.database.toUtf8(),
                     query = c.query.toUtf8();
    const unsigned port = c.port > 0 && c.port <= 65535 ? unsigned(c.port) : 0;

    Session session(db, run, timeouts);
    auto endEarly = [&](MYSQL_RES *result) {
        report(run, session.failure().isEmpty() ? errorText(db) : session.failure());
        closeConnection(db, result, true);
    };

    MYSQL *connected = nullptr;
    if (!session.drive(
            [&] {
                return mysql_real_connect_start(&connected, db, host.constData(), user.constData(),
                                                password.constData(), database.constData(), port, nullptr, 0);
            },
            [&](int status) { return mysql_real_connect_cont(&connected, db, status); })) {
        endEarly(nullptr);
        return;
    }
    if (!connected) {
        report(run, errorText(db));
        mysql_close(db);
        return;
    }
    if (c.query.isEmpty()) {
        report(run, QStringLiteral("[ERROR] Data connection missing SQL"));
        mysql_close(db);
        return;
    }
    int queryError = 0;
    if (!session.drive(
            [&] { return mysql_real_query_start(&queryError, db, query.constData(), (unsigned long)query.size()); },
            [&](int status) { return mysql_real_query_cont(&queryError, db, status); })) {
        endEarly(nullptr);
        return;
    }
    if (queryError != 0) {
        report(run, errorText(db));
        mysql_close(db);
        return;
    }
    MYSQL_RES *result = mysql_use_result(db);
    if (!result) {
        if (mysql_field_count(db) != 0)
            report(run, errorText(db));
        mysql_close(db);
        return;
    }
    const unsigned columns = mysql_num_fields(result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    QStringList names;
    for (unsigned i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));

    auto fetch = [&](MYSQL_ROW *row) {
        return session.drive([&] { return mysql_fetch_row_start(row, result); },
                             [&](int status) { return mysql_fetch_row_cont(row, result, status); });
    };

    // The row list carries over from row to row: each column sets or
    // removes its name, so it holds the current row's non-empty columns.
    // An empty result still hands over one (empty) row.
    pn::NameValueList row;
    std::vector<pn::NameValueList> batch;
    Clock::time_point batchStart;
    // Hands the batch over once there is room for it; false when the run
    // must end first.
    auto handOver = [&] {
        if (!run->WaitForRoom(kBatchesWaiting, session.runDeadline())) {
            if (!run->Abandoned())
                session.runTooLong();
            return false;
        }
        run->Post([rows = std::move(batch)](TPnListenerDatabase &l) { l.RowsReceived(rows); }, true);
        batch.clear();
        return true;
    };
    MYSQL_ROW values = nullptr;
    if (!fetch(&values)) {
        endEarly(result);
        return;
    }
    for (;;) {
        if (values) {
            const unsigned long *lengths = mysql_fetch_lengths(result);
            for (unsigned i = 0; i < columns; ++i) {
                const QString v = values[i] ? QString::fromUtf8(values[i], qsizetype(lengths[i])) : QString();
                row.setValue(names[int(i)], v);
            }
        }
        if (batch.empty())
            batchStart = Clock::now();
        batch.push_back(row);
        if ((batch.size() >= kRowsPerBatch || Clock::now() - batchStart >= kBatchAge) && !handOver()) {
            endEarly(result);
            return;
        }
        if (!values)
            break; // an empty result: its one (empty) row
        // The rows read wait for the next one no longer than the batch age.
        if (!batch.empty())
            session.setDue(batchStart + kBatchAge, handOver);
        values = nullptr;
        const bool fetched = fetch(&values);
        session.clearDue();
        if (!fetched) {
            endEarly(result);
            return;
        }
        if (!values)
            break;
    }
    if (!batch.empty() && !handOver()) {
        endEarly(result);
        return;
    }
    if (mysql_errno(db) != 0)
        report(run, errorText(db));
    closeConnection(db, result, false);
}

} // namespace

TMySqlRun::TMySqlRun(TPnListenerDatabase *listener, QObject *receiver)
    : m_listener(listener), m_receiver(receiver), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TMySqlRun::~TMySqlRun()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TMySqlRun::Abandon()
{
    {
        std::lock_guard lock(m_lock);
        if (m_abandoned.exchange(true))
            return;
        m_receiver = nullptr;
    }
    m_room.notify_all();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool TMySqlRun::Post(std::function<void(TPnListenerDatabase &)> work, bool counts)
{
    std::lock_guard lock(m_lock);
    // Under the lock: the receiver can't go while the call is queued, and a
    // call queued for it goes with it.
    if (!m_receiver)
        return false;
    if (counts)
        ++m_waitingBatches;
    pn::queueCall(m_receiver, [run = shared_from_this(), work = std::move(work), counts] {
        try {
            // Runs only while the receiver, and so the listener, lives.
            if (!run->Abandoned())
                work(*run->m_listener);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("MySql: ") + QString::fromUtf8(e.what()));
        }
        if (counts)
            run->taken();
    });
    return true;
}

void TMySqlRun::taken()
{
    {
        std::lock_guard lock(m_lock);
        --m_waitingBatches;
    }
    m_room.notify_all();
}

bool TMySqlRun::WaitForRoom(int batches, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_lock);
    return m_room.wait_until(lock, deadline, [&] { return m_abandoned.load() || m_waitingBatches < batches; })
        && !m_abandoned.load();
}

void TMySqlQueryThreads::Launch(std::shared_ptr<TMySqlRun> run, Connection connection)
{
    static std::once_flag libraryInit;
    std::call_once(libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
    QueryThreads &threads = queryThreads();
    std::list<QueryThreads::Entry> ended;
    {
        std::lock_guard lock(threads.lock);
        ended = threads.takeEnded();
        QueryThreads::Entry &entry = threads.entries.emplace_back();
        ++g_liveRuns;
        entry.thread = std::thread([run = std::move(run), c = std::move(connection), &threads, &entry] {
            try {
                // The run is over once its end is taken, or dropped with
                // the listener's receiver, or never handed over.
                const std::shared_ptr<void> live(nullptr, [](void *) { --g_liveRuns; });
                // A write to a connection cut short must not end the program.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                mysql_thread_init();
                runQuery(run, c);
                mysql_thread_end();
                run->Post([run, live](TPnListenerDatabase &l) { l.RunFinished(run); }, false);
            } catch (...) {
                // A thread entry lets nothing escape.
            }
            {
                std::lock_guard lock(threads.lock);
                entry.done = true;
            }
            threads.ended.notify_all();
        });
    }
    QueryThreads::join(ended);
}

int TMySqlQueryThreads::LiveCount()
{
    return g_liveRuns.load();
}

bool TMySqlQueryThreads::WaitForAll(int timeoutMs)
{
    QueryThreads &threads = queryThreads();
    std::list<QueryThreads::Entry> ended;
    bool all = false;
    {
        std::unique_lock lock(threads.lock);
        all = threads.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::all_of(threads.entries.begin(), threads.entries.end(), [](const auto &e) { return e.done; });
        });
        ended = threads.takeEnded();
    }
    QueryThreads::join(ended);
    return all;
}

TMySqlTimeouts TMySqlQueryThreads::Timeouts()
{
    std::lock_guard lock(g_timeoutsLock);
    return g_timeouts;
}

void TMySqlQueryThreads::SetTimeouts(const TMySqlTimeouts &timeouts)
{
    std::lock_guard lock(g_timeoutsLock);
    g_timeouts = timeouts;
}

TPnListenerDatabase::TPnListenerDatabase(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_timer(std::make_unique<QTimer>()), m_receiver(std::make_unique<QObject>())
{
    setName(QStringLiteral("Database Listener"));
    setDescription(QStringLiteral("Database"));
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { RunQuery(); });
}

TPnListenerDatabase::~TPnListenerDatabase()
{
    abandonRun();
    m_receiver.reset(); // calls still queued for it go with it
}

void TPnListenerDatabase::abandonRun()
{
    std::shared_ptr<TMySqlRun> run;
    {
        std::lock_guard lock(SettingsLock());
        run.swap(m_run);
        m_runWaiting = false;
    }
    if (run)
        run->Abandon();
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
    // A run still at work from before (a server gone silent) is let go:
    // the listener starts clean.
    abandonRun();
    m_firstResult = true;
    pn::listeners::restartTimer(*m_timer, pn::listeners::periodMs(refresh, 60000));
    RunQuery();
    setRunning(true);
}

void TPnListenerDatabase::Stop()
{
    PnLog().Info(QStringLiteral("Stopping DB listener: ") + Name());
    m_timer->stop();
    // Rows of a run still at work would arrive after the stop.
    abandonRun();
    setRunning(false);
}

void TPnListenerDatabase::UiReady(const QString &, const QString &, int, int, int)
{
    RunQuery();
}

void TPnListenerDatabase::RunQuery()
{
    auto run = std::make_shared<TMySqlRun>(this, m_receiver.get());
    {
        std::lock_guard lock(SettingsLock());
        if (m_run) {
            m_runWaiting = true;
            return;
        }
        m_run = run;
    }
    launch(run);
}

void TPnListenerDatabase::RunFinished(const std::shared_ptr<TMySqlRun> &run)
{
    auto next = std::make_shared<TMySqlRun>(this, m_receiver.get());
    {
        std::lock_guard lock(SettingsLock());
        if (run != m_run)
            return; // a run let go earlier
        if (!m_runWaiting) {
            m_run.reset();
            return;
        }
        m_runWaiting = false;
        m_run = next;
    }
    launch(next);
}

void TPnListenerDatabase::launch(std::shared_ptr<TMySqlRun> run)
{
    TMySqlQueryThreads::Connection c;
    QString clear;
    {
        std::lock_guard lock(SettingsLock());
        const TPnDatabaseSettings &s = m_settings;
        c = {s.Host, s.User, m_password.Plain(), s.Database, s.SqlQuery, s.Port};
        clear = QStringLiteral("UI ") + s.GraphName + QStringLiteral(".clear.") + s.GraphVariable;
    }
    if (Messenger())
        Messenger()->SendCommand(QString(), Name(), clear);
    TMySqlQueryThreads::Launch(std::move(run), std::move(c));
}

void TPnListenerDatabase::RowsReceived(const std::vector<pn::NameValueList> &rows)
{
    ++m_batchesReceived;
    for (const pn::NameValueList &row : rows)
        RowReceived(row);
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

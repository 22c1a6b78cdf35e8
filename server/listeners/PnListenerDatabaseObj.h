#pragma once
// The database listener: runs one SQL query against a MariaDB or MySQL
// server at start, every few minutes and whenever a panel shows a UI, and
// turns each result row into "<prefix><column>" variables; one column can
// also feed a line graph on the panels through "UI <graph>.add.<column>="
// command texts.
//
// Each run of the query has a thread of its own (launched and joined by
// TMySqlQueryThreads) with its own connection; the main thread never waits
// for it. Rows reach the main thread in batches, through an object the
// listener owns, so nothing of a run reaches a listener that is gone; a
// batch goes once it is full or its first row is 100 ms old, also while
// the next row is still being waited for; a run waits while the main
// thread has two batches still to take. A listener has at most one run at work
// and one waiting: a run asked for while one works starts when that one
// ends.
//
// A run is bounded: the host lookup, the connection, each wait for the
// server and the whole run have time limits (TMySqlTimeouts). A run past a
// limit closes its connection and ends with a log line, and the waiting
// run, if any, goes next. Start and Stop abandon a run still at work;
// freeing the listener does too. An abandoned run wakes from any wait,
// closes its connection at once and delivers nothing more.
//
// Query threads are owned: shutdown waits for them (WaitForAll) and none
// is left behind. The one wait an abandoned run can't cut short is a host
// lookup; it is made with short resolver limits so it ends soon by itself.
#include "server/listeners/ListenerSecret.h"
#include "server/listeners/PnListenerBaseObj.h"
#include "common/NameValueList.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TPnDatabaseSettings {
    int Port = 0;
    QString Host;
    QString Database;
    QString User;
    QString Password;
    QString DbType = QStringLiteral("MySql");
    QString Prefix = QStringLiteral("db");
    QString SqlQuery;
    QString GraphName;
    QString GraphVariable;
    int RefreshTimer = 10; // minutes
};

class QObject;
class TPnListenerDatabase;

// One run of the query, shared by its thread and its listener, so the
// thread can outlive the listener.
class TMySqlRun : public std::enable_shared_from_this<TMySqlRun> {
public:
    // receiver: lives on the main thread and belongs to the listener; what
    // the run hands over runs in its context.
    TMySqlRun(TPnListenerDatabase *listener, QObject *receiver);
    ~TMySqlRun();
    TMySqlRun(const TMySqlRun &) = delete;
    TMySqlRun &operator=(const TMySqlRun &) = delete;

    // Any thread: the run is let go. Every wait of its thread ends, the
    // thread closes the connection at once, delivers nothing more and
    // reports nothing. Called before the receiver goes.
    void Abandon();
    bool Abandoned() const { return m_abandoned.load(); }
    // Readable once the run is abandoned: the thread's waits watch it.
    int WakeFd() const { return m_wakeFd; }

    // Run's thread: queues work for the listener on the main thread; false
    // when the run is abandoned. `counts` marks a batch of rows, which the
    // main thread has to take before WaitForRoom lets more go.
    bool Post(std::function<void(TPnListenerDatabase &)> work, bool counts);
    // Run's thread: waits until fewer than `batches` counted posts wait for
    // the main thread. False when the run is abandoned or the deadline passes.
    bool WaitForRoom(int batches, std::chrono::steady_clock::time_point deadline);

private:
    void taken();

    TPnListenerDatabase *const m_listener;
    std::mutex m_lock;
    std::condition_variable m_room;
    QObject *m_receiver;      // under m_lock; cleared by Abandon
    int m_waitingBatches = 0; // under m_lock
    std::atomic<bool> m_abandoned{false};
    int m_wakeFd = -1;
};

struct TMySqlTimeouts {
    int connectMs = 5000; // the connection and login
    int ioMs = 30000;     // each wait for the server to read or take bytes
    int runMs = 60000;    // the whole run, rows included
};

// The query threads, one for each run: launched, owned and joined here.
class TMySqlQueryThreads {
public:
    struct Connection {
        QString host, user, password, database, query;
        int port = 0;
    };
    static void Launch(std::shared_ptr<TMySqlRun> run, Connection connection);
    // Runs still at work, or whose end the main thread has yet to take.
    static int LiveCount();
    // Waits up to timeoutMs for every thread to end and joins those that
    // did; true when none is left.
    static bool WaitForAll(int timeoutMs);
    // The limits of the runs launched from now on.
    static TMySqlTimeouts Timeouts();
    static void SetTimeouts(const TMySqlTimeouts &timeouts);
};

class TPnListenerDatabase final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerDatabase";
    explicit TPnListenerDatabase(TPnListenerMessenger *messenger);
    ~TPnListenerDatabase() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &, int, const QString &, const QString &, const QString &,
                     const QString &) override {}
    void UiReady(const QString &clientId, const QString &ui, int, int, int) override;
    void Start() override;
    void Stop() override;

    TPnDatabaseSettings Settings() const;
    void setSettings(const TPnDatabaseSettings &settings);

    // Any thread: one run, or a waiting one when a run is at work.
    void RunQuery();
    // Main thread: result rows, in order, one batch of a run.
    void RowsReceived(const std::vector<pn::NameValueList> &rows);
    // Main thread: the batches taken so far.
    int BatchesReceived() const { return m_batchesReceived; }
    // Main thread: a run has ended.
    void RunFinished(const std::shared_ptr<TMySqlRun> &run);

private:
    // Starts the run that m_run now holds.
    void launch(std::shared_ptr<TMySqlRun> run);
    void RowReceived(const pn::NameValueList &row);
    // Lets the run at work go, if any, and forgets a waiting one.
    void abandonRun();

    TPnDatabaseSettings m_settings; // under SettingsLock(), password aside
    TListenerSecret m_password;     // under SettingsLock()
    bool m_firstResult = false;     // main thread
    int m_batchesReceived = 0;      // main thread
    std::shared_ptr<TMySqlRun> m_run; // the run at work; under SettingsLock()
    bool m_runWaiting = false;        // under SettingsLock()
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QObject> m_receiver; // what runs hand over runs in its context
};

void registerDatabaseListener();

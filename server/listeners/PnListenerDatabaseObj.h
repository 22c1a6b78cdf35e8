#pragma once
// The database listener: runs one SQL query against a MariaDB or MySQL
// server at start, every few minutes and whenever a panel shows a UI, and
// turns each result row into "<prefix><column>" variables; one column can
// also feed a line graph on the panels through "UI <graph>.add.<column>="
// command texts.
//
// The query runs on a thread of its own (TMySqlThread) with its own
// connection; the main thread never waits for it. Each row is handed to
// the main thread and the thread waits until it has been handled. A
// listener has at most one run at work and one waiting: a run asked for
// while one works starts when that one ends.
//
// A run is bounded: the connection, each wait for the server and the whole
// run have time limits (TMySqlTimeouts). A run past a limit closes its
// connection and ends with a log line, and the waiting run, if any, goes
// next. Start abandons a run still at work and begins anew; freeing the
// listener abandons its run, which then closes its connection at once.
#include "server/listeners/ListenerSecret.h"
#include "server/listeners/PnListenerBaseObj.h"
#include "common/NameValueList.h"

#include <QTimer>
#include <atomic>
#include <memory>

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

class TPnListenerDatabase;

// One run of the query, shared by its thread and its listener, so the
// thread can outlive the listener.
class TMySqlRun {
public:
    TMySqlRun();
    ~TMySqlRun();
    TMySqlRun(const TMySqlRun &) = delete;
    TMySqlRun &operator=(const TMySqlRun &) = delete;

    // Any thread: the run is let go. Its thread closes the connection at
    // once, delivers nothing more and reports nothing.
    void Abandon();
    bool Abandoned() const { return m_abandoned.load(); }
    // Readable once the run is abandoned: the thread's waits watch it.
    int WakeFd() const { return m_wakeFd; }

    // The listener the rows go to; cleared when it lets the run go. Read
    // on the main thread only.
    std::atomic<TPnListenerDatabase *> listener{nullptr};

private:
    std::atomic<bool> m_abandoned{false};
    int m_wakeFd = -1;
};

struct TMySqlTimeouts {
    int connectMs = 5000; // the connection and login
    int ioMs = 30000;     // each wait for the server to read or take bytes
    int runMs = 60000;    // the whole run, rows included
};

// One run of the query. The thread frees itself when its work ends.
class TMySqlThread {
public:
    struct Connection {
        QString host, user, password, database, query;
        int port = 0;
    };
    static void Launch(std::shared_ptr<TMySqlRun> run, Connection connection);
    // Threads still at work, for orderly shutdown and tests.
    static int LiveCount();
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
    // Main thread: one result row.
    void RowReceived(const pn::NameValueList &row);
    // Main thread: a run has ended.
    void RunFinished(const std::shared_ptr<TMySqlRun> &run);

private:
    // Starts the run that m_run now holds.
    void launch(std::shared_ptr<TMySqlRun> run);
    // Lets the run at work go, if any, and forgets a waiting one.
    void abandonRun();

    TPnDatabaseSettings m_settings; // under SettingsLock(), password aside
    TListenerSecret m_password;     // under SettingsLock()
    bool m_firstResult = false;     // main thread
    std::shared_ptr<TMySqlRun> m_run; // the run at work; under SettingsLock()
    bool m_runWaiting = false;        // under SettingsLock()
    std::unique_ptr<QTimer> m_timer;
};

void registerDatabaseListener();

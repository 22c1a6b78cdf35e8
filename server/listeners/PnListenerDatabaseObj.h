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
#include "server/listeners/ListenerSecret.h"
#include "server/listeners/PnListenerBaseObj.h"
#include "common/NameValueList.h"

#include <QTimer>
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

// What a query thread needs of its listener, shared so that the thread can
// outlive it. `listener` is read and cleared on the main thread only.
struct TMySqlListenerLink {
    class TPnListenerDatabase *listener = nullptr;
    std::atomic<bool> gone{false};
};

// One run of the query. The thread frees itself when its work ends; rows
// and reports of a run whose listener is gone are dropped.
class TMySqlThread {
public:
    struct Connection {
        QString host, user, password, database, query;
        int port = 0;
    };
    static void Launch(std::shared_ptr<TMySqlListenerLink> link, Connection connection);
    // Threads still at work, for orderly shutdown and tests.
    static int LiveCount();
    static bool WaitForAll(int timeoutMs);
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
    // Main thread: the run at work has ended.
    void RunFinished();

private:
    void launch();

    TPnDatabaseSettings m_settings; // under SettingsLock(), password aside
    TListenerSecret m_password;     // under SettingsLock()
    bool m_firstResult = false;     // main thread
    bool m_runActive = false;       // under SettingsLock()
    bool m_runWaiting = false;      // under SettingsLock()
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<TMySqlListenerLink> m_link;
};

void registerDatabaseListener();

#pragma once
// The system listener: memory, processor load, time, date and the
// computer's name as "system.*" variables, from its construction on
// (enabled or not), and RUN / WEB commands while it runs.
#include "server/listeners/PnListenerBaseObj.h"
#include "platform/sysinfo/SystemFigures.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTime>
#include <condition_variable>
#include <thread>

class TPnListenerSystem;

// "system.time": the time in the locale's long time format, without the
// time zone; only the time's own digits, letters and separators.
QString systemTimeText(const QLocale &locale, const QTime &time);

// Polls the figures every 200 ms on a thread of its own and hands each
// poll's name=value lines to the main thread. The next poll waits until the
// main thread has taken the last one, so polls never overlap; the wait is
// never the other way round, so freeing the listener can't deadlock.
class TVariablesThread {
public:
    using Lines = QList<QPair<QString, QString>>;

    TVariablesThread(QString procRoot, std::function<void(const Lines &)> onVariables);
    ~TVariablesThread(); // ends the thread and waits for it

private:
    void run();
    Lines poll(pn::platform::SystemFigures &figures, const QString &computerName);

    std::unique_ptr<QObject> m_receiver; // lives on the main thread; queued hand-overs die with it
    std::function<void(const Lines &)> m_onVariables;
    QString m_procRoot;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_handOverPending = false;
    std::thread m_thread;
};

class TPnListenerSystem final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerSystem";
    // procRoot: where the figures are read; tests point it at a fixture.
    explicit TPnListenerSystem(TPnListenerMessenger *messenger, const QString &procRoot = DefaultProcRoot());
    ~TPnListenerSystem() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data) override;
    void Start() override;
    void Stop() override;

    bool AllowExec() const { return m_allowExec.load(); }
    void setAllowExec(bool on) { m_allowExec.store(on); }
    bool AllowWebLink() const { return m_allowWebLink.load(); }
    void setAllowWebLink(bool on) { m_allowWebLink.store(on); }

    // Where listeners made by the manager read their figures ("/proc").
    static QString DefaultProcRoot();
    static void setDefaultProcRoot(const QString &root);

    void WriteVariableNames() const;
    void VariablesReady(const TVariablesThread::Lines &lines) const;
    void RunFile(const QString &path) const;

private:
    std::atomic<bool> m_allowExec{false};
    std::atomic<bool> m_allowWebLink{false};
    std::unique_ptr<TVariablesThread> m_pollThread;
};

void registerSystemListener();

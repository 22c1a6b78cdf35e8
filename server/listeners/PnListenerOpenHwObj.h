#pragma once
// The hardware monitor listener: the PC's sensors (temperatures, voltages,
// fans, clocks, power) as "ohm.<type>.<name>" variables and the hardware
// as "ohm.<type>" = its name, polled about every 300 ms on a thread of its
// own while the listener runs. Values carry two decimals and a ".".
#include "server/listeners/PnListenerBaseObj.h"

#include <QObject>
#include <condition_variable>
#include <thread>

// Reads the hardware once, then the sensors every 300 ms, and hands each
// poll's text (name=value lines, each ended by CR LF) to the main thread.
// The next poll waits until the main thread has taken the last one; the
// main thread never waits on a hand-over, so freeing it can't deadlock.
// A channel whose read doesn't answer is given up after a short wait (see
// HwmonSensors), and freeing the thread cuts a read under way short, so
// neither the other channels nor Stop nor shutdown wait on a driver.
class TOpenHardwareMonThread {
public:
    TOpenHardwareMonThread(QString sysRoot, std::function<void(const QString &)> onVariables);
    ~TOpenHardwareMonThread(); // ends the thread and waits for it

private:
    void run();
    bool waitForHandOverOrStop(std::chrono::milliseconds pause);

    std::unique_ptr<QObject> m_receiver; // on the main thread; queued hand-overs die with it
    std::function<void(const QString &)> m_onVariables;
    QString m_sysRoot;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_handOverPending = false;
    const int m_wakeFd;
    std::thread m_thread;
};

class TPnListenerOpenHW final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerOpenHW";
    // sysRoot: where hwmon is read; tests point it at a fixture tree.
    explicit TPnListenerOpenHW(TPnListenerMessenger *messenger, const QString &sysRoot = QStringLiteral("/sys"));
    ~TPnListenerOpenHW() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    void Start() override;
    void Stop() override;

    // Main thread: one poll's text.
    void VariablesReady(const QString &text);

private:
    QString m_sysRoot;
    bool m_firstResult = false; // main thread
    std::unique_ptr<TOpenHardwareMonThread> m_pollThread;
};

void registerOpenHwListener();

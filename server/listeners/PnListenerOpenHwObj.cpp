/*
 * Turns hardware sensor readings into listener variables. A poll thread gathers each round as text
 * and queues it to the main thread, where VariablesReady splits it and sets the variables. Polling
 * lasts as long as the thread object: Start builds a new one, Stop frees it. The two threads share
 * a stop flag and a pending flag under one mutex, with one condition variable announcing changes
 * to either.
 */
#include "server/listeners/PnListenerOpenHwObj.h"
#include "common/ThreadHandOff.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/NameValueList.h"
#include "common/TextUtil.h"
#include "platform/hwmon/HwmonSensors.h"

#include <QSet>

#include <sys/eventfd.h>
#include <unistd.h>

using pn::platform::HwmonSensors;

// Counted from the hand-over, so a round takes this plus the time of the reads.
static constexpr auto kPollPause = std::chrono::milliseconds(300);

TOpenHardwareMonThread::TOpenHardwareMonThread(QString sysRoot, std::function<void(const QString &)> onVariables)
    : m_receiver(std::make_unique<QObject>()), m_onVariables(std::move(onVariables)), m_sysRoot(std::move(sysRoot)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Thrown before the thread exists, so no joinable thread is left to destroy.
    if (m_wakeFd < 0)
        throw std::runtime_error("the hardware monitor can't make its wake-up descriptor");
    m_thread = std::thread([this] { run(); });
}

TOpenHardwareMonThread::~TOpenHardwareMonThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Cuts short a read the thread waits on, so the join below is prompt
    // whatever a driver does.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    // Joined before the close: the thread may still be using the descriptor.
    m_thread.join();
    ::close(m_wakeFd);
    m_receiver.reset();
}

// True when the thread is to end.
bool TOpenHardwareMonThread::waitForHandOverOrStop(std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_mutex);
    // Only a stop ends this pause early; a finished hand-over doesn't. Text taken after 50 ms
    // still leaves the full 300 ms, while text taken after 2000 ms lets the next poll start at
    // once.
    if (m_wake.wait_for(lock, pause, [this] { return m_stop; }))
        return true;
    m_wake.wait(lock, [this] { return m_stop || !m_handOverPending; });
    return m_stop;
}

void TOpenHardwareMonThread::run()
{
    try {
        HwmonSensors sensors(m_sysRoot, m_wakeFd);
        HwmonSensors::Failure failure;
        // Without sensors the thread ends here, and only another Start tries again.
        if (!sensors.available(&failure)) {
            PnLog().Info(QStringLiteral("#204 Could not connect. Error code = ") + QString::number(failure.code));
            return;
        }
        // Of two pieces of hardware of one type the later one wins.
        pn::NameValueList hardware;
        for (const auto &h : sensors.hardware())
            hardware.setValue(QStringLiteral("ohm.") + h.type.trimmed(), h.name.trimmed());

        // Channels that failed at the last poll: a channel is logged when
        // it starts failing and when it reads again, not at every poll.
        QSet<QString> failing;
        for (;;) {
            // Starting from the hardware lines each time keeps them in every text and carries no
            // old sensor value over.
            pn::NameValueList results = hardware;
            QStringList unreadable;
            // Type "temperature", name "Core 0" and value 45.678 give "ohm.temperature.Core 0" =
            // "45.68".
            for (const auto &s : sensors.sensors(&unreadable))
                results.setValue(QStringLiteral("ohm.") + s.type.trimmed() + u'.' + s.name.trimmed(),
                                 QString::number(s.value, 'f', 2));
            const QSet<QString> now(unreadable.cbegin(), unreadable.cend());
            for (const QString &channel : unreadable)
                if (!failing.contains(channel))
                    PnLog().Info(QStringLiteral("#209 ERROR: ") + channel);
            for (const QString &channel : std::as_const(failing))
                if (!now.contains(channel))
                    PnLog().Info(QStringLiteral("#209 reads again: ") + channel);
            failing = now;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    return;
                // Set before queueing: set afterwards, it could overwrite the main thread's reset
                // and leave this thread waiting until it is stopped.
                m_handOverPending = true;
            }
            pn::queueCall(m_receiver.get(), [this, text = results.text()] {
                // Caught here so that a throwing receiver still gets the pending flag cleared and
                // polling goes on.
                try {
                    m_onVariables(text);
                } catch (const std::exception &e) {
                    PnLog().Info(QStringLiteral("#207 ") + QString::fromUtf8(e.what()));
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_handOverPending = false;
                }
                m_wake.notify_all();
            });
            if (waitForHandOverOrStop(kPollPause))
                return;
        }
    } catch (const std::exception &e) {
        // Outside the loop, so a failing poll ends the polling instead of skipping one round.
        PnLog().Info(QStringLiteral("#207 ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // A thread entry lets nothing escape.
    }
}

TPnListenerOpenHW::TPnListenerOpenHW(TPnListenerMessenger *messenger, const QString &sysRoot)
    : TPnListenerBase(messenger), m_sysRoot(sysRoot)
{
    setName(QStringLiteral("OHM"));
    setDescription(QStringLiteral("Open Hardware Monitor"));
}

TPnListenerOpenHW::~TPnListenerOpenHW()
{
    // Ends the polling while the listener its callback points to is still whole.
    m_pollThread.reset();
}

void TPnListenerOpenHW::Start()
{
    PnLog().Info(QStringLiteral("Starting OHM listener: ") + Name());
    // The old thread is joined first, so two never poll at once.
    m_pollThread.reset();
    m_firstResult = true;
    m_pollThread = std::make_unique<TOpenHardwareMonThread>(m_sysRoot, [this](const QString &text) {
        VariablesReady(text);
    });
    setRunning(true);
}

void TPnListenerOpenHW::Stop()
{
    PnLog().Info(QStringLiteral("Stopping OHM listener: ") + Name());
    m_pollThread.reset();
    setRunning(false);
}

void TPnListenerOpenHW::VariablesReady(const QString &text)
{
    QStringList names;
    for (const QString &line : pn::splitLines(text)) {
        if (line.isEmpty())
            continue;
        // Split at the first "=": "ohm.x=A=B" sets ohm.x to "A=B", and a line without one sets an
        // empty value.
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        SetVariable(name, eq < 0 ? QString() : line.mid(eq + 1));
        names.append(name);
    }
    // An empty poll leaves the flag set, so the names go out once per Start, with the first poll
    // that has some.
    if (m_firstResult && !names.isEmpty()) {
        m_firstResult = false;
        WriteVariableNames(names);
    }
}

void registerOpenHwListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerOpenHW::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerOpenHW>(m); });
}

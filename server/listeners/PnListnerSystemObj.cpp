/*
 * Gathers machine figures on a background thread and publishes them as variables on the main
 * thread, and opens files or web links that client key events ask for. A TVariablesThread polls,
 * queues the lines to its receiver object and waits for their delivery before polling again.
 * TPnListenerSystem owns that thread from constructor to destructor, so Start and Stop change the
 * running state but not the polling. The mutex guards only the stop and pending flags; the two
 * permissions are atomics, and the default proc root has a lock of its own.
 */
#include "server/listeners/PnListnerSystemObj.h"
#include "common/ThreadHandOff.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "server/core/PnProtocol.h"
#include "platform/shell/ShellOpen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

using pn::platform::SystemFigures;

// Counted from the end of a poll, so the real period is 200 ms plus the poll itself and any wait
// for delivery.
static constexpr auto kPollPause = std::chrono::milliseconds(200);

namespace {

// The locale's long time format without the time zone that Qt's long form
// adds: the hours, minutes and seconds the user's own settings show. What
// framed the zone goes with it: the brackets of "H:mm:ss (t)" or
// "APh:mm:ss [t]", the comma of "h:mm:ss AP, t" and the blanks around it.
// A day period that Qt's format has no letter for ("B" of "Bh:mm:ss",
// zh_TW's 上午/下午) becomes the locale's own morning and afternoon texts,
// as it writes them, rather than a letter written out as it stands.
QString longTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    // Unquoted runs and quoted literals, in order; only unquoted text is
    // format, so only there is the zone (and its frame) looked for.
    struct Part {
        QString text;
        bool quoted;
    };
    QList<Part> parts;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            parts.append({QString(c), true});
            continue;
        }
        // Each quote mark is a part of its own, marked quoted so that no pattern touches it. The
        // text after it therefore needs a new part, even when that text is quoted too.
        if (parts.isEmpty() || parts.back().quoted != quoted || parts.back().text == QLatin1String("'"))
            parts.append({QString(), quoted});
        parts.back().text += c;
    }
    static const QRegularExpression zone(QStringLiteral("[\\s,]*[(\\[]?\\s*t+\\s*[)\\]]?"));
    static const QRegularExpression dayPeriod(QStringLiteral("[Bb]+"));
    static const QRegularExpression amPm(QStringLiteral("[aA]"));
    // Looked up across all parts first, because an AM/PM marker may stand after the day period it
    // makes redundant.
    bool hasAmPm = false;
    for (const Part &p : parts)
        hasAmPm = hasAmPm || (!p.quoted && p.text.contains(amPm));
    for (Part &p : parts) {
        if (p.quoted)
            continue;
        // "h:mm:ss AP, t" loses ", t" and becomes "h:mm:ss AP"; "H:mm:ss (t)" becomes "H:mm:ss".
        p.text.remove(zone);
        // "aP": the locale's texts unchanged in case.
        p.text.replace(dayPeriod, hasAmPm ? QString() : QStringLiteral("aP"));
        // Once "aP" has been put in for one part, a "B" in a later part is dropped instead of
        // showing the day period twice.
        hasAmPm = hasAmPm || p.text.contains(amPm);
    }
    // The quote marks are joined back in as well, so toString still takes the literals as text.
    QString out;
    for (const Part &p : parts)
        out += p.text;
    // Blanks and separators that only led up to the zone go with it.
    static const QRegularExpression ends(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    // Needed for a zone in front: "t, H:mm:ss" leaves ", H:mm:ss" after the zone is removed.
    return out.remove(ends);
}

} // namespace

QString systemTimeText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, longTimeFormat(locale));
}

TVariablesThread::TVariablesThread(QString procRoot, std::function<void(const Lines &)> onVariables)
    : m_receiver(std::make_unique<QObject>()), m_onVariables(std::move(onVariables)), m_procRoot(std::move(procRoot))
{
    // Started in the body, when the mutex, flags and callback that run() uses are all initialised.
    // The receiver belongs to the constructing thread, and the callback is run there.
    m_thread = std::thread([this] { run(); });
}

TVariablesThread::~TVariablesThread()
{
    {
        // Set under the lock, or the thread could test m_stop, miss the notification and then go
        // to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before the receiver goes, since run() may still be queueing a call to it.
    m_thread.join();
    // Destroying the receiver drops a hand-over that is still queued.
    m_receiver.reset();
}

// Returns all lines or none: a failed memory or processor reading throws, and the lines gathered
// so far are lost with it.
TVariablesThread::Lines TVariablesThread::poll(SystemFigures &figures, const QString &computerName)
{
    Lines lines;
    lines.append({QStringLiteral("system.computer_name"), computerName});
    auto memory = figures.memory();
    if (!memory)
        throw std::runtime_error(memory.error().toStdString());
    // Read once, so the time, date and short time of one poll describe the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const auto total = double(memory->totalKiB);
    // The clamp keeps the used amount at zero or above if more is reported free than in total.
    const auto used = double(memory->totalKiB - std::min(memory->freeKiB, memory->totalKiB));
    // Percent in use, cut to a whole number: 8000 KiB in total with 2000 free gives 6000 * 100 /
    // 8000 = 75. The next two values are plain KiB.
    lines.append({QStringLiteral("system.memory"), QString::number(qint64(used * 100.0 / total))});
    lines.append({QStringLiteral("system.totalmemory"), QString::number(memory->totalKiB)});
    lines.append({QStringLiteral("system.freememory"), QString::number(memory->freeKiB)});
    const QLocale locale; // the user's, unless the program set another
    lines.append({QStringLiteral("system.time"), systemTimeText(locale, now.time())});
    lines.append({QStringLiteral("system.date"), locale.toString(now.date(), QLocale::ShortFormat)});
    lines.append({QStringLiteral("system.time_short"), now.time().toString(QStringLiteral("HH:mm"))});
    auto cpu = figures.cpuPercent();
    if (!cpu)
        throw std::runtime_error(cpu.error().toStdString());
    lines.append({QStringLiteral("system.cpu_total"), QString::number(cpu.value())});
    return lines;
}

void TVariablesThread::run()
{
    try {
        // Made once and kept for all polls. If this throws, the outer catch ends the thread and no
        // variables are delivered.
        SystemFigures figures(m_procRoot);
        const QString computerName = SystemFigures::computerName().trimmed();
        PnLog().Debug(QStringLiteral("Reading system info."));
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_handOverPending; });
                if (m_stop)
                    return;
            }
            // A failed poll is logged and costs only that round; the pending flag is still false,
            // so the next one isn't held up.
            try {
                Lines lines = poll(figures, computerName);
                {
                    std::lock_guard lock(m_mutex);
                    // Set before the call is queued. Set afterwards, it could overwrite the main
                    // thread's reset, and the wait above would then last until the stop.
                    m_handOverPending = true;
                }
                pn::queueCall(m_receiver.get(), [this, lines] {
                    // An exception from the callback must not skip the reset below, or polling
                    // would stall.
                    try {
                        m_onVariables(lines);
                    } catch (const std::exception &e) {
                        PnLog().Info(QString::fromUtf8(e.what()));
                    }
                    {
                        std::lock_guard lock(m_mutex);
                        m_handOverPending = false;
                    }
                    // Wakes the wait at the top of the loop. The pause below tests only m_stop, so
                    // a quick delivery doesn't shorten it.
                    m_wake.notify_all();
                });
            } catch (const std::exception &e) {
                PnLog().Info(QString::fromUtf8(e.what()));
            }
            std::unique_lock lock(m_mutex);
            // True only when stopping, so the destructor needn't sit out the pause.
            if (m_wake.wait_for(lock, kPollPause, [this] { return m_stop; }))
                return;
        }
    } catch (...) {
        // A thread entry lets nothing escape.
    }
}

namespace {
std::mutex g_procRootLock;
// Read as a default argument at each construction, so a change affects only listeners made later.
QString g_procRoot = QStringLiteral("/proc");
} // namespace

QString TPnListenerSystem::DefaultProcRoot()
{
    std::lock_guard lock(g_procRootLock);
    return g_procRoot;
}

void TPnListenerSystem::setDefaultProcRoot(const QString &root)
{
    std::lock_guard lock(g_procRootLock);
    g_procRoot = root;
}

TPnListenerSystem::TPnListenerSystem(TPnListenerMessenger *messenger, const QString &procRoot)
    : TPnListenerBase(messenger)
{
    setName(QStringLiteral("System"));
    setDescription(QStringLiteral("System commands and variables"));
    m_pollThread = std::make_unique<TVariablesThread>(procRoot, [this](const TVariablesThread::Lines &lines) {
        VariablesReady(lines);
    });
}

TPnListenerSystem::~TPnListenerSystem()
{
    // Ends polling while the rest of the object still exists, because a delivery calls
    // VariablesReady on it.
    m_pollThread.reset();
}

pn::Json TPnListenerSystem::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    settings["allowexec"] = AllowExec();
    settings["allowweblink"] = AllowWebLink();
    return Element(std::move(settings));
}

void TPnListenerSystem::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    // Base keys are tried first. Unknown keys are ignored, and a permission whose key is absent
    // keeps its present value.
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        if (it.key() == "allowexec")
            setAllowExec(pn::jsonBool(it.value()));
        else if (it.key() == "allowweblink")
            setAllowWebLink(pn::jsonBool(it.value()));
    }
}

void TPnListenerSystem::WriteVariableNames() const
{
    // Must list the same names that poll() produces; a variable added there belongs here too.
    TPnListenerBase::WriteVariableNames({
        QStringLiteral("system.cpu_total"), QStringLiteral("system.date"), QStringLiteral("system.time"),
        QStringLiteral("system.freememory"), QStringLiteral("system.totalmemory"), QStringLiteral("system.memory"),
        QStringLiteral("system.computer_name"), QStringLiteral("system.time_short"),
    });
}

void TPnListenerSystem::Start()
{
    PnLog().Info(QStringLiteral("Starting system listener: ") + Name());
    WriteVariableNames();
    setRunning(true);
}

void TPnListenerSystem::Stop()
{
    PnLog().Info(QStringLiteral("Stopping system listener: ") + Name());
    setRunning(false);
}

void TPnListenerSystem::VariablesReady(const TVariablesThread::Lines &lines) const
{
    for (const auto &[name, value] : lines)
        SetVariable(name, value);
}

void TPnListenerSystem::RunFile(const QString &path) const
{
    if (!AllowExec())
        return;
    // The whole argument is taken as one path, so a folder, or a file name followed by parameters,
    // ends here with a log line.
    if (!QFileInfo(path).isFile()) {
        PnLog().Info(QStringLiteral("RUN: File not found: ") + path);
        return;
    }
    pn::platform::shellOpen().open(path);
}

void TPnListenerSystem::ClientEvent(const QString &, int code, const QString &, const QString &, const QString &,
                                    const QString &data)
{
    // Each of the three key events runs the commands in its own data; other codes are ignored.
    if (code != CLIENT_KEYDOWN && code != CLIENT_KEYUP && code != CLIENT_KEYPRESS)
        return;
    if (data.isEmpty())
        return;
    for (const TListenerCommand &c : SplitCommands(data)) {
        // An empty command is skipped without ending the loop, so those after it still run.
        if (c.word.isEmpty()) {
            PnLog().Debug(QStringLiteral("Command: Empty?"));
            continue;
        }
        PnLog().Debug(QStringLiteral("Command: ") + c.word);
        if (c.word == QLatin1String("WEB")) {
            if (AllowWebLink()
                && (c.argument.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                    || c.argument.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)))
                pn::platform::shellOpen().open(c.argument);
        } else if (c.word == QLatin1String("RUN")) {
            RunFile(c.argument);
        }
    }
}

void registerSystemListener()
{
    // The factory passes no proc root, so the default is read when a listener is made, not at
    // registration.
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerSystem::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerSystem>(m); });
}

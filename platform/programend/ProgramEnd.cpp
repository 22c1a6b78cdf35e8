#include "platform/programend/ProgramEnd.h"

#include "common/LogFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pn {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the watchdog thread takes it from the
// pipe. Stays installed to the process's end, so a signal during the end
// is one more byte and nothing else.
void onStopSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

std::atomic<TProgramEnd *> g_end{nullptr};
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

void drain(int fd)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool displayConnectionBroken()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
}

} // namespace

bool TProgramEnd::catchStopSignals()
{
    if (g_signalPipe[0] >= 0)
        return true;
    // Non-blocking: a burst of signals never stalls the handler on a full
    // pipe; one byte waiting is enough.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    g_signalPipe[0] = fds[0];
    g_signalPipe[1] = fds[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) {
        sigaddset(&action.sa_mask, s);
        sigaddset(&set, s);
    }
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        ::sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

TProgramEnd::TProgramEnd(QString programName)
    : m_program(std::move(programName)),
      m_overdueLine(m_program.toLocal8Bit() + ": the end did not finish within "
                    + QByteArray::number(qint64(kBound.count())) + " ms; the process ends now\n")
{
    catchStopSignals();
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_mainFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_mainFd >= 0) {
        m_mainNotifier = std::make_unique<QSocketNotifier>(m_mainFd, QSocketNotifier::Read);
        QObject::connect(m_mainNotifier.get(), &QSocketNotifier::activated, &m_receiver, [this] {
            drain(m_mainFd);
            begin(true, 0);
        });
    }
    g_end = this;
    g_previousHandler = qInstallMessageHandler(onQtMessage);
    m_watchdog = std::thread([this] { watch(); });
}

TProgramEnd::~TProgramEnd()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    wakeWatchdog();
    m_watchdog.join();
    qInstallMessageHandler(g_previousHandler);
    g_end = nullptr;
    m_mainNotifier.reset();
    for (int fd : {m_wakeFd, m_mainFd})
        if (fd >= 0)
            ::close(fd);
}

void TProgramEnd::setSteps(Steps steps)
{
    m_steps = std::move(steps);
    m_ready = true;
}

int TProgramEnd::exec()
{
    bool signalled = false;
    {
        std::lock_guard lock(m_lock);
        m_loopEntered = true;
        signalled = m_signalSeen;
    }
    // A stop asked for while the program started: no loop, straight to the end.
    if (signalled)
        begin(true, 0);
    if (m_state == State::Running) {
        const int code = QCoreApplication::exec();
        // The program ended itself (or a signal did, and this does nothing).
        begin(false, code);
    }
    if (!finish() || m_steps.endAtOnce)
        endProcess();
    return m_code;
}

void TProgramEnd::endFromOutside()
{
    begin(true, 0);
}

void TProgramEnd::begin(bool fromOutside, int code)
{
    if (!m_ready || m_state != State::Running)
        return;
    m_state = State::Ending;
    m_code = code;
    arm(Clock::now());
    // Every running loop ends once control is back in it, and one that a
    // step opens meanwhile returns at once.
    QCoreApplication::exit(code);
    if (fromOutside && m_steps.keep)
        runStep(m_steps.keep);
}

bool TProgramEnd::finish()
{
    if (m_state == State::Finished)
        return m_allEnded;
    m_state = State::Finished;
    Clock::time_point deadline;
    {
        std::lock_guard lock(m_lock);
        deadline = m_armedAt.value_or(Clock::now()) + kStepsBound;
    }
    if (m_steps.finish)
        runStep([&] { m_allEnded = m_steps.finish(deadline); });
    return m_allEnded;
}

void TProgramEnd::runStep(const std::function<void()> &step)
{
    m_inStep = true;
    try {
        step();
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[Program end] ") + QString::fromUtf8(e.what()));
    } catch (...) {
        PnLog().Error(QStringLiteral("[Program end] an unknown error"));
    }
    m_inStep = false;
}

void TProgramEnd::endProcess()
{
    std::fflush(nullptr);
    std::_Exit(m_code);
}

void TProgramEnd::arm(Clock::time_point from)
{
    {
        std::lock_guard lock(m_lock);
        if (m_armedAt)
            return;
        m_armedAt = from;
    }
    wakeWatchdog();
}

void TProgramEnd::wakeWatchdog()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0) {
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void TProgramEnd::watch()
{
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) {
                // Signals that came during this end were this end's.
                drain(g_signalPipe[0]);
                return;
            }
            if (m_armedAt) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_armedAt + kBound - Clock::now());
                if (left.count() <= 0) {
                    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, m_overdueLine.constData(),
                                                            size_t(m_overdueLine.size()));
                    std::_Exit(m_code);
                }
                timeoutMs = int(left.count());
            }
        }
        // Without its wake-up descriptor it looks again now and then.
        if (m_wakeFd < 0 && (timeoutMs < 0 || timeoutMs > 50))
            timeoutMs = 50;
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            drain(m_wakeFd);
        if (fds[0].revents & POLLIN) {
            drain(g_signalPipe[0]);
            {
                // Once the program runs, the bound counts from the signal,
                // however long the main thread takes to see it.
                std::lock_guard lock(m_lock);
                m_signalSeen = true;
                if (m_loopEntered && !m_armedAt)
                    m_armedAt = Clock::now();
            }
            const uint64_t one = 1;
            if (m_mainFd < 0 || ::write(m_mainFd, &one, sizeof one) != sizeof one)
                QMetaObject::invokeMethod(&m_receiver, [this] { begin(true, 0); }, Qt::QueuedConnection);
        }
    }
}

// Qt's X11 platform ends the process with exit() when its display
// connection breaks, right after it warns about it on the main thread:
// the warning is where the end runs, as it would after the main loop, and
// the process then ends itself.
void TProgramEnd::endForLostDisplay()
{
    // A step of the end is running further down this thread: it goes on.
    if (m_inStep)
        return;
    if (m_state == State::Running) {
        PnLog().Info(QStringLiteral("The X display is gone: the program ends"));
        m_code = 1;
        if (!m_ready)
            endProcess(); // still starting: nothing of the user's to keep yet
        begin(true, 1);
    }
    finish();
    endProcess();
}

void TProgramEnd::onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (const QtMessageHandler previous = g_previousHandler)
        previous(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    try {
        TProgramEnd *end = g_end;
        if (end && onMainThread() && displayConnectionBroken())
            end->endForLostDisplay();
    } catch (...) {
    }
}

} // namespace pn

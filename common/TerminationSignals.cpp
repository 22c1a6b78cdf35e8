#include "common/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pn {

namespace {
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;
bool g_notifierMade = false;

// Only async-signal-safe work here: the main thread does the rest.
void onSignal(int)
{
    g_requested = 1;
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

bool installTerminationSignals()
{
    if (g_signalPipe[0] >= 0)
        return true;
    // Non-blocking: a burst of signals must never stall the handler on a
    // full pipe; one byte waiting is enough to wake the main thread.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

bool terminationRequested()
{
    return g_requested != 0;
}

bool quitOnTerminationSignals(QCoreApplication &app)
{
    if (!installTerminationSignals())
        return false;
    if (g_notifierMade)
        return true;
    g_notifierMade = true;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[64];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // Not quit(): that first asks every window to close, and the tray
        // window refuses, so a signal would never end the server. exit()
        // also ends a dialog's loop, so a dialog left open can't hold the
        // program.
        QCoreApplication::exit(0);
    });
    return true;
}

} // namespace pn

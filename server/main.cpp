// PnServer: the tray server.
#include "server/core/MainModuleWin.h"
#include "common/TerminationSignals.h"
#include "server/windows/MainWin.h"
#include "server/windows/MessageBoxNotifier.h"

#include "common/LogFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/keyout/KeyOutput.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {
const QString kInstanceName = QStringLiteral("panelon-server-E7555432-73AD-40F4-BFBB-1E3636EA49B8");

// The module while main owns it. Qt ends the program with exit() when the
// X display its window is shown on goes away (the display server restarted,
// the session ended); the module then still shuts down in order, so devices
// hear MSG_SHUTDOWN and listeners.cfg is saved, instead of the process
// vanishing half-way through its work.
TAppServerModule *g_runningModule = nullptr;
TMessageBoxNotifier *g_runningNotifier = nullptr;

void shutDownOnExit()
{
    if (TAppServerModule *module = std::exchange(g_runningModule, nullptr)) {
        PnLog().Info(QStringLiteral("The program ends without its main loop (the window's display is gone)"));
        g_runningNotifier->StopBoxes();
        module->DataModuleDestroy();
    }
}

// Clears g_runningModule when main lets go of the module the ordinary way.
struct RunningModule {
    RunningModule(TAppServerModule &module, TMessageBoxNotifier &notifier)
    {
        g_runningModule = &module;
        g_runningNotifier = &notifier;
        static const bool registered = std::atexit(shutDownOnExit) == 0;
        (void)registered;
    }
    ~RunningModule() { g_runningModule = nullptr; }
};
} // namespace

int main(int argc, char *argv[])
{
    // Before anything is made: a stop request during start-up is kept and
    // acted on once the program can end in order.
    pn::installTerminationSignals();
    // A peer that went away (a device, the X display) shows up as a failed
    // write, which each caller handles; it must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    // A second copy ends before it makes anything or touches the data folder.
    pn::TSingleInstanceLock instance;
    const QString lockPath = pn::TSingleInstanceLock::defaultPath(kInstanceName);
    QString lockError;
    if (!lockPath.isEmpty() && instance.acquire(lockPath, &lockError) == pn::TSingleInstanceLock::Outcome::HeldElsewhere)
        return 0;

    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("PnServer"));
        QApplication::setApplicationDisplayName(QStringLiteral("Panelon Server"));
        QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));
        QApplication::setQuitOnLastWindowClosed(false);
        // SIGINT and SIGTERM end the event loop on the main thread; the
        // window, then the module shut down in order as they go out of scope.
        pn::quitOnTerminationSignals(app);

        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Panelon server"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(app);

        PnLog().setFileName(QString());
        PnLog().setDebugEnabled(true);

        TAppServerModule::Options options;
        options.createKeySink = [] { return pn::keyout::createKeySink(); };
        const auto notifier = std::make_shared<TMessageBoxNotifier>();
        options.notifier = notifier;
        TAppServerModule module(std::move(options));
        module.DataModuleCreate();
        const RunningModule running(module, *notifier);
        if (!lockError.isEmpty())
            PnLog().Info(QStringLiteral("Single instance: ") + lockError);

        // The window comes last and goes first: it uses the module all its life.
        TMainForm window(module);
        QObject::connect(&window, &TMainForm::programExit, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        window.show();

        // What the shutdown has to say goes to the log and standard error:
        // no loop is left to show a box.
        if (pn::terminationRequested()) {
            notifier->StopBoxes();
            return 0; // asked to stop while starting: end in order right away
        }
        const int code = app.exec();
        notifier->StopBoxes();
        return code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "PnServer: %s\n", e.what());
        PnLog().Error(QString::fromUtf8(e.what()));
        return 1;
    }
}

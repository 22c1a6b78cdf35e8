// PnServer: the tray server.
#include "server/core/MainModuleWin.h"
#include "common/TerminationSignals.h"
#include "server/windows/MainWin.h"
#include "server/windows/MessageBoxNotifier.h"
#include "server/windows/UiManagerWin.h"

#include "common/LogFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/keyout/KeyOutput.h"
#include "platform/keyout/KeyOutput_process.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace {
const QString kInstanceName = QStringLiteral("panelon-server-E7555432-73AD-40F4-BFBB-1E3636EA49B8");

// The program's one end. Whatever ends it (Exit, a stop signal, the end of
// the session, the loss of the X display its window is on) the same steps
// run once, on the main thread: what the user has is saved first (an open
// UI Manager's changes, then listeners.cfg by the module), then devices are
// told, held keys go up and threads are stopped, each wait bounded.
class TProgramEnd {
public:
    TProgramEnd(TAppServerModule &module, TMessageBoxNotifier &notifier) : m_module(module), m_notifier(notifier) {}

    // Main thread. Later calls, also from inside the end itself, do nothing.
    void run()
    {
        if (m_started.exchange(true))
            return;
        // What the end has to say goes to the log and standard error: no
        // loop is left to show a box, and the display may be gone.
        m_notifier.StopBoxes();
        TUiManagerForm::SaveOpenWindows();
        m_module.DataModuleDestroy();
    }
    bool started() const { return m_started; }

private:
    TAppServerModule &m_module;
    TMessageBoxNotifier &m_notifier;
    std::atomic<bool> m_started{false};
};

// Set while main's end can run; read by Qt's message handler on any thread.
std::atomic<TProgramEnd *> g_end{nullptr};

struct EndInReach {
    explicit EndInReach(TProgramEnd &end) { g_end = &end; }
    ~EndInReach() { g_end = nullptr; }
};

// Qt's X11 platform ends the process with exit() when its display
// connection breaks (the X server ended or restarted, the session went),
// with no way back into the event loop. It warns first, on the thread that
// found the break; that warning is where the end runs, before exit() can
// run static destructors beside the program's own threads. Nothing runs
// from atexit.
QtMessageHandler g_qtMessages = nullptr;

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

bool shownOnDisplayServer()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Main thread: the whole end, then the process ends as Qt was about to end
// it, but with nothing left running that static destructors could meet.
void endForLostDisplay()
{
    TProgramEnd *end = g_end;
    if (!end || end->started())
        return; // not running yet, or already ending: that end carries on
    PnLog().Info(QStringLiteral("The X display the window is on is gone: the program ends"));
    end->run();
    std::fflush(nullptr);
    std::_Exit(1);
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_qtMessages(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    try {
        if (!g_end || !displayConnectionBroken())
            return;
        if (onMainThread()) {
            // Whatever warned, the main loop can't go on without its display.
            endForLostDisplay();
            return;
        }
        // Another thread never runs the end itself (it would stop threads it
        // may be one of, and meet the main thread's work half-way): it hands
        // it to the main thread. One about to end the process on Qt's behalf
        // gives the main thread a bounded moment, which ends the process
        // itself once it is done.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { endForLostDisplay(); }, Qt::QueuedConnection);
        if (text.startsWith(QLatin1String("The X11 connection broke")))
            std::this_thread::sleep_for(std::chrono::seconds(3));
    } catch (...) {
    }
}

// The session manager ends a session by sending the application a Quit
// event, which Qt turns into closing every window; the tray window only
// hides when closed, so it would never end. It ends the loop instead.
class QuitAtSessionEnd final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            QCoreApplication::exit(0);
            return true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Started again by itself to type its keys (KeyOutput_process.h): that
    // process is nothing else.
    if (argc > 1 && std::strcmp(argv[1], pn::keyout::kKeyProcessArgument) == 0)
        return pn::keyout::runKeyProcess(argc, argv);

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

    g_qtMessages = qInstallMessageHandler(onQtMessage);
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("PnServer"));
        QApplication::setApplicationDisplayName(QStringLiteral("Panelon Server"));
        QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));
        QApplication::setQuitOnLastWindowClosed(false);
        // SIGINT and SIGTERM end the event loop on the main thread (a
        // dialog's too), and so does the end of the session; the end below
        // then runs.
        pn::quitOnTerminationSignals(app);
        QuitAtSessionEnd sessionEnd;
        app.installEventFilter(&sessionEnd);

        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Panelon server"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(app);

        PnLog().setFileName(QString());
        PnLog().setDebugEnabled(true);

        TAppServerModule::Options options;
        options.createKeySink = [] {
            pn::keyout::KeyOutputOptions keyOutput;
            // Keys typed through XTest are held by a process that sees this
            // one's death and lets go of them, as the kernel does for the
            // virtual keyboard.
            keyOutput.keyProcessProgram = QStringLiteral("/proc/self/exe");
            return pn::keyout::createKeySink(keyOutput);
        };
        const auto notifier = std::make_shared<TMessageBoxNotifier>();
        // What start-up has to tell waits for the window, which would
        // otherwise open over it.
        notifier->HoldBoxes();
        options.notifier = notifier;
        TAppServerModule module(std::move(options));
        module.DataModuleCreate();
        if (!lockError.isEmpty())
            PnLog().Info(QStringLiteral("Single instance: ") + lockError);

        // The window comes last and goes first: it uses the module all its life.
        TMainForm window(module);
        QObject::connect(&window, &TMainForm::programExit, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        TProgramEnd end(module, *notifier);
        const EndInReach inReach(end);
        window.show();
        notifier->ShowBoxesOver(&window);

        // A stop asked for while starting ends it in order right away.
        const int code = pn::terminationRequested() ? 0 : app.exec();
        end.run();
        if (shownOnDisplayServer()) {
            // Taking the window down takes round trips to the display
            // server, which one that hangs never answers. All the program's
            // own is saved and stopped by now; the display server drops the
            // window with the connection.
            std::fflush(nullptr);
            std::_Exit(code);
        }
        return code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "PnServer: %s\n", e.what());
        PnLog().Error(QString::fromUtf8(e.what()));
        return 1;
    }
}

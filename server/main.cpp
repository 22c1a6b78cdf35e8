// PnServer: the tray server.
#include "server/core/MainModuleWin.h"
#include "server/windows/MainWin.h"
#include "server/windows/MessageBoxNotifier.h"
#include "server/windows/UiManagerWin.h"

#include "common/LogFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/keyout/KeyOutput.h"
#include "platform/keyout/KeyOutput_process.h"
#include "platform/programend/ProgramEnd.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace {
const QString kInstanceName = QStringLiteral("panelon-server-E7555432-73AD-40F4-BFBB-1E3636EA49B8");

// The session manager ends a session by sending the application a Quit
// event, which Qt turns into closing every window; the tray window only
// hides when closed, so it would never end. The program's end runs instead.
class EndAtSessionEnd final : public QObject {
public:
    explicit EndAtSessionEnd(pn::TProgramEnd &end) : m_end(end) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            m_end.endFromOutside();
            return true;
        }
        return false;
    }

private:
    pn::TProgramEnd &m_end;
};

bool shownOnDisplayServer()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char *argv[])
{
    // Started again by itself to type its keys (KeyOutput_process.h): that
    // process is nothing else.
    if (argc > 1 && std::strcmp(argv[1], pn::keyout::kKeyProcessArgument) == 0)
        return pn::keyout::runKeyProcess(argc, argv);

    // Before anything is made: a stop signal during start-up is kept and
    // acted on once the program can end in order.
    pn::TProgramEnd::catchStopSignals();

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

        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Panelon server"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(app);

        // Made before the module and the window, so their teardown is
        // within the end's bound too.
        pn::TProgramEnd end(QStringLiteral("PnServer"));
        EndAtSessionEnd sessionEnd(end);
        app.installEventFilter(&sessionEnd);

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

        // What the user has is saved first: an open UI Manager's changes,
        // then listeners.cfg (the module's first step); then devices are
        // told, keys go up and threads stop. What the end has to say goes
        // to the log and standard error: no loop is left to show a box, and
        // the display may be gone. In place as soon as devices can connect.
        const auto saveOpenWindows = [&notifier] {
            notifier->StopBoxes();
            TUiManagerForm::SaveOpenWindows();
        };
        end.setSteps({
            saveOpenWindows,
            [&](pn::TProgramEnd::Clock::time_point deadline) {
                saveOpenWindows();
                return module.DataModuleDestroy(deadline);
            },
            // Taking the window down takes round trips to the display
            // server, which one that hangs never answers; it drops the
            // window with the connection.
            shownOnDisplayServer(),
        });

        // The window comes last and goes first: it uses the module all its life.
        TMainForm window(module);
        QObject::connect(&window, &TMainForm::programExit, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        window.show();
        notifier->ShowBoxesOver(&window);
        return end.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "PnServer: %s\n", e.what());
        PnLog().Error(QString::fromUtf8(e.what()));
        return 1;
    }
}

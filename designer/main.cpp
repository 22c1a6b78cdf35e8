// PnDesigner: the panel editor.
#include "common/LogFile.h"
#include "common/TerminationSignals.h"
#include "designer/model/PnModelKinds.h"
#include "designer/widgets/PnButtonKinds.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <exception>

int main(int argc, char *argv[])
{
    // Before anything is made: stopped from outside (session end, Ctrl+C)
    // while it starts, it still closes in order and keeps its settings.
    pn::installTerminationSignals();

    QApplication app(argc, argv);
    pn::quitOnTerminationSignals(app);
    QApplication::setApplicationName(QStringLiteral("PnDesigner"));
    QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panelon panel editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("panel"), QStringLiteral("Panel file to open"), QStringLiteral("[panel]"));
    parser.process(app);

    RegisterModelKinds();
    RegisterGaugeKinds();
    RegisterButtonKinds();

    TPnModalDialogService dialogs;
    int rc = 0;
    try {
        // The log writer exists from the start; the module gives it its file.
        TMainModule module(dialogs, QApplication::applicationDirPath());
        PnLog().Info(QStringLiteral("PnDesigner ") + QApplication::applicationVersion() + QStringLiteral(" started"));
        TDataModuleStyle style;
        const QStringList args = parser.positionalArguments();
        TMainForm window(module, style, args.isEmpty() ? QString() : args.constFirst());
        window.ShowAtStart();
        // Once the window is up: work an earlier run kept when it was stopped.
        QTimer::singleShot(0, &window, [&window] { window.OfferUnsavedWork(); });
        if (!pn::terminationRequested())
            rc = app.exec();
        // Stopped by a signal (a desktop logout): nobody can be asked about
        // unsaved changes any more, so they are kept for the next start.
        if (pn::terminationRequested())
            window.KeepUnsavedWork();
        PnLog().Info(QStringLiteral("PnDesigner closed"));
    } catch (const std::exception &e) {
        dialogs.ShowMessage(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.ShowMessage(nullptr, QString());
    }
    return rc;
}

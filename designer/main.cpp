// PnDesigner: the panel editor.
#include "common/LogFile.h"
#include "designer/model/PnModelKinds.h"
#include "designer/widgets/PnButtonKinds.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "platform/programend/ProgramEnd.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <exception>

int main(int argc, char *argv[])
{
    // Before anything is made: a stop signal during start-up is kept and
    // acted on once the program can end in order.
    pn::TProgramEnd::catchStopSignals();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PnDesigner"));
    QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panelon panel editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("panel"), QStringLiteral("Panel file to open"), QStringLiteral("[panel]"));
    parser.process(app);

    // Made before the module and the window, so their teardown is within
    // the end's bound too.
    pn::TProgramEnd end(QStringLiteral("PnDesigner"));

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
        end.setSteps({
            // Stopped from outside (a logout, the terminal closed, the
            // display gone): nobody can be asked about unsaved changes any
            // more, so they are kept for the next start.
            [&window] { window.KeepUnsavedWork(); },
            [&module](pn::TProgramEnd::Clock::time_point) {
                if (const pn::Status s = module.SaveSettings(); !s)
                    PnLog().Error(QStringLiteral("[Save editor.cfg] ") + s.error());
                PnLog().Info(QStringLiteral("PnDesigner closed"));
                return true;
            },
        });
        rc = end.exec();
    } catch (const std::exception &e) {
        dialogs.ShowMessage(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.ShowMessage(nullptr, QString());
    }
    return rc;
}

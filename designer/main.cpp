// PnDesigner: the panel editor.
#include "common/DataFolder.h"
#include "common/LogFile.h"
#include "designer/model/PnModelKinds.h"
#include "designer/widgets/PnButtonKinds.h"
#include "designer/widgets/PnWidgetKinds.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PnDesigner"));
    QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panelon panel editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("panel"), QStringLiteral("Panel file to open"), QStringLiteral("[panel]"));
    parser.process(app);

    auto folder = pn::ensureDataFolder();
    if (folder)
        PnLog().setFileName(QDir(folder.value()).filePath(QStringLiteral("editor_log.txt")));
    PnLog().Info(QStringLiteral("PnDesigner ") + QApplication::applicationVersion() + QStringLiteral(" started"));

    RegisterModelKinds();
    RegisterGaugeKinds();
    RegisterButtonKinds();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PnDesigner"));
    window.resize(1280, 860);
    window.show();
    const int rc = app.exec();
    PnLog().Info(QStringLiteral("PnDesigner closed"));
    return rc;
}

// PnServer: the tray server.
#include "common/DataFolder.h"
#include "common/LogFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PnServer"));
    QApplication::setApplicationVersion(QStringLiteral(PN_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panelon server"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    auto folder = pn::ensureDataFolder();
    if (folder) {
        const QString log = QDir(folder.value()).filePath(QStringLiteral("app_log.txt"));
        QFile(log).resize(0);
        PnLog().setFileName(log);
    }
    PnLog().Info(QStringLiteral("PnServer ") + QApplication::applicationVersion() + QStringLiteral(" started"));

    // SIGINT and SIGTERM end the event loop on the main thread.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
            QCoreApplication::quit();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    const int rc = app.exec();
    PnLog().Info(QStringLiteral("PnServer stopped"));
    return rc;
}

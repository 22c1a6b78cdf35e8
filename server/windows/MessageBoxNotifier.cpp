#include "server/windows/MessageBoxNotifier.h"

#include "server/core/ServerLog.h"

#include "common/LogFile.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const auto *open = qobject_cast<QMessageBox *>(w);
        if (open && open->isVisible() && open->text() == text)
            return;
    }
    auto *box = new QMessageBox(icon, QStringLiteral("Panelon Server"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ServerMessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void show(QMessageBox::Icon icon, const QString &text, bool box)
{
    std::fprintf(stderr, "PnServer: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!box)
        return;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        showBox(icon, text);
    else
        QMetaObject::invokeMethod(app, [icon, text] { showBox(icon, text); }, Qt::QueuedConnection);
}

} // namespace

void TMessageBoxNotifier::ShowMessage(const QString &text)
{
    LogInfo(text);
    show(QMessageBox::Information, text, m_boxes);
}

void TMessageBoxNotifier::ShowError(const QString &text)
{
    PnLog().Error(text);
    show(QMessageBox::Critical, text, m_boxes);
}

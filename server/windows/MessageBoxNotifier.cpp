/*
 * Sends a message to the log, to standard error and to a box that doesn't block. The public calls
 * meet in show, which moves the box to the application's thread; there showBox opens it, drops a
 * duplicate or queues it in m_waiting. ShowBoxesOver ends the holding through ownerOnScreen, at
 * once or when ExposeWatch sees the owner's first expose.
 */
#include "server/windows/MessageBoxNotifier.h"

#include "server/core/ServerLog.h"

#include "common/LogFile.h"

#include <QApplication>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Calls back once when the watched window is first on screen.
class ExposeWatch final : public QObject {
public:
    // The window is the parent, so a window destroyed before it is shown takes the watch with it.
    ExposeWatch(QWindow *window, std::function<void()> onScreen) : QObject(window), m_onScreen(std::move(onScreen))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event also comes when a window goes off screen, hence the isExposed test.
        if (event->type() == QEvent::Expose && m_onScreen && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // After the window's own handling of its first expose.
            QMetaObject::invokeMethod(this, [this, onScreen = std::move(m_onScreen)] {
                onScreen();
                deleteLater();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_onScreen;
};

bool isOpen(const QString &text)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const auto *open = qobject_cast<QMessageBox *>(w);
        if (open && open->isVisible() && open->text() == text)
            return true;
    }
    return false;
}

} // namespace

void TMessageBoxNotifier::ShowMessage(const QString &text)
{
    LogInfo(text);
    show(QMessageBox::Information, text);
}

void TMessageBoxNotifier::ShowError(const QString &text)
{
    PnLog().Error(text);
    show(QMessageBox::Critical, text);
}

void TMessageBoxNotifier::show(QMessageBox::Icon icon, const QString &text)
{
    std::fprintf(stderr, "PnServer: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!m_boxes)
        return;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        showBox(icon, text);
        return;
    }
    // The weak reference lets a notifier that is gone by the time the loop runs this be skipped.
    // It needs a notifier owned by a shared_ptr; otherwise it is empty and no box opens.
    QMetaObject::invokeMethod(app, [self = weak_from_this(), icon, text] {
        if (const auto notifier = self.lock())
            notifier->showBox(icon, text);
    }, Qt::QueuedConnection);
}

void TMessageBoxNotifier::showBox(QMessageBox::Icon icon, const QString &text)
{
    // m_boxes is tested again because StopBoxes may have run while the call was queued.
    if (!m_boxes || isOpen(text))
        return;
    if (m_holding) {
        // A held text waits once, with the icon it came with first.
        if (std::none_of(m_waiting.begin(), m_waiting.end(), [&text](const auto &w) { return w.second == text; }))
            m_waiting.emplace_back(icon, text);
        return;
    }
    // A window hidden in the tray can't hold a box up where it is seen.
    QWidget *owner = m_owner && m_owner->isVisible() ? m_owner.data() : nullptr;
    auto *box = new QMessageBox(icon, QStringLiteral("Panelon Server"), text, QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("ServerMessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

void TMessageBoxNotifier::ShowBoxesOver(QWidget *owner)
{
    m_owner = owner;
    QWindow *window = owner ? owner->windowHandle() : nullptr;
    // A widget that was never shown may have no native window yet; winId creates it, so there is
    // something to watch.
    if (owner && !window) {
        owner->winId();
        window = owner->windowHandle();
    }
    if (!window || window->isExposed()) {
        ownerOnScreen();
        return;
    }
    new ExposeWatch(window, [self = weak_from_this()] {
        if (const auto notifier = self.lock())
            notifier->ownerOnScreen();
    });
}

void TMessageBoxNotifier::ownerOnScreen()
{
    // Cleared before the loop, or showBox would put each text straight back into m_waiting.
    m_holding = false;
    for (const auto &[icon, text] : std::exchange(m_waiting, {}))
        showBox(icon, text);
}

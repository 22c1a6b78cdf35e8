#pragma once
// Drives windows that block while they are open: a user's step opens a
// modal dialog, message box, file dialog or menu, and the checks run on it
// from inside its own event loop once it is on screen.
#include "look/ReadableLook.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace pntest::look {

using Inspect = std::function<void(QWidget *)>;

// The window a user sees on top: an open popup or menu first, else the
// active modal window.
inline QWidget *topWindow()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

// Runs open() and hands each window that then comes on top, in turn, to
// the next of inspects. An inspect either closes its window, or queues the
// user's next step with later() (a step that brings up the next window of
// the list); it may also open and check windows of its own with a nested
// whileOpen. Fails the test when a window doesn't come.
inline void whileOpen(const char *what, const std::function<void()> &open, std::vector<Inspect> inspects)
{
    QPointer<QWidget> last = topWindow();
    std::size_t next = 0;
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget *w = topWindow();
        if (next >= inspects.size() || !w || w == last || !w->isVisible())
            return;
        last = w;
        // Windows a nested step opens are its own.
        timer->stop();
        inspects[next++](w);
        // A check that stopped half-way must not leave its window blocking.
        if (::testing::Test::HasFatalFailure() && last)
            last->close();
        if (next < inspects.size())
            timer->start();
    });
    timer->start();
    open();
    if (next < inspects.size())
        pntest::waitUntil([&] { return next >= inspects.size(); }, 5000);
    timer->stop();
    delete timer;
    if (next < inspects.size())
        ADD_FAILURE() << what << ": window " << next + 1 << " of " << inspects.size() << " did not open";
}

inline void whileOpen(const char *what, const std::function<void()> &open, Inspect inspect)
{
    whileOpen(what, open, std::vector<Inspect>{std::move(inspect)});
}

// The user's next step, once the current check has returned.
inline void later(std::function<void()> step)
{
    QTimer::singleShot(0, std::move(step));
}

// An inspect that checks the window (expectReadable) and closes it.
inline Inspect checkAndClose(const QString &name)
{
    return [name](QWidget *w) {
        expectReadable(w, name);
        w->close();
    };
}

// A right click's context menu request, as the mouse sends it.
inline void contextMenuOn(QWidget *w, QPoint at)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
}

} // namespace pntest::look

#pragma once
// What a user does with keys, mouse and wheel on the designer's real
// widgets: click into a field and type, pick a canvas menu item, turn the
// wheel over a widget. Events go through the application as the window
// system would hand them in.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QtTest/QTest>
#include <qpa/qwindowsysteminterface.h>

namespace pntest {

// Makes the window the active one, so a click gives focus as on a desktop.
inline bool activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Clicks into the field, selects what it holds and types text over it;
// presses Return afterwards only when asked, so the text may stay typed
// but not confirmed.
inline void typeInto(QWidget *field, const QString &text, bool pressReturn)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(8, field->height() / 2));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    if (pressReturn)
        QTest::keyClick(field, Qt::Key_Return);
}

// Turns the wheel one notch down over the middle of the widget, delivered
// like a window system's wheel event (to whatever lies at that point, and
// on to its parents while nobody takes it).
inline void wheelDownOver(QWidget *widget)
{
    QWidget *top = widget->window();
    const QPoint local = widget->mapTo(top, widget->rect().center());
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), QPointF(local), QPointF(top->mapToGlobal(local)),
                                             QPoint(), QPoint(0, -120));
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

// The action of a menu (or of one of its submenus) by its caption.
inline QAction *menuItem(QMenu &menu, const QString &caption)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == caption)
            return action;
        if (QMenu *sub = action->menu())
            if (QAction *found = menuItem(*sub, caption))
                return found;
    }
    return nullptr;
}

} // namespace pntest

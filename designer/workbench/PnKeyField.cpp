#include "designer/workbench/PnKeyField.h"
#include "common/QtVirtualKeys.h"

#include <QKeyEvent>

TPnKeyField::TPnKeyField(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

int TPnKeyField::VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    int code = pn::virtualKeyFromQtKey(qtKey, modifiers);
    if (code == 0 && !text.isEmpty()) {
        // Qt codes the printable keys by their upper-case character.
        const QChar c = text.at(0).toUpper();
        code = pn::virtualKeyFromQtKey(c.unicode(), modifiers);
    }
    return code;
}

bool TPnKeyField::event(QEvent *event)
{
    if (!isEnabled())
        return QLineEdit::event(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The field wants every key, also those bound to a menu shortcut.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab and Backtab would move the focus before keyPressEvent sees them.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void TPnKeyField::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->isAutoRepeat())
        return;
    emit keyPressed(event->key(), event->modifiers(), event->text());
}

#pragma once
// The read-only key field of the button panels: a key is entered by
// pressing it while the field has the focus. Every key press reaches the
// field, Tab and the keys that would otherwise trigger a shortcut included;
// the field itself never changes its text.
#include <QLineEdit>

class TPnKeyField final : public QLineEdit {
    Q_OBJECT
public:
    explicit TPnKeyField(QWidget *parent = nullptr);

    // The virtual-key code of a key event: from its Qt key, or, for a key
    // Qt has no code for, from the character it typed; 0 when neither names
    // a key.
    static int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);

signals:
    // A key went down (auto-repeats are left out, so a held Ctrl does not
    // switch itself on and off).
    void keyPressed(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

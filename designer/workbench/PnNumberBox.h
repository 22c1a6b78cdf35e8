#pragma once
// Number boxes of the property panels. A stock spin box refuses the key
// that takes the typed number out of range, so "400" typed into a 0..50
// box becomes 40; these accept the text while it is typed and clamp it to
// the nearest bound when it is committed, so "400" becomes 50 and "-50"
// in a box from 0 becomes 0. Text that is no number at all (or nothing)
// brings the previous value back.
#include <QDoubleSpinBox>
#include <QSpinBox>

// A box (number, choice or colour) that turns its value by the wheel only
// while it has the focus; otherwise the wheel goes on to what holds it, so
// scrolling a panel over its boxes scrolls the panel and changes nothing.
void TakeWheelOnlyWithFocus(QWidget *box);

class TPnNumberBox final : public QSpinBox {
    Q_OBJECT
public:
    explicit TPnNumberBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

class TPnFloatBox final : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TPnFloatBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

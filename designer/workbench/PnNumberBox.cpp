/*
 * Two spin boxes that accept out-of-range numbers while they are typed, and an event filter that
 * holds back the wheel. validate() calls such a number unfinished instead of wrong, so the base
 * class lets the key through; when the edit ends, the base class hands the text to fixup(), which
 * clamps it. Both strip prefix and suffix first and read numbers in the box's own locale, so they
 * agree on what counts as a number.
 */
#include "designer/workbench/PnNumberBox.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace {

class WheelOnlyWithFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *box = qobject_cast<QWidget *>(watched);
        if (!box || box->hasFocus())
            return false;
        // Not taken: the window system's delivery passes it to the parents.
        event->ignore();
        // True keeps the box from seeing the event; its ignored state is what sends it on.
        return true;
    }
};

// The typed text without prefix, suffix and blanks.
QString bareNumber(const QString &prefix, const QString &suffix, QString text)
{
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

// Both boxes pass true for allowNegative even when their range starts at 0, so that a minus sign
// can be typed and the number clamped later.
bool isPartialNumber(const QString &text, bool allowNegative)
{
    return text.isEmpty() || (allowNegative && text == QLatin1String("-")) || text == QLatin1String("+");
}

} // namespace

TPnNumberBox::TPnNumberBox(QWidget *parent) : QSpinBox(parent)
{
    // Applies when fixup() leaves the text unusable, for example empty.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QValidator::State TPnNumberBox::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    const QString text = bareNumber(prefix(), suffix(), input);
    if (isPartialNumber(text, true))
        return QValidator::Intermediate;
    bool ok = false;
    // Read as 64 bits, so a number too large for int, such as 3000000000, still parses and is
    // clamped to the maximum.
    const qlonglong value = locale().toLongLong(text, &ok);
    if (!ok)
        return QValidator::Invalid;
    return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TPnNumberBox::fixup(QString &input) const
{
    const QString text = bareNumber(prefix(), suffix(), input);
    bool ok = false;
    const qlonglong value = locale().toLongLong(text, &ok);
    if (!ok)
        return;
    // Clamping comes before the cast to int, which would otherwise cut off large values.
    const qlonglong clamped = std::clamp<qlonglong>(value, minimum(), maximum());
    input = prefix() + textFromValue(static_cast<int>(clamped)) + suffix();
}

TPnFloatBox::TPnFloatBox(QWidget *parent) : QDoubleSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QValidator::State TPnFloatBox::validate(QString &input, int &pos) const
{
    const QString text = bareNumber(prefix(), suffix(), input);
    if (isPartialNumber(text, true))
        return QValidator::Intermediate;
    bool ok = false;
    const double value = locale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) {
        // A decimal point or digits still being typed are the stock box's
        // business; only out-of-range numbers are ours.
        return QDoubleSpinBox::validate(input, pos);
    }
    // In range, the stock check still decides, as it also limits the decimals.
    return value >= minimum() && value <= maximum() ? QDoubleSpinBox::validate(input, pos)
                                                    : QValidator::Intermediate;
}

void TPnFloatBox::fixup(QString &input) const
{
    const QString text = bareNumber(prefix(), suffix(), input);
    bool ok = false;
    const double value = locale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return;
    input = prefix() + textFromValue(std::clamp(value, minimum(), maximum())) + suffix();
}

void TakeWheelOnlyWithFocus(QWidget *box)
{
    if (!box)
        return;
    // Wheel focus would hand the box the focus on the first notch.
    if (box->focusPolicy() == Qt::WheelFocus)
        box->setFocusPolicy(Qt::StrongFocus);
    // The box owns its filter, which is therefore freed with it.
    box->installEventFilter(new WheelOnlyWithFocus(box));
}

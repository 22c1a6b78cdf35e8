/*
 * Offers named colours in a fixed front part of the list and uses at most one entry after them for
 * a colour without a name. m_color holds the last colour reported, and both paths, the user's
 * choice and setColor, compare with it before they emit.
 */
#include "designer/workbench/PnColorBox.h"

#include <QPainter>
#include <QPixmap>

namespace {

QIcon swatch(pn::Argb color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(QRect(0, 0, 16, 16), QColor::fromRgba(color));
    p.setPen(Qt::gray);
    // An outline covers one pixel more than its rectangle's size, so 15 fills the 16 pixels.
    p.drawRect(QRect(0, 0, 15, 15));
    return QIcon(pixmap);
}

} // namespace

TPnColorBox::TPnColorBox(QWidget *parent) : QComboBox(parent)
{
    for (const pn::ColorName &entry : pn::colorNameTable()) {
        addItem(swatch(entry.value), QString::fromUtf16(entry.name), QVariant::fromValue(entry.value));
    }
    m_namedCount = count();
    setMaxVisibleItems(20);
    setCurrentIndex(0);
    // Connected after filling, so the first selection emits nothing.
    connect(this, &QComboBox::currentIndexChanged, this, &TPnColorBox::onIndexChanged);
}

void TPnColorBox::setColor(pn::Argb color)
{
    {
        // Silences the index changes below; the signal is sent once, at the end.
        QSignalBlocker block(this);
        int named = -1;
        for (int i = 0; i < m_namedCount && named < 0; ++i)
            if (itemData(i).value<pn::Argb>() == color)
                named = i;
        if (named >= 0) {
            // Selected before the extra entry goes, so the removal cannot hit the current one.
            setCurrentIndex(named);
            if (count() > m_namedCount)
                removeItem(m_namedCount);
        } else {
            const QString text = pn::colorToText(color);
            if (count() == m_namedCount)
                addItem(swatch(color), text, QVariant::fromValue(color));
            else {
                setItemText(m_namedCount, text);
                setItemIcon(m_namedCount, swatch(color));
                setItemData(m_namedCount, QVariant::fromValue(color));
            }
            setCurrentIndex(m_namedCount);
        }
    }
    if (m_color != color) {
        m_color = color;
        emit colorChanged(color);
    }
}

void TPnColorBox::onIndexChanged(int index)
{
    if (index < 0)
        return;
    const auto color = itemData(index).value<pn::Argb>();
    if (color != m_color) {
        m_color = color;
        emit colorChanged(color);
    }
}

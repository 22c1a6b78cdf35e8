#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"

#include <QMouseEvent>

TPnHoverLabel::TPnHoverLabel(const QString &text, bool hoverColour, QWidget *parent)
    : QLabel(text, parent), m_hoverColour(hoverColour)
{
    setAlignment(Qt::AlignCenter);
    setFixedSize(121, 40);
    setCursor(Qt::PointingHandCursor);
    // The bars of every server window caption their labels alike.
    setFont(pn::serverlook::arialPixels(21));
    setTextColour("#FFFFFF");
}

void TPnHoverLabel::setTextColour(const char *colour)
{
    // Through the palette: a style sheet here would also reach any dialog
    // this label's window opens.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(QLatin1String(colour)));
    setPalette(p);
}

void TPnHoverLabel::enterEvent(QEnterEvent *event)
{
    if (m_hoverColour)
        setTextColour("#00FFFF");
    QLabel::enterEvent(event);
}

void TPnHoverLabel::leaveEvent(QEvent *event)
{
    setTextColour("#FFFFFF");
    QLabel::leaveEvent(event);
}

void TPnHoverLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setTextColour("#00B7B7");
    QLabel::mousePressEvent(event);
}

void TPnHoverLabel::mouseReleaseEvent(QMouseEvent *event)
{
    setTextColour("#FFFFFF");
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

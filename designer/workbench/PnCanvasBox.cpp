/*
 * Holds an off-screen image of the widget's own fixed size, copies the exposed part of it to the
 * screen, and passes mouse events to callbacks that may be left unset.
 */
#include "designer/workbench/PnCanvasBox.h"

#include <QMouseEvent>
#include <QPainter>

TPnCanvasBox::TPnCanvasBox(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held.
    setMouseTracking(true);
    // Tells Qt that painting covers every pixel, so it need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPnCanvasBox::SetBitmapSize(int width, int height)
{
    Bitmap = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    Bitmap.fill(Qt::transparent);
    setFixedSize(width, height);
    update();
}

void TPnCanvasBox::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Replaces the target pixels, alpha included, instead of blending with them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(event->rect(), Bitmap, event->rect());
}

void TPnCanvasBox::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position(), event->globalPosition().toPoint());
}

void TPnCanvasBox::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(event->position(), event->buttons());
}

void TPnCanvasBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(event->position());
}

void TPnCanvasBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDblClick)
        OnDblClick(event->button(), event->position(), event->globalPosition().toPoint());
}

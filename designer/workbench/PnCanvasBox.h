#pragma once
// The design canvas: shows its bitmap at its own size and hands every
// mouse event, in canvas coordinates, to the window that edits the panel.
#include <QImage>
#include <QWidget>
#include <functional>

class TPnCanvasBox final : public QWidget {
    Q_OBJECT
public:
    explicit TPnCanvasBox(QWidget *parent = nullptr);

    // Gives the canvas a new bitmap of the size, cleared, and takes the size.
    void SetBitmapSize(int width, int height);
    QImage Bitmap;

    std::function<void(Qt::MouseButton, QPointF, QPoint globalPos)> OnMouseDown;
    std::function<void(QPointF, Qt::MouseButtons)> OnMouseMove;
    std::function<void(QPointF)> OnMouseUp;
    std::function<void(Qt::MouseButton, QPointF, QPoint globalPos)> OnDblClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

#pragma once
// The clickable text labels of the server's windows: white, aqua while the
// pointer is over them (when hovering is on), #00B7B7 while pressed.
#include <QLabel>

class TPnHoverLabel : public QLabel {
    Q_OBJECT
public:
    TPnHoverLabel(const QString &text, bool hoverColour, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setTextColour(const char *colour);
    bool m_hoverColour;
};

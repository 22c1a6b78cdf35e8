#pragma once
// A colour combo box: the named colours with a swatch each, plus the
// current colour as "#AARRGGBB" when it has no name. colorChanged fires on
// every change of the colour, from the user or from setColor.
#include "common/ColorText.h"

#include <QComboBox>

class TPnColorBox final : public QComboBox {
    Q_OBJECT
public:
    explicit TPnColorBox(QWidget *parent = nullptr);

    pn::Argb color() const { return m_color; }
    void setColor(pn::Argb color);

signals:
    void colorChanged(pn::Argb color);

private:
    void onIndexChanged(int index);

    pn::Argb m_color = 0;
    int m_namedCount = 0;
};

#pragma once
// Helpers for the tests of the real panel kinds: element text of one object,
// reading an element back through the object list reader, and offscreen
// rendering for pixel probes.
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnModelKinds.h"
#include "designer/model/PnProjectContainer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace pntest {

// The object's element {class: body}, compact.
inline std::string elementText(TPnCustomObject &object)
{
    pn::Json list = pn::Json::array();
    object.SaveToJSON(list);
    EXPECT_EQ(list.size(), 1u);
    return pn::writeJson(list.at(0), pn::JsonLayout::Compact).toStdString();
}

// Reads one element through the object list reader; null when nothing was
// added.
inline std::unique_ptr<TPnCustomObject> readElement(const std::string &text, TProjectDataObject *data,
                                                    bool designMode = false)
{
    RegisterModelKinds();
    auto parsed = pn::parseJson(QByteArray::fromStdString("[" + text + "]"));
    EXPECT_TRUE(bool(parsed));
    TPnObjectList list;
    LoadObjectList(parsed.value(), list, nullptr, data, designMode);
    if (list.empty())
        return nullptr;
    return std::move(list.front());
}

// Saves, reads back and saves again; the two texts must be equal.
inline void expectStableRoundTrip(TPnCustomObject &object, TProjectDataObject *data)
{
    const std::string first = elementText(object);
    auto again = readElement(first, data);
    ASSERT_TRUE(again);
    EXPECT_EQ(elementText(*again), first);
}

// Draws the object on a black canvas of the given size.
inline QImage render(TPnCustomObject &object, QSize size, bool designFrame = false)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0xFF000000);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    object.Draw(p, designFrame);
    p.end();
    return image;
}

// Pixels inside `area` for which `match` holds.
template <class Pred>
int countPixels(const QImage &image, QRect area, Pred match)
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(QColor::fromRgba(image.pixel(x, y))))
                ++n;
    return n;
}

inline bool isYellowish(const QColor &c) { return c.red() > 150 && c.green() > 150 && c.blue() < 90; }
inline bool isWhitish(const QColor &c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; }
inline bool isBlack(const QColor &c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; }

// The default fill object with the given colour name.
inline std::string defaultFill(const char *color)
{
    return std::string(R"({"color":")") + color
           + R"(","kind":"None","bitmap":"","gradient":{"color":"Black","color1":"White","start_position":"0:0","stop_position":"0:1","style":"Linear"}})";
}

} // namespace pntest

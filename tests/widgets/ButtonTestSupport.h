#pragma once
// Helpers of the button tests: a hand-set clock for the blink rule, objects
// of each button kind by class name, and saving or painting one object.
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonCore.h"
#include "designer/widgets/PnButtonKinds.h"

#include <QImage>
#include <QPainter>
#include <memory>

namespace buttontest {

inline const char *const kButtonKinds[] = {"TPnButtonObject", "TPnIconButtonObject", "TPnImageButtonObject"};

// Installs itself as the buttons' clock for its lifetime.
class FakeClock {
public:
    explicit FakeClock(qint64 startMs = 0) : now(startMs)
    {
        m_previous = pn::setButtonClock([this] { return pn::ButtonTime(now); });
    }
    ~FakeClock() { pn::setButtonClock(std::move(m_previous)); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    qint64 now;

private:
    pn::ButtonClock m_previous;
};

inline std::unique_ptr<TPnButtonCore> makeButton(const char *className, TProjectDataObject *data)
{
    RegisterButtonKinds();
    auto object = CreatePnObject(className, data);
    auto *button = dynamic_cast<TPnButtonCore *>(object.get());
    if (!button)
        return nullptr;
    object.release();
    return std::unique_ptr<TPnButtonCore>(button);
}

// The object's element ({class name: body}) as compact text.
inline QByteArray saveElement(TPnCustomObject &object)
{
    pn::Json objects = pn::Json::array();
    object.SaveToJSON(objects);
    return pn::writeJson(objects.at(0));
}

// Paints one object on a black canvas, as the container's paint would.
inline QImage paint(TPnCustomObject &object, int width, int height, bool designFrame = false)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    object.Draw(painter, designFrame);
    return image;
}

inline QImage solidImage(QColor color, int size = 4)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace buttontest

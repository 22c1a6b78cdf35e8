#include "designer/widgets/PnGaugeSupport.h"
#include "common/NumberText.h"
#include "designer/model/PnNotifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pn {

const QString kPropertyValueError = QStringLiteral("#287, Object Propertie Value Error: ");

int truncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return int(value);
}

int roundToInt(double value)
{
    return truncToInt(std::isfinite(value) ? std::round(value) : value);
}

int saturateInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<int> gaugeBarEnd(bool horizontal, int left, int top, int width, int height, int marginBar,
                               int max, int value)
{
    if (max == 0)
        return std::nullopt;
    // In the order written, single precision; the integer differences are
    // formed before they are converted.
    const std::int64_t m = marginBar;
    if (horizontal) {
        const float s = float(std::int64_t(width) - 2 * m) / float(max);
        return truncToInt(float(m) + (float(left) + float(value) * s));
    }
    const float s = float(std::int64_t(height) - 2 * m) / float(max);
    return truncToInt(float(std::int64_t(top) + height) - (float(m) + float(value) * s));
}

QRectF edgeRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    return QRectF(QPointF(double(left), double(top)), QPointF(double(right), double(bottom)));
}

void drawBody(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int cornerRadius)
{
    const double r = std::max(0, cornerRadius);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(makeBrush(fill, rect));
    canvas.drawRoundedRect(rect, r, r);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(makePen(stroke, rect));
    canvas.drawRoundedRect(rect, r, r);
}

void fillSolid(QPainter &canvas, const QRectF &rect, Argb color, double cornerRadius)
{
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor::fromRgba(color));
    if (cornerRadius > 0)
        canvas.drawRoundedRect(rect, cornerRadius, cornerRadius);
    else
        canvas.drawRect(rect);
}

void drawStretched(QPainter &canvas, const QRectF &rect, const PnPicture &picture)
{
    if (picture.isEmpty())
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(rect, picture.image());
    canvas.restore();
}

bool wordToInt(const QString &value, int &field)
{
    const auto v = parseInt32(value, HexPrefix::Accepted);
    if (!v) {
        PnShowMessage(kPropertyValueError);
        return false;
    }
    field = *v;
    return true;
}

bool wordToColor(const QString &value, Argb &field)
{
    const auto c = colorFromText(value);
    if (!c) {
        PnShowMessage(kPropertyValueError);
        return false;
    }
    field = *c;
    return true;
}

bool wordToThickness(const QString &value, float &field)
{
    int v = 0;
    if (!wordToInt(value, v))
        return false;
    field = float(v);
    return true;
}

} // namespace pn

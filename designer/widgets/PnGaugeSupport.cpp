/*
 * Works out where a gauge's track and bar lie and which colour the bar takes, and fills the
 * resulting areas. gaugeBarRect takes the moving edge from gaugeBarEnd and the other three from
 * the same inset as gaugeTrackRect, so bar and track line up. Sums are widened to 64 bits first,
 * as they may leave the int range.
 */
#include "designer/widgets/PnGaugeSupport.h"

#include <cstdint>

namespace pn {

std::optional<int> gaugeBarEnd(bool horizontal, int left, int top, int width, int height, int marginBar,
                               int max, int value)
{
    if (max == 0)
        return std::nullopt;
    // In the order written, single precision; the integer differences are
    // formed before they are converted.
    const std::int64_t m = marginBar;
    // With left 10, width 120, margin 10 and max 100, one unit is one pixel, so value 50 ends at
    // 10 + (10 + 50) = 70, halfway along the track from 20 to 120.
    if (horizontal) {
        const float s = float(std::int64_t(width) - 2 * m) / float(max);
        return truncToInt(float(m) + (float(left) + float(value) * s));
    }
    const float s = float(std::int64_t(height) - 2 * m) / float(max);
    return truncToInt(float(std::int64_t(top) + height) - (float(m) + float(value) * s));
}

QRectF gaugeTrackRect(int left, int top, int width, int height, int marginBar)
{
    const std::int64_t l = left, t = top, m = marginBar;
    return edgeRect(l + m, t + m, l + width - m, t + height - m);
}

std::optional<QRectF> gaugeBarRect(bool horizontal, int left, int top, int width, int height, int marginBar,
                                   int max, int value)
{
    const auto e = gaugeBarEnd(horizontal, left, top, width, height, marginBar, max, value);
    if (!e)
        return std::nullopt;
    const std::int64_t l = left, t = top, m = marginBar;
    if (horizontal)
        return edgeRect(l + m, t + m, *e, t + height - m);
    return edgeRect(l + m, *e, l + width - m, t + height - m);
}

Argb gaugeBarColor(int value, int medium, int high, Argb lowColor, Argb medColor, Argb highColor)
{
    // Both limits are exclusive, and high is tested first: with medium 50 and high 80, value 80
    // still gives medColor and 81 gives highColor.
    if (value > high)
        return highColor;
    if (value > medium)
        return medColor;
    return lowColor;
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

bool setBoundsEvenIfRefused(TPnCustomObject &object, int left, int top, int width, int height)
{
    object.Left = left;
    object.Top = top;
    object.Width = width;
    object.Height = height;
    // The qualified name bypasses virtual dispatch; otherwise an override that calls this function
    // would be entered again without end.
    return object.TPnCustomObject::SetBounds(left, top, width, height);
}

} // namespace pn

/*
 * Turns the stored fill, stroke, font and alignment values into the brush, pen, font and flags
 * that QPainter takes. makeBrush and makePen share brushOf, which picks the paint by kind; a fill
 * hands over its gradient, a stroke passes null. Each call builds a new Qt object from its
 * arguments.
 */
#include "designer/model/PnGraphics.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>

namespace pn {

namespace {

QColor toQColor(Argb c)
{
    return QColor::fromRgba(c);
}

QBrush gradientBrush(const PnGradient &g, const QRectF &r)
{
    // Maps a relative point to canvas coordinates: x 0.5 in a rectangle with left 10 and width 200
    // becomes 110.
    auto at = [&r](const QPointF &p) { return QPointF(r.left() + p.x() * r.width(), r.top() + p.y() * r.height()); };
    if (g.Style == TPnGradientStyle::Radial) {
        // Radial ignores the start and stop points. The radius is half the longer side, so 200 x
        // 100 gives 100.
        QRadialGradient rg(r.center(), std::max(r.width(), r.height()) / 2);
        rg.setColorAt(0, toQColor(g.Color));
        rg.setColorAt(1, toQColor(g.Color1));
        return QBrush(rg);
    }
    QLinearGradient lg(at(g.StartPosition), at(g.StopPosition));
    lg.setColorAt(0, toQColor(g.Color));
    lg.setColorAt(1, toQColor(g.Color1));
    return QBrush(lg);
}

QBrush brushOf(TPnBrushKind kind, Argb color, const PnPicture &bitmap, const PnGradient *gradient, const QRectF &rect)
{
    switch (kind) {
    case TPnBrushKind::None:
        return Qt::NoBrush;
    case TPnBrushKind::Gradient:
        if (gradient)
            return gradientBrush(*gradient, rect);
        // Without a gradient, as for strokes, the kind falls back to a solid brush in the plain
        // colour.
        return QBrush(toQColor(color));
    case TPnBrushKind::Bitmap:
        if (!bitmap.isEmpty())
            return QBrush(bitmap.image());
        return Qt::NoBrush;
    default:
        return QBrush(toQColor(color));
    }
}

} // namespace

QBrush makeBrush(const PnFill &fill, const QRectF &rect)
{
    return brushOf(fill.Kind, fill.Color, fill.Bitmap, &fill.Gradient, rect);
}

QPen makePen(const PnStroke &stroke, const QRectF &rect)
{
    // The negated test also catches a NaN thickness.
    if (stroke.Kind == TPnBrushKind::None || !(stroke.Thickness > 0))
        return Qt::NoPen;
    QPen pen(brushOf(stroke.Kind, stroke.Color, stroke.Bitmap, nullptr, rect), stroke.Thickness);
    switch (stroke.Dash) {
    case TPnDash::Dash: pen.setStyle(Qt::DashLine); break;
    case TPnDash::Dot: pen.setStyle(Qt::DotLine); break;
    case TPnDash::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case TPnDash::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    // Solid and Custom both end up as a solid line.
    default: pen.setStyle(Qt::SolidLine); break;
    }
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QFont makeFont(const PnFont &font)
{
    QFont f(font.Family);
    // The size is in pixels, rounded and kept at 1 or more because Qt rejects a pixel size of 0 or
    // less; 0.4 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(font.Size))));
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    return f;
}

int textAlignFlags(TPnTextAlign horizontal, TPnTextAlign vertical)
{
    int flags = 0;
    switch (horizontal) {
    case TPnTextAlign::Leading: flags |= Qt::AlignLeft; break;
    case TPnTextAlign::Trailing: flags |= Qt::AlignRight; break;
    // Center lands in the default branch, as does any unknown value.
    default: flags |= Qt::AlignHCenter; break;
    }
    switch (vertical) {
    case TPnTextAlign::Leading: flags |= Qt::AlignTop; break;
    case TPnTextAlign::Trailing: flags |= Qt::AlignBottom; break;
    default: flags |= Qt::AlignVCenter; break;
    }
    return flags;
}

} // namespace pn

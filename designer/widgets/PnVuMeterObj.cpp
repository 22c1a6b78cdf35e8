/*
 * Maps a value onto an arc and draws it as a needle over a box and an optional picture. Each paint
 * clamps Value, turns it into a whole-degree angle in NeedleAngle, turns that into an end point in
 * NeedleOffset and draws a line from Pivot to it. An empty range has no angle; that absence passes
 * up as an empty optional until Draw makes it a logged failure. The settings are saved and loaded
 * as JSON keys, without Value.
 */
#include "designer/widgets/PnVuMeterObj.h"
#include "common/LogFile.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

TPnVuMeterObject::TPnVuMeterObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("VU Meter");
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFF000000;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
    Stroke.Thickness = 1;
    ArrowStroke.Kind = TPnBrushKind::Solid;
    ArrowStroke.Color = 0xFFFFFFFF;
    ArrowStroke.Thickness = 1;
}

void TPnVuMeterObject::Assign(const TPnCustomObject *source)
{
    // The base type is asked for, not the meter's own, because only placement is copied.
    if (const auto *s = AssignSource<TPnCustomObject>(source))
        AssignPlacement(*s, asGroupLock);
}

bool TPnVuMeterObject::SetBounds(int left, int top, int width, int height)
{
    return pn::setBoundsEvenIfRefused(*this, left, top, width, height);
}

// The upper limit goes first, so MinValue wins when the limits are crossed: Value 50 with MaxValue
// 20 and MinValue 80 becomes 20 and then 80.
void TPnVuMeterObject::ClampValue()
{
    if (Value > MaxValue)
        Value = MaxValue;
    if (Value < MinValue)
        Value = MinValue;
}

QPoint TPnVuMeterObject::Pivot() const
{
    // Positive offsets move the pivot right and down, so a positive CenterOffsetY puts it below
    // the bottom edge. The sums are 64-bit and saturate instead of wrapping.
    return QPoint(pn::saturateInt(std::int64_t(Left) + Width / 2 + CenterOffsetX),
                  pn::saturateInt(std::int64_t(Top) + Height + CenterOffsetY));
}

std::optional<int> TPnVuMeterObject::NeedleAngle() const
{
    if (MaxValue == MinValue)
        return std::nullopt;
    // p is the percentage still missing to MaxValue, cut to a whole number, so the needle moves in
    // steps of one percent of the arc. For 0 to 300 and Value 100, p is 66 and the share 0.34;
    // over a 90 degree arc from 0 that is 30.6, cut to 30. The 64-bit operands keep the product
    // from overflowing.
    const std::int64_t p = (std::int64_t(MaxValue) - Value) * 100 / (std::int64_t(MaxValue) - MinValue);
    const double share = double(100 - p) / 100.0;
    return pn::truncToInt(StartEngle + ArcLength * share);
}

std::optional<QPoint> TPnVuMeterObject::NeedleOffset() const
{
    const auto theta = NeedleAngle();
    if (!theta)
        return std::nullopt;
    // The angle goes through single precision, with pi as a float, before it
    // is widened again; the end point is the vector (L, L) turned by it.
    const float a = (float(std::int64_t(*theta) - 135) * 3.14159274f) / 180.0f;
    const double angle = a;
    const double l = ArrowLength;
    return QPoint(pn::roundToInt(l * std::cos(angle) - l * std::sin(angle)),
                  pn::roundToInt(l * std::cos(angle) + l * std::sin(angle)));
}

void TPnVuMeterObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        const QRectF r = pn::edgeRect(Left, Top, std::int64_t(Left) + Width, std::int64_t(Top) + Height);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        pn::drawStretched(canvas, pn::edgeRect(Left, Top, Right, Bottom), Background);
        const QPoint pivot = Pivot();
        // Must come before NeedleOffset, which does not limit the value itself; otherwise the
        // needle could leave its arc.
        ClampValue();
        const auto offset = NeedleOffset();
        // Thrown only to reach the log line below; the box, frame and picture painted so far
        // remain.
        if (!offset)
            throw std::runtime_error("Division by zero");
        const QPointF from(pivot);
        const QPointF to(double(pivot.x()) + offset->x(), double(pivot.y()) + offset->y());
        canvas.setBrush(Qt::NoBrush);
        // A needle pointing up or left gives a rectangle of negative size; normalizing it hands
        // makePen a proper one.
        canvas.setPen(pn::makePen(ArrowStroke, QRectF(from, to).normalized()));
        canvas.drawLine(from, to);
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("VU Canvas ") + QString::fromUtf8(e.what()));
    }
}

void TPnVuMeterObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys();
    b["start_angle"] = StartEngle;
    b["arc_length"] = ArcLength;
    b["min_value"] = MinValue;
    b["max_value"] = MaxValue;
    b["center_offset_x"] = CenterOffsetX;
    b["center_offset_y"] = CenterOffsetY;
    b["arrow_length"] = ArrowLength;
    b["arrow_width"] = ArrowWidth;
    b["variable"] = pn::toJson(Variable);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    b["arrow_stroke"] = pn::strokeToJson(ArrowStroke, pn::StrokeKeys::DashThickness);
    b["background"] = pn::pictureJson(Background);
    // After every key older files carry; readers that do not know it skip it.
    b["corner_radius"] = CornerRadius;
    AppendElement(objects, std::move(b));
}

void TPnVuMeterObject::LoadFromJSON(const pn::Json &body)
{
    // As both ends of the loop must belong to one object, jsonObject has to return body itself.
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // Base keys are taken first; a key unknown here too is skipped, so extra keys do no harm.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "start_angle") StartEngle = pn::jsonInt32(v);
        else if (k == "arc_length") ArcLength = pn::jsonInt32(v);
        else if (k == "min_value") MinValue = pn::jsonInt32(v);
        else if (k == "max_value") MaxValue = pn::jsonInt32(v);
        else if (k == "center_offset_x") CenterOffsetX = pn::jsonInt32(v);
        else if (k == "center_offset_y") CenterOffsetY = pn::jsonInt32(v);
        else if (k == "arrow_length") ArrowLength = pn::jsonInt32(v);
        else if (k == "arrow_width") ArrowWidth = pn::jsonInt32(v);
        else if (k == "variable") Variable = pn::jsonString(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "arrow_stroke") pn::strokeFromJson(v, ArrowStroke);
        else if (k == "background") pn::pictureFromJson(v, Background);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
    }
    // Left until the loop is over because keys may come in any order.
    UpdateEdges();
}

void RegisterPnVuMeterObject()
{
    RegisterPnObjectClass<TPnVuMeterObject>(QStringLiteral("TPnVuMeterObject"));
}

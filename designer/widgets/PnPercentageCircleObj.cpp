/*
 * Draws a gauge as two arcs on one ellipse, with a caption, the value and its unit in the middle.
 * PercentAbove turns Value into a whole percent of the range, ValueSweep turns that into degrees
 * of the track's sweep, and Draw paints the track first and the value arc over it. A range of zero
 * width passes through both as an empty optional, which Draw turns into an exception. LoadFromJSON
 * and RunFunction write fields that the next Draw reads.
 */
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// Qt measures arcs counter-clockwise in sixteenths of a degree.
int qtStartAngle(int degrees)
{
    // The minus turns clockwise degrees into Qt's direction, so 120 becomes -1920. The remainder
    // keeps the product within int and does not move the start, as 480 and 120 point the same way.
    return -(degrees % 360) * 16;
}

int qtSpanAngle(int degrees)
{
    // Clamped instead of reduced by a remainder, since 360 % 360 would turn a full circle into no
    // arc. 300 becomes -4800, while 450 is cut to 360 and becomes -5760.
    return -std::clamp(degrees, -360, 360) * 16;
}

} // namespace

TPnPercentageCircleObject::TPnPercentageCircleObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Circle");
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFFFFFFFF;
    Font.Size = 22;
    ValueFont.Size = 46;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
    ArcStroke.Kind = TPnBrushKind::Solid;
    ArcStroke.Color = 0xFF808080;
}

void TPnPercentageCircleObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnPercentageCircleObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    Fill = s->Fill;
    Stroke = s->Stroke;
    Thickness = s->Thickness;
    StartEngle = s->StartEngle;
    EndAngle = s->EndAngle;
    MinValue = s->MinValue;
    MaxValue = s->MaxValue;
    TextColor = s->TextColor;
    ValueColor = s->ValueColor;
    Font = s->Font;
    ValueFont = s->ValueFont;
}

std::optional<qint64> TPnPercentageCircleObject::PercentAbove() const
{
    if (MaxValue == MinValue)
        return std::nullopt;
    // Widened to 64 bits so that neither the differences nor the product with 100 can overflow.
    // The division drops the fraction: a range of 0 to 3 with Value 1 gives 200 / 3, or 66.
    return (std::int64_t(MaxValue) - Value) * 100 / (std::int64_t(MaxValue) - MinValue);
}

std::optional<int> TPnPercentageCircleObject::ValueSweep() const
{
    const auto p = PercentAbove();
    if (!p)
        return std::nullopt;
    // Value 75 in 0 to 100 leaves 25 above it, so q is 0.75 and a track of 300 degrees gives 225.
    // Nothing is clamped here: Value 150 gives 450, which qtSpanAngle later cuts to a full turn,
    // and Value -50 gives -150.
    const double q = double(100 - *p) / 100.0;
    return pn::truncToInt(EndAngle * q);
}

void TPnPercentageCircleObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    const auto sweep = ValueSweep();
    // Thrown ahead of the try block, because the catch below would otherwise turn it into the
    // painting message and the caller would never see it.
    if (!sweep)
        throw std::runtime_error("Division by zero");
    try {
        const std::int64_t l = Left, t = Top, w = Width, h = Height;
        const QRectF r = pn::edgeRect(l, t, l + w, t + h);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);

        const std::int64_t cx = l + w / 2, cy = t + h / 2;
        // A pen is centred on its path, so insetting by the whole Thickness leaves half a
        // Thickness free at the edge. Width 200 and Thickness 15 give rx 85 and a band from 77.5
        // to 92.5 pixels from the centre.
        const std::int64_t rx = w / 2 - Thickness, ry = h / 2 - Thickness;
        const QRectF arcRect = pn::edgeRect(cx - rx, cy - ry, cx + rx, cy + ry);
        // A copy, so the thickness and the bar colour set here never reach the ArcStroke that is
        // saved.
        PnStroke arc = ArcStroke;
        arc.Thickness = float(Thickness);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(pn::makePen(arc, arcRect));
        canvas.drawArc(arcRect, qtStartAngle(StartEngle), qtSpanAngle(EndAngle));
        arc.Color = BarColor;
        canvas.setPen(pn::makePen(arc, arcRect));
        canvas.drawArc(arcRect, qtStartAngle(StartEngle), qtSpanAngle(*sweep));

        const int centred = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip;
        const QFont valueFont = pn::makeFont(ValueFont);
        canvas.setFont(valueFont);
        canvas.setPen(QColor::fromRgba(ValueColor));
        canvas.drawText(pn::edgeRect(l, t + 10, l + w, t + h), centred, QString::number(Value));
        // The three text rectangles share their top and differ in their bottom, and vertical
        // centring moves a text by half that difference. The caption therefore sits th / 2 + 10
        // above the value and the unit as far below it: 40 pixels each way when th is 60.
        const std::int64_t th = pn::truncToInt(QFontMetricsF(valueFont).height());

        canvas.setFont(pn::makeFont(Font));
        canvas.setPen(QColor::fromRgba(TextColor));
        canvas.drawText(pn::edgeRect(l, t + 10, l + w, t + h - th - 20), centred, Text);
        canvas.drawText(pn::edgeRect(l, t + 10, l + w, t + h + th + 20), centred, ValueUnit);
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting PCircle -> Error "));
    }
}

void TPnPercentageCircleObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["text"] = pn::toJson(Text);
        k["unit"] = pn::toJson(ValueUnit);
        k["variable"] = pn::toJson(Variable);
        k["textcolor"] = pn::colorJson(TextColor);
        k["valuecolor"] = pn::colorJson(ValueColor);
    }, [&](pn::Json &k) {
        k["start_angle"] = StartEngle;
        k["end_angle"] = EndAngle;
        k["min_value"] = MinValue;
        k["max_value"] = MaxValue;
    });
    b["thickness"] = Thickness;
    b["bar_color"] = pn::colorJson(BarColor);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    b["astroke"] = pn::strokeToJson(ArcStroke, pn::StrokeKeys::DashThickness);
    b["font"] = pn::fontToJson(Font);
    b["value_font"] = pn::fontToJson(ValueFont);
    // After every key older files carry; readers that do not know it skip it.
    b["corner_radius"] = CornerRadius;
    AppendElement(objects, std::move(b));
}

void TPnPercentageCircleObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        if (k == "text") Text = pn::jsonString(v);
        else if (k == "unit") ValueUnit = pn::jsonString(v);
        else if (k == "variable") Variable = pn::jsonString(v);
        else if (k == "textcolor") TextColor = pn::jsonColor(v);
        else if (k == "valuecolor") ValueColor = pn::jsonColor(v);
        else if (k == "start_angle") StartEngle = pn::jsonInt32(v);
        else if (k == "end_angle") EndAngle = pn::jsonInt32(v);
        else if (k == "min_value") MinValue = pn::jsonInt32(v);
        else if (k == "max_value") MaxValue = pn::jsonInt32(v);
        else if (k == "thickness") Thickness = pn::jsonInt32(v);
        else if (k == "bar_color") BarColor = pn::jsonColor(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "astroke") pn::strokeFromJson(v, ArcStroke);
        else if (k == "font") pn::fontFromJson(v, Font);
        else if (k == "value_font") pn::fontFromJson(v, ValueFont);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
    }
    // The edges follow from position and size, which are complete only after the last key.
    UpdateEdges();
}

void TPnPercentageCircleObject::RunFunction(const QString &objectName, const QString &property,
                                            const QString &subProperty, const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        // Every matching check acts; a value that does not convert ends them.
        auto checks = [&]() {
            if (pn::applyLookWord(word, sub, value, &Fill, &Stroke) == pn::LookWord::Failed) {
                PnShowMessage(pn::kPropertyValueError);
                return;
            }
            if (word == QLatin1String("TEXT"))
                Text = value;
            if (word == QLatin1String("VARIABLE"))
                Variable = value;
            if (word == QLatin1String("UNIT"))
                ValueUnit = value;
            if (word == QLatin1String("VALUE") && !pn::wordToInt(value, Value))
                return;
            if (word == QLatin1String("THICKNESS") && !pn::wordToInt(value, Thickness))
                return;
            if (word == QLatin1String("TEXTCOLOR") && !pn::wordToColor(value, TextColor))
                return;
            // This is the last check, so a failed conversion has nothing left to stop.
            if (word == QLatin1String("VALUECOLOR"))
                pn::wordToColor(value, ValueColor);
        };
        // The early returns leave only the lambda, so the base class still gets the call after a
        // value that did not convert.
        checks();
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterPnPercentageCircleObject()
{
    RegisterPnObjectClass<TPnPercentageCircleObject>(QStringLiteral("TPnPercentageCircleObject"));
}

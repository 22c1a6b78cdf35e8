#include "designer/widgets/PnProgressObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <cstdint>

TPnProgressObject::TPnProgressObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Progress Bar");
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFF000000;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
    Stroke.Thickness = 1;
    Stroke.Dash = TPnDash::Solid;
}

void TPnProgressObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnProgressObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    Variable = s->Variable;
    CornerRadius = s->CornerRadius;
    BarColor = s->BarColor;
    LowValueColor = s->LowValueColor;
    MedValueColor = s->MedValueColor;
    HighValueColor = s->HighValueColor;
    Style = s->Style;
    Max = s->Max;
    Min = s->Min;
    Value = s->Value;
    MediumValue = s->MediumValue;
    HighValue = s->HighValue;
    MarginBar = s->MarginBar;
    Fill = s->Fill;
    Stroke = s->Stroke;
    Background = s->Background;
}

QRectF TPnProgressObject::TrackRect() const
{
    return pn::gaugeTrackRect(Left, Top, Width, Height, MarginBar);
}

std::optional<QRectF> TPnProgressObject::BarRect() const
{
    return pn::gaugeBarRect(Style == 1, Left, Top, Width, Height, MarginBar, Max, Value);
}

pn::Argb TPnProgressObject::CurrentBarColor() const
{
    return pn::gaugeBarColor(Value, MediumValue, HighValue, LowValueColor, MedValueColor, HighValueColor);
}

void TPnProgressObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        const QRectF r = pn::edgeRect(Left, Top, std::int64_t(Left) + Width, std::int64_t(Top) + Height);
        if (Background.isEmpty())
            pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        else
            pn::drawStretched(canvas, pn::edgeRect(Left, Top, Right, Bottom), Background);
        pn::fillSolid(canvas, TrackRect(), BarColor, 5);
        if (const auto bar = BarRect())
            pn::fillSolid(canvas, *bar, CurrentBarColor(), 5);
    } catch (const std::exception &) {
        // A bar that cannot be painted is left out without a word.
    }
}

void TPnProgressObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys();
    b["variable"] = pn::toJson(Variable);
    b["corner_radius"] = CornerRadius;
    b["style"] = Style;
    b["medium_value"] = MediumValue;
    b["high_value"] = HighValue;
    b["max"] = Max;
    b["min"] = Min;
    b["bar_offset_x"] = BarOffsetX;
    b["bar_offset_y"] = BarOffsetY;
    b["margin_bar"] = MarginBar;
    b["bar_color"] = pn::colorJson(BarColor);
    b["low_value_color"] = pn::colorJson(LowValueColor);
    b["med_value_color"] = pn::colorJson(MedValueColor);
    b["hight_value_color"] = pn::colorJson(HighValueColor);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["background"] = pn::toJson(BitmapToString(Background));
    AppendElement(objects, std::move(b));
}

void TPnProgressObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        if (k == "variable") Variable = pn::jsonString(v);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "style") Style = pn::jsonInt32(v);
        else if (k == "medium_value") MediumValue = pn::jsonInt32(v);
        else if (k == "high_value") HighValue = pn::jsonInt32(v);
        else if (k == "max") Max = pn::jsonInt32(v);
        else if (k == "min") Min = pn::jsonInt32(v);
        else if (k == "bar_offset_x") BarOffsetX = pn::jsonInt32(v);
        else if (k == "bar_offset_y") BarOffsetY = pn::jsonInt32(v);
        else if (k == "margin_bar") MarginBar = pn::jsonInt32(v);
        else if (k == "bar_color") BarColor = pn::jsonColor(v);
        else if (k == "low_value_color") LowValueColor = pn::jsonColor(v);
        else if (k == "med_value_color") MedValueColor = pn::jsonColor(v);
        else if (k == "hight_value_color") HighValueColor = pn::jsonColor(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "background") StringToBitmap(Background, pn::jsonString(v));
    }
    UpdateEdges();
}

void TPnProgressObject::RunFunction(const QString &objectName, const QString &property,
                                    const QString &subProperty, const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        if (word == QLatin1String("HIGHVALUECOLOR")) pn::wordToColor(value, HighValueColor);
        else if (word == QLatin1String("MEDVALUECOLOR")) pn::wordToColor(value, MedValueColor);
        else if (word == QLatin1String("LOWVALUECOLOR")) pn::wordToColor(value, LowValueColor);
        else if (word == QLatin1String("BARCOLOR")) pn::wordToColor(value, BarColor);
        else if (word == QLatin1String("MIN")) pn::wordToInt(value, Min);
        else if (word == QLatin1String("MAX")) pn::wordToInt(value, Max);
        else if (word == QLatin1String("VALUE")) pn::wordToInt(value, Value);
        else if (word == QLatin1String("MEDIUMVALUE")) pn::wordToInt(value, MediumValue);
        else if (word == QLatin1String("HIGHTVALUE")) pn::wordToInt(value, HighValue);
        else if (word == QLatin1String("MARGINBAR")) pn::wordToInt(value, MarginBar);
        else if (pn::applyLookWord(word, sub, value, &Fill, &Stroke) == pn::LookWord::Failed)
            PnShowMessage(pn::kPropertyValueError);
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterPnProgressObject()
{
    RegisterPnObjectClass<TPnProgressObject>(QStringLiteral("TPnProgressObject"));
}

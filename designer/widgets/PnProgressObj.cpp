/*
 * Draws a value as a bar on a track, over a box or a background picture. TrackRect, BarRect and
 * CurrentBarColor pass the fields to shared gauge functions, and Draw combines their results.
 * Copying, saving, loading and run-time words for the bar settings go through separate pn helpers,
 * so a new setting has to be considered in each of them.
 */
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
    pn::assignBarSettings(*this, *s);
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
    // Both thresholds are exclusive: with the defaults 60 and 80, a Value of 75 gets the middle
    // colour, and so does 80.
    return pn::gaugeBarColor(Value, MediumValue, HighValue, LowValueColor, MedValueColor, HighValueColor);
}

void TPnProgressObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        // The frame goes down first, so the box or picture, the track and the bar are painted over
        // it.
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        const QRectF r = pn::edgeRect(Left, Top, std::int64_t(Left) + Width, std::int64_t(Top) + Height);
        if (Background.isEmpty())
            pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        else
            pn::drawStretched(canvas, pn::edgeRect(Left, Top, Right, Bottom), Background);
        // BarColor fills the track; the bar's own colour comes from CurrentBarColor. Both have a
        // fixed corner radius of 5, while CornerRadius is used only for the box behind them.
        pn::fillSolid(canvas, TrackRect(), BarColor, 5);
        // With Max 0 there is no bar and the bare track stays visible.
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
    pn::saveBarKeys(b, *this);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["background"] = pn::pictureJson(Background);
    AppendElement(objects, std::move(b));
}

void TPnProgressObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // There is no third branch, so a key written by SaveToJSON is read back only if one of
        // these two functions knows it.
        if (!LoadBaseKey(k, v))
            pn::loadBarKey(k, v, *this);
    }
    UpdateEdges();
}

void TPnProgressObject::RunFunction(const QString &objectName, const QString &property,
                                    const QString &subProperty, const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        // The look words are tried only when runBarWord does not take the word. The message
        // appears only when a look word fails; an unknown word goes on to the base without one.
        if (!pn::runBarWord(word, value, *this)
            && pn::applyLookWord(word, sub, value, &Fill, &Stroke) == pn::LookWord::Failed)
            PnShowMessage(pn::kPropertyValueError);
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterPnProgressObject()
{
    RegisterPnObjectClass<TPnProgressObject>(QStringLiteral("TPnProgressObject"));
}

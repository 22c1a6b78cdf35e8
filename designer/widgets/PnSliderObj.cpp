/*
 * Turns the slider's numbers into pixels for painting and pointer positions back into numbers for
 * dragging. MouseDown arms a drag, each MouseMove during it runs ValueAt, stores the result in
 * Value and passes it to the project data, and MouseUp ends it. Draw reads the same Value for the
 * bar, the knob and the bar's colour, so they show the dragged value at the next paint. Style
 * selects the axis for both directions. Loading and run-time words go through the shared bar
 * helpers before the slider's own names are tried.
 */
#include "designer/widgets/PnSliderObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <cstdint>

TPnSliderObject::TPnSliderObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Slider");
    // With both body kinds None a new slider shows only its track, bar and knob; the body colours
    // matter once a kind is set.
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFF000000;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
    Stroke.Thickness = 1;
    FillSlider.Kind = TPnBrushKind::Solid;
    FillSlider.Color = 0xFF000000;
    StrokeSlider.Kind = TPnBrushKind::Solid;
    StrokeSlider.Color = 0xFFFFFFFF;
    StrokeSlider.Thickness = 1;
}

void TPnSliderObject::Assign(const TPnCustomObject *source)
{
    // A null result means the source cannot serve as a slider, and this object is then left
    // unchanged.
    const auto *s = AssignSource<TPnSliderObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    pn::assignBarSettings(*this, *s);
    BarOffsetX = s->BarOffsetX;
    BarOffsetY = s->BarOffsetY;
    FillSlider = s->FillSlider;
    StrokeSlider = s->StrokeSlider;
    SliderImage = s->SliderImage;
}

QRectF TPnSliderObject::TrackRect() const
{
    return pn::gaugeTrackRect(Left, Top, Width, Height, MarginBar);
}

std::optional<QRectF> TPnSliderObject::BarRect() const
{
    return pn::gaugeBarRect(Style == 1, Left, Top, Width, Height, MarginBar, Max, Value);
}

std::optional<QPoint> TPnSliderObject::KnobCenter() const
{
    // The bar's end is one coordinate along the slider's axis. The other is the middle of the
    // body, halved as an integer: Top 10 and Height 41 give y = 30. The sums are made in 64 bits
    // and then saturated, so they cannot wrap.
    const auto e = pn::gaugeBarEnd(Style == 1, Left, Top, Width, Height, MarginBar, Max, Value);
    if (!e)
        return std::nullopt;
    if (Style == 1)
        return QPoint(*e, pn::saturateInt(std::int64_t(Top) + Height / 2));
    return QPoint(pn::saturateInt(std::int64_t(Left) + Width / 2), *e);
}

pn::Argb TPnSliderObject::CurrentBarColor() const
{
    // Max is not passed, so both thresholds are in the units of Value, not percent of the range.
    return pn::gaugeBarColor(Value, MediumValue, HighValue, LowValueColor, MedValueColor, HighValueColor);
}

// Divides the pointer's distance from the track's start by the pixels per unit. With Left 0, Width
// 240, MarginBar 20 and Max 100 the track is 200 long and s is 2, so x = 120 gives pos 100 and
// value 50. Fractions are cut off: x = 121 still gives 50.
int TPnSliderObject::ValueAt(int x, int y) const
{
    const std::int64_t m = MarginBar;
    std::int64_t length, pos;
    if (Style == 1) {
        length = Width;
        pos = std::int64_t(x) - Left - m;
    } else {
        length = Height;
        // Screen y grows downward but the value grows upward, so the distance is taken from the
        // lower end. Top 0, Height 240, margin 20 and y = 60 give 160, which is value 80 at 2
        // pixels per unit.
        pos = (std::int64_t(Top) + Height - m) - y;
    }
    // A zero Max or a track of no length gives an infinite or undefined
    // scale; the conversion saturates, and 0 / 0 counts as 0.
    const float s = float(length - 2 * m) / float(Max);
    int v = pn::truncToInt(float(pos) / s);
    // Pulls a pointer beyond the track's ends back into range. Min is applied last and wins when
    // the two are crossed: Max 10 and Min 30 give 30 everywhere.
    if (v > Max)
        v = Max;
    if (v < Min)
        v = Min;
    return v;
}

void TPnSliderObject::MouseDown(int, int)
{
    // The press changes no value; the first move after it does.
    Dragging = true;
}

void TPnSliderObject::MouseMove(int x, int y)
{
    if (!Dragging)
        return;
    // Stored first and without condition, so the knob follows the pointer even when there is no
    // project data to tell.
    Value = ValueAt(x, y);
    if (ProjectData)
        ProjectData->SetVariableValue(Name, Variable, QString::number(Value), true);
}

void TPnSliderObject::MouseUp()
{
    Dragging = false;
}

void TPnSliderObject::Draw(QPainter &canvas, bool designFrame)
{
    // Outside the try, so an exception from here is not swallowed like a painting error.
    ApplyActions();
    try {
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        pn::drawStretched(canvas, pn::edgeRect(Left, Top, Right, Bottom), Background);
        // Widened before adding, so a large Left plus Width cannot overflow int.
        const QRectF r = pn::edgeRect(Left, Top, std::int64_t(Left) + Width, std::int64_t(Top) + Height);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        pn::fillSolid(canvas, TrackRect(), BarColor, 5);
        const auto bar = BarRect();
        const auto knob = KnobCenter();
        // With Max 0 there is no scale to place these on; the body and track already painted stay.
        if (!bar || !knob)
            return;
        pn::fillSolid(canvas, *bar, CurrentBarColor(), 5);

        const std::int64_t cx = knob->x(), cy = knob->y();
        const QRectF k = pn::edgeRect(cx - 20, cy - 20, cx + 20, cy + 20);
        // Fill and outline are two passes over the same 40 by 40 square, one without a pen and one
        // without a brush.
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(pn::makeBrush(FillSlider, k));
        canvas.drawEllipse(k);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(pn::makePen(StrokeSlider, k));
        canvas.drawEllipse(k);

        // The grip lines keep the knob fill's kind in the lines' colour.
        PnFill lines = FillSlider;
        lines.Color = LinesColor;
        canvas.setPen(Qt::NoPen);
        // Three bars, 2 wide and 24 long, lie across the direction of travel. For a horizontal
        // slider with cx = 100 the first spans x 92 to 94. The brush is made anew for each because
        // it is built for that bar's rectangle.
        for (int offset : {-7, 0, 7}) {
            const QRectF g = Style == 1 ? pn::edgeRect(cx + offset - 1, cy - 12, cx + offset + 1, cy + 12)
                                        : pn::edgeRect(cx - 12, cy + offset - 1, cx + 12, cy + offset + 1);
            canvas.setBrush(pn::makeBrush(lines, g));
            canvas.drawRect(g);
        }
    } catch (const std::exception &) {
        // A slider that cannot be painted is left out without a word.
    }
}

void TPnSliderObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys();
    b["variable"] = pn::toJson(Variable);
    b["corner_radius_slider"] = CornerRadiusSlider;
    pn::saveBarKeys(b, *this);
    b["sliderline_color"] = pn::colorJson(LinesColor);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["fill_slider"] = pn::fillToJson(FillSlider);
    b["stroke_slider"] = pn::strokeToJson(StrokeSlider, pn::StrokeKeys::ThicknessDash);
    b["background"] = pn::pictureJson(Background);
    b["slider"] = pn::pictureJson(SliderImage);
    AppendElement(objects, std::move(b));
}

void TPnSliderObject::LoadFromJSON(const pn::Json &body)
{
    // The iterator is compared with body.end(), so jsonObject must return body itself and not a
    // copy.
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // A key taken by the base or bar helper never reaches the names below, and one that nobody
        // knows is skipped.
        if (LoadBaseKey(k, v) || pn::loadBarKey(k, v, *this))
            continue;
        if (k == "corner_radius_slider") CornerRadiusSlider = pn::jsonInt32(v);
        else if (k == "sliderline_color") LinesColor = pn::jsonColor(v);
        else if (k == "fill_slider") pn::fillFromJson(v, FillSlider);
        else if (k == "stroke_slider") pn::strokeFromJson(v, StrokeSlider);
        else if (k == "slider") pn::pictureFromJson(v, SliderImage);
    }
    // Runs after the loop, when all keys have been applied in whatever order they came.
    UpdateEdges();
}

void TPnSliderObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                  const QString &value)
{
    if (objectName == Name) {
        // Property words match in any letter case, while the object name above must match exactly.
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        auto fillWord = [&](PnFill &fill) {
            if (pn::applyFillWord(sub, value, fill) == pn::LookWord::Failed)
                PnShowMessage(pn::kPropertyValueError);
        };
        auto strokeWord = [&](PnStroke &stroke) {
            if (pn::applyStrokeWord(sub, value, stroke) == pn::LookWord::Failed)
                PnShowMessage(pn::kPropertyValueError);
        };
        // The slider's own words are tried only when the shared bar words did not take this one.
        if (!pn::runBarWord(word, value, *this)) {
            if (word == QLatin1String("LINESCOLOR")) pn::wordToColor(value, LinesColor);
            else if (word == QLatin1String("FILL")) fillWord(Fill);
            else if (word == QLatin1String("STROKE")) strokeWord(Stroke);
            else if (word == QLatin1String("FILLON_SLIDER")) fillWord(FillSlider);
            else if (word == QLatin1String("STROKEON_SLIDER")) strokeWord(StrokeSlider);
        }
    }
    // The base gets every call, including those for other names and words already handled above.
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterPnSliderObject()
{
    RegisterPnObjectClass<TPnSliderObject>(QStringLiteral("TPnSliderObject"));
}

/*
 * Paints a whole number as a row of seven-segment digits and stores the display's settings as
 * JSON. Draw turns TestNumber into text with PadNumber, asks DigitsToDraw how many positions reach
 * the canvas, and hands each character to DrawDigit, which pairs the shapes from SegmentRects with
 * the colours from SegmentColor. SegmentRects and DigitsToDraw each work out the distance between
 * digits, so a change to one needs the same change in the other.
 */
#include "designer/widgets/PnLedObj.h"
#include "common/LogFile.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

TPnLedObject::TPnLedObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("LED");
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFF000000;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
}

void TPnLedObject::Assign(const TPnCustomObject *source)
{
    if (const auto *s = AssignSource<TPnCustomObject>(source))
        AssignPlacement(*s, asGroupLock);
}

bool TPnLedObject::SetBounds(int left, int top, int width, int height)
{
    return pn::setBoundsEvenIfRefused(*this, left, top, width, height);
}

QString TPnLedObject::PadNumber(int number, int length)
{
    QString text = QString::number(number);
    // The cap limits the text that a huge Digits value can produce. 35 with length 5 becomes
    // 00035; a zero or negative length adds nothing.
    const int target = std::min(length, kMaxDigits);
    if (text.size() < target)
        text.prepend(QString(target - text.size(), QLatin1Char('0')));
    return text;
}

pn::Argb TPnLedObject::SegmentColor(int pattern, int bit) const
{
    // Shifting a 32-bit int by a negative count or by 32 or more is undefined in C++, so such a
    // bit is logged and shown as unlit.
    if (bit < 0 || bit > 31) {
        PnLog().WriteLine(QStringLiteral("LED 201: segment bit %1 out of range").arg(bit));
        return BackgroundColor;
    }
    return (pattern >> bit) & 1 ? LedColor : BackgroundColor;
}

std::array<QRectF, 7> TPnLedObject::SegmentRects(int position) const
{
    // x0 and y0 are the left and top of segment a; x0 includes one StrokeWidth because e and f lie
    // to its left. With Left and Top 0, Height 200 and the default sizes, h is 100, y0 is 5, and
    // x0 is 20 for position 0 and 140 for position 1. Segment g then covers y 90 to 105 and d ends
    // at 190.
    const std::int64_t s = StrokeWidth, w = LedWidth, h = Height / 2;
    const std::int64_t y0 = std::int64_t(Top) + LedTopMargin;
    const std::int64_t x0 = std::int64_t(Left) + LedLeftMargin + s + position * (w + 2 * s + LedSpacing);
    return {
        pn::edgeRect(x0, y0, x0 + w, y0 + s),                             // a
        pn::edgeRect(x0 + w, y0 + s, x0 + w + s, y0 + h - s),             // b
        pn::edgeRect(x0 + w, y0 + h, x0 + w + s, y0 + 2 * h - 2 * s),     // c
        pn::edgeRect(x0, y0 + 2 * h - 2 * s, x0 + w, y0 + 2 * h - s),     // d
        pn::edgeRect(x0 - s, y0 + h, x0, y0 + 2 * h - 2 * s),             // e
        pn::edgeRect(x0 - s, y0 + s, x0, y0 + h - s),                     // f
        pn::edgeRect(x0, y0 + h - s, x0 + w, y0 + h),                     // g
    };
}

void TPnLedObject::DrawDigit(QPainter &canvas, int position, QChar digit)
{
    try {
        // Any other character is drawn as 0, which keeps the index inside the ten patterns.
        const int d = digit >= QLatin1Char('0') && digit <= QLatin1Char('9') ? digit.unicode() - u'0' : 0;
        const int pattern = SegmentPatterns[size_t(d)];
        const auto rects = SegmentRects(position);
        // The rectangles run from a to g while a is the highest of the seven bits, hence 6 - i.
        // Unlit segments are painted too, in the background colour.
        for (int i = 0; i < 7; ++i)
            pn::fillSolid(canvas, rects[size_t(i)], SegmentColor(pattern, 6 - i), LedCornerRadius);
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("LED 202: ") + QString::fromUtf8(e.what()));
    }
}

int TPnLedObject::DigitsToDraw(double canvasRight) const
{
    const int count = std::clamp(Digits, 0, kMaxDigits);
    const std::int64_t pitch = std::int64_t(LedWidth) + 2 * std::int64_t(StrokeWidth) + LedSpacing;
    if (count == 0 || pitch <= 0)
        return 0;
    // A digit whose left edge lies at or beyond the canvas's right edge
    // cannot show, and neither can any after it.
    const double firstLeft = double(Left) + LedLeftMargin;
    if (firstLeft >= canvasRight)
        return 0;
    // Rounded up so that a digit cut by the edge is still drawn: with firstLeft 5, pitch 120 and
    // canvasRight 300 the quotient is about 2.46, giving 3. The comparison below is made in double
    // and only a value below count is converted to int.
    const double fit = std::ceil((canvasRight - firstLeft) / double(pitch));
    return fit < count ? int(fit) : count;
}

void TPnLedObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        // Built from Width and Height, because Right and Bottom keep their old values after a
        // refused SetBounds.
        const QRectF r = pn::edgeRect(Left, Top, std::int64_t(Left) + Width, std::int64_t(Top) + Height);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        const int count = DigitsToDraw(pn::paintedArea(canvas).right());
        // Padded to every position, so the leading digits stay where they belong
        // when the canvas ends before the last one.
        const QString text = PadNumber(TestNumber, Digits);
        // The index stays inside the text: PadNumber returns at least min(Digits, kMaxDigits)
        // characters, and count is never above that.
        for (int i = 0; i < count; ++i)
            DrawDigit(canvas, i, text.at(i));
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("LED Canvas: ") + QString::fromUtf8(e.what()));
    }
}

void TPnLedObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys();
    b["corner_radius"] = CornerRadius;
    b["led_width"] = LedWidth;
    b["digits"] = Digits;
    b["stroke_width"] = StrokeWidth;
    b["led_spacing"] = LedSpacing;
    b["led_left_margin"] = LedLeftMargin;
    b["led_top_margin"] = LedTopMargin;
    b["led_corner_radius"] = LedCornerRadius;
    b["test_number"] = TestNumber;
    // LoadFromJSON looks for exactly this spelling; changing one side alone would lose the saved
    // colour.
    b["led_ccolor"] = pn::colorJson(LedColor);
    b["led_background_color"] = pn::colorJson(BackgroundColor);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    AppendElement(objects, std::move(b));
}

void TPnLedObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "led_width") LedWidth = pn::jsonInt32(v);
        else if (k == "digits") Digits = pn::jsonInt32(v);
        else if (k == "stroke_width") StrokeWidth = pn::jsonInt32(v);
        else if (k == "led_spacing") LedSpacing = pn::jsonInt32(v);
        else if (k == "led_left_margin") LedLeftMargin = pn::jsonInt32(v);
        else if (k == "led_top_margin") LedTopMargin = pn::jsonInt32(v);
        else if (k == "led_corner_radius") LedCornerRadius = pn::jsonInt32(v);
        else if (k == "test_number") TestNumber = pn::jsonInt32(v);
        else if (k == "led_ccolor") LedColor = pn::jsonColor(v);
        else if (k == "led_background_color") BackgroundColor = pn::jsonColor(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    UpdateEdges();
}

void RegisterPnLedObject()
{
    RegisterPnObjectClass<TPnLedObject>(QStringLiteral("TPnLedObject"));
}

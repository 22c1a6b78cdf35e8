// Looks of the button kinds: the blink rule on a hand-set clock, the caption
// copy, the icon layout and the image button's pictures and cross.
#include "ButtonTestSupport.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using buttontest::FakeClock;
using buttontest::makeButton;
using buttontest::paint;
using buttontest::solidImage;

namespace {

// Painted pixels are compared with these exactly, alpha included: qRgb() sets alpha to 255, as the
// opaque colours in giveLooks() do.
const QRgb kOffFill = qRgb(255, 0, 0);
const QRgb kOnFill = qRgb(0, 0, 255);

// Accepts darkened red too, since an antialiased edge blends with the black canvas: half-covered
// pure red is about 128, just above the limit of 120.
bool isRed(QRgb p)
{
    return qRed(p) > 120 && qGreen(p) < 60 && qBlue(p) < 60;
}

// The look shows in the body's fill: red off, blue on. The corner pixel
// stays clear of the caption.
template <class Kind>
void giveLooks(Kind &b)
{
    // The bounds fill the 100 by 40 canvas of bodyPixel(), so the pixel it samples lies inside the
    // body.
    b.SetBounds(0, 0, 100, 40);
    b.Fill.Kind = TPnBrushKind::Solid;
    b.Fill.Color = 0xFFFF0000;
    b.FillOn.Kind = TPnBrushKind::Solid;
    b.FillOn.Color = 0xFF0000FF;
}

// Not a pure read: painting is what moves the blink on, so a call can flip BlinkPhase. Check the
// phase after this call, not before.
QRgb bodyPixel(TPnCustomObject &b)
{
    return paint(b, 100, 40).pixel(3, 3);
}

// One step of a blink table: set the clock, paint, expect the phase. Steps run in order on the
// same button, so each depends on the changes before it.
struct Tick {
    qint64 nowMs;
    bool phase;
};

} // namespace

// The first gap is measured from the clock's reading at construction, 1000 here, and a paint flips
// the phase only when the gap exceeds the interval. 1500 is 500 away and stays off, 1501 flips on.
// From there 2001 is again just 500 away and holds, and 2002 flips back.
TEST(ButtonBlink, CaptionButtonsCountFromTheirConstruction)
{
    const Tick ticks[] = {
        {1500, false}, // exactly the interval: not yet
        {1501, true},  {1900, true}, {2001, true}, {2002, false},
        {1000, true}, // the clock ran back 1002 ms: the gap counts either way
    };
    for (const char *kind : {"TPnButtonObject", "TPnIconButtonObject"}) {
        SCOPED_TRACE(kind);
        // Has to be installed before makeButton(), because the button takes its start time from
        // this clock.
        FakeClock clock(1000);
        TProjectDataObject data;
        auto object = makeButton(kind, &data);
        auto &b = static_cast<TPnCaptionButton &>(*object);
        giveLooks(b);
        b.Toggle = b.Blink = b.ButtonOn = true;
        EXPECT_EQ(b.BlinkInterval, 500);
        for (const Tick &t : ticks) {
            clock.now = t.nowMs;
            const QRgb body = bodyPixel(b);
            EXPECT_EQ(b.BlinkPhase, t.phase) << "at " << t.nowMs;
            EXPECT_EQ(body, t.phase ? kOnFill : kOffFill) << "at " << t.nowMs;
        }
    }
}

TEST(ButtonBlink, ImageButtonStartsAtTheZeroTime)
{
    // In the first case the flip at 0 starts a new gap, so 499 holds and 501 flips. In the last,
    // the two readings lie 2^63 - 1 ms apart, the largest gap a qint64 can hold, so widening
    // either of them would overflow a plain subtraction.
    struct Case {
        int interval;
        std::vector<Tick> ticks;
    } cases[] = {
        // The first paint flips at once, even with a clock that reads 0.
        {500, {{0, true}, {0, true}, {499, true}, {501, false}}},
        // Interval 0: every paint at least 1 ms after the last change.
        {0, {{0, true}, {0, true}, {1, false}, {2, true}, {2, true}}},
        {500, {{std::numeric_limits<qint64>::min() / 2, true}, {std::numeric_limits<qint64>::max() / 2, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        // The clock already reads the first tick when the button is built. A start time taken at
        // construction would make the first gap 0, and the first paint would not flip.
        FakeClock clock(c.ticks.front().nowMs);
        TProjectDataObject data;
        TPnImageButtonObject b(&data);
        // The default is 0 here, unlike the 500 of the caption buttons, so each case sets its own
        // interval.
        EXPECT_EQ(b.BlinkInterval, 0);
        b.BlinkInterval = c.interval;
        b.SetBounds(0, 0, 40, 40);
        b.BitmapOff.setImage(solidImage(Qt::green));
        b.BitmapOn.setImage(solidImage(Qt::blue));
        b.Toggle = b.Blink = b.ButtonOn = true;
        for (const Tick &t : c.ticks) {
            clock.now = t.nowMs;
            const QRgb p = paint(b, 40, 40).pixel(20, 20);
            EXPECT_EQ(b.BlinkPhase, t.phase) << "at " << t.nowMs;
            EXPECT_EQ(p, t.phase ? qRgb(0, 0, 255) : qRgb(0, 255, 0)) << "the picture follows the phase";
        }
    }
}

TEST(ButtonBlink, OnlyAToggleThatIsOnBlinksAndThePhaseSurvivesOff)
{
    FakeClock clock(0);
    TProjectDataObject data;
    TPnButtonObject b(&data);
    giveLooks(b);
    b.Blink = true;
    b.ButtonOn = true;
    // Steps of 1000 ms are twice the default interval of 500, so a button that did blink would
    // flip at the first of these paints.
    for (qint64 t : {1000, 2000, 3000}) {
        clock.now = t;
        EXPECT_EQ(bodyPixel(b), kOnFill) << "a momentary button never blinks";
        EXPECT_FALSE(b.BlinkPhase);
    }

    b.Toggle = true;
    // The first paint as a toggle flips the phase, which makes 4000 the time of the last change.
    clock.now = 4000;
    EXPECT_EQ(bodyPixel(b), kOnFill);
    ASSERT_TRUE(b.BlinkPhase);
    b.ButtonOn = false;
    clock.now = 9000;
    EXPECT_EQ(bodyPixel(b), kOffFill);
    EXPECT_TRUE(b.BlinkPhase) << "nothing resets the phase";
    b.ButtonOn = true;
    // The gap is now 5000 ms, counted from the flip at 4000, so the kept phase goes from true to
    // false. Had switching off reset the phase, this paint would have turned it true instead.
    clock.now = 9000;
    bodyPixel(b);
    EXPECT_FALSE(b.BlinkPhase) << "the first paint back on flips when the interval has passed";
}

TEST(ButtonLook, TextOnTakesTextAtTheFirstPaintOfTheOnLook)
{
    FakeClock clock(0);
    TProjectDataObject data;
    TPnButtonObject b(&data);
    giveLooks(b);
    b.Text = QStringLiteral("Go");

    paint(b, 100, 40);
    EXPECT_TRUE(b.TextOn.isEmpty()) << "the off look leaves it";

    // A blinking toggle in its off phase shows the off look: no copy yet.
    b.Toggle = b.Blink = b.ButtonOn = true;
    b.BlinkPhase = true; // the next change shows the off look
    // 600 ms since construction exceeds the interval of 500, so this paint turns the phase from
    // true to false.
    clock.now = 600;
    paint(b, 100, 40);
    ASSERT_FALSE(b.BlinkPhase);
    EXPECT_TRUE(b.TextOn.isEmpty());

    // Another 600 ms later the phase turns true and the on look is painted for the first time,
    // which fills the empty TextOn.
    clock.now = 1200;
    paint(b, 100, 40);
    EXPECT_EQ(b.TextOn, QStringLiteral("Go"));
    // The clock stands still, so the next paint shows the on look again, this time with TextOn
    // already filled.
    b.Text = QStringLiteral("Stop");
    paint(b, 100, 40);
    EXPECT_EQ(b.TextOn, QStringLiteral("Go")) << "copied once, then kept";

    // The copy is made in the object itself, so having been painted in the on look changes what a
    // button saves.
    pn::Json objects = pn::Json::array();
    b.SaveToJSON(objects);
    EXPECT_EQ(objects.at(0).at("TPnButtonObject").at("text_on"), "Go");
}

TEST(ButtonLook, DesignFrameOnlyWhenAskedAndInDesignMode)
{
    for (const char *kind : buttontest::kButtonKinds) {
        for (bool asked : {false, true}) {
            for (bool design : {false, true}) {
                SCOPED_TRACE(testing::Message() << kind << " asked " << asked << " design " << design);
                TProjectDataObject data;
                auto b = makeButton(kind, &data);
                b->SetBounds(10, 10, 100, 40);
                b->DesignMode = design;
                const QImage image = paint(*b, 120, 60, asked);
                // Row 10 is the button's top edge, sampled from x 20 to 99, away from its corners.
                // A neutral grey brighter than 40 counts as frame, and one such pixel is enough,
                // so a broken line passes too.
                int grey = 0;
                for (int x = 20; x < 100; ++x) {
                    const QRgb p = image.pixel(x, 10);
                    grey += qRed(p) > 40 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
                }
                EXPECT_EQ(grey > 0, asked && design);
            }
        }
    }
}

// ---- icon button ----

TEST(IconButton, LayoutTable)
{
    // The icon is centred along its side and the caption takes the rest after a gap of 5. For
    // position 0, the icon's left is 10 + (200 - 64) / 2 = 78 and the caption's top is 20 + 64 + 5
    // = 89. With a width of 49 the half is -7.5, cut to -7, which puts the icon at 3; rounding
    // down would give 2.
    struct Row {
        int pos, left, top, width, height, iconWidth, iconHeight;
        QRectF icon, caption;
    } rows[] = {
        {0, 10, 20, 200, 120, 64, 64, {QPointF(78, 20), QPointF(142, 84)}, {QPointF(10, 89), QPointF(210, 140)}},
        {1, 10, 20, 200, 120, 64, 64, {QPointF(10, 48), QPointF(74, 112)}, {QPointF(79, 20), QPointF(210, 140)}},
        {2, 10, 20, 200, 120, 64, 64, {QPointF(78, 76), QPointF(142, 140)}, {QPointF(10, 20), QPointF(210, 71)}},
        {3, 10, 20, 200, 120, 64, 64, {QPointF(146, 48), QPointF(210, 112)}, {QPointF(10, 20), QPointF(141, 140)}},
        // Halves truncate toward zero, also below zero; the icon is not
        // reduced when it is larger than the button.
        {0, 10, 20, 49, 120, 64, 64, {QPointF(3, 20), QPointF(67, 84)}, {QPointF(10, 89), QPointF(59, 140)}},
        {1, 10, 20, 200, 49, 64, 64, {QPointF(10, 13), QPointF(74, 77)}, {QPointF(79, 20), QPointF(210, 69)}},
        {1, 0, 0, 100, 41, 32, 20, {QPointF(0, 10), QPointF(32, 30)}, {QPointF(37, 0), QPointF(100, 41)}},
        // Values a hand-edited file may bring are laid out as TOP.
        {7, 10, 20, 200, 120, 64, 64, {QPointF(78, 20), QPointF(142, 84)}, {QPointF(10, 89), QPointF(210, 140)}},
        {-1, 10, 20, 200, 120, 64, 64, {QPointF(78, 20), QPointF(142, 84)}, {QPointF(10, 89), QPointF(210, 140)}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "pos " << r.pos << " " << r.width << "x" << r.height);
        TProjectDataObject data;
        TPnIconButtonObject b(&data);
        b.SetBounds(r.left, r.top, r.width, r.height);
        b.IconPos = r.pos;
        b.IconWidth = r.iconWidth;
        b.IconHeight = r.iconHeight;
        const auto layout = b.IconLayout();
        EXPECT_EQ(layout.Icon, r.icon);
        EXPECT_EQ(layout.Caption, r.caption);
    }
}

TEST(IconButton, ExtremeSizesDoNotOverflow)
{
    TProjectDataObject data;
    TPnIconButtonObject b(&data);
    // The fields are written directly, so UpdateEdges() follows before the layout is asked for.
    // Width minus IconWidth is -2^32 + 1 here, which a 32-bit int can't hold, so the centring
    // needs a wider type.
    b.Left = b.Top = std::numeric_limits<int>::max();
    b.Width = b.Height = std::numeric_limits<int>::min();
    b.IconWidth = b.IconHeight = std::numeric_limits<int>::max();
    b.UpdateEdges();
    for (int pos = 0; pos < 4; ++pos) {
        b.IconPos = pos;
        const auto layout = b.IconLayout();
        EXPECT_TRUE(std::isfinite(layout.Icon.left()) && std::isfinite(layout.Caption.bottom()));
    }
    // Nothing is compared here; the paint only has to return.
    paint(b, 10, 10);
}

TEST(IconButton, TheIconFollowsTheOnStateAndTheCaptionItsRectangle)
{
    FakeClock clock(0);
    TProjectDataObject data;
    TPnIconButtonObject b(&data);
    b.SetBounds(0, 0, 300, 64);
    b.IconPos = ipLeft;
    b.BitmapOff.setImage(solidImage(Qt::red));
    // The middle of a 64 by 64 icon at the left end of a button 64 high.
    const QPoint iconCentre(32, 32);

    EXPECT_TRUE(isRed(paint(b, 300, 64).pixel(iconCentre)));
    b.ButtonOn = true;
    EXPECT_EQ(paint(b, 300, 64).pixel(iconCentre), qRgb(0, 0, 0)) << "no on icon: only the caption";

    // A blinking toggle in its off phase keeps the on icon.
    b.BitmapOn.setImage(solidImage(Qt::blue));
    b.Toggle = b.Blink = true;
    // Starting from true, the paint at 1000 flips to the off phase. The icon is chosen by ButtonOn
    // alone, while the image button's picture follows the phase.
    b.BlinkPhase = true;
    clock.now = 1000;
    const QImage offPhase = paint(b, 300, 64);
    ASSERT_FALSE(b.BlinkPhase);
    EXPECT_EQ(offPhase.pixel(iconCentre), qRgb(0, 0, 255));

    // The caption, drawn from the left of its rectangle, starts right of the
    // icon and its 5-pixel gap.
    b.ButtonOn = false;
    b.Text = QStringLiteral("WWWW");
    b.TextHorzAlign = TPnTextAlign::Leading;
    b.BitmapOff = PnPicture();
    const QImage caption = paint(b, 300, 64);
    // Starts at the canvas width, so a caption that was not drawn at all fails the upper limit
    // below.
    int leftmost = 300;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 300; ++x)
            if (qGreen(caption.pixel(x, y)) > 60)
                leftmost = std::min(leftmost, x);
    // 64 pixels of icon and the gap of 5 give 69. The upper limit leaves room for blank space
    // before the first letter.
    EXPECT_GE(leftmost, 69);
    EXPECT_LT(leftmost, 90);
}

// ---- image button ----

namespace {

// QRect's right and bottom are inclusive, hence the <= in both loops: a 10 by 10 area at 20 covers
// 20 to 29. The area must lie inside the image.
int redPixels(const QImage &image, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isRed(image.pixel(x, y));
    return n;
}

} // namespace

TEST(ImageButton, CrossWithoutAnOffPicture)
{
    for (bool withOnPicture : {false, true}) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << "on picture " << withOnPicture << " on " << on);
            TProjectDataObject data;
            TPnImageButtonObject b(&data);
            b.SetBounds(0, 0, 100, 100);
            if (withOnPicture)
                b.BitmapOn.setImage(solidImage(Qt::blue));
            b.ButtonOn = on;
            const QImage image = paint(b, 100, 100);
            // Both diagonals, dotted: red along them with gaps between.
            EXPECT_GT(redPixels(image, QRect(20, 20, 10, 10)), 0);
            EXPECT_GT(redPixels(image, QRect(70, 20, 10, 10)), 0);
            EXPECT_GT(redPixels(image, QRect(20, 70, 10, 10)), 0);
            int onDiagonal = 0;
            // 90 pixels are checked, so a solid line would score near 90 and a missing one 0; the
            // limits accept 11 to 79.
            for (int i = 5; i < 95; ++i)
                onDiagonal += isRed(image.pixel(i, i));
            EXPECT_GT(onDiagonal, 10);
            EXPECT_LT(onDiagonal, 80) << "dotted, not solid";
            // This area lies between the two arms near the top edge, so red here would mean a
            // filled body or a stray line.
            EXPECT_EQ(redPixels(image, QRect(45, 5, 10, 10)), 0);
            int blue = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                    blue += qBlue(image.pixel(x, y)) > 100;
            EXPECT_EQ(blue, 0) << "the on picture is never drawn without an off picture";
        }
    }
}

TEST(ImageButton, PictureChoiceAndFallback)
{
    struct Row {
        bool onPicture, on;
        QRgb expected;
    } rows[] = {
        {false, false, qRgb(0, 255, 0)},
        {false, true, qRgb(0, 255, 0)}, // no on picture: the off picture
        {true, false, qRgb(0, 255, 0)},
        {true, true, qRgb(0, 0, 255)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "on picture " << r.onPicture << " on " << r.on);
        TProjectDataObject data;
        TPnImageButtonObject b(&data);
        b.SetBounds(10, 10, 80, 60);
        b.Stretch = false; // drawing does not consult it
        // A picture of 2 by 2 pixels reaches the sampled corners only when it is scaled up to the
        // whole 80 by 60 button, even with Stretch off.
        b.BitmapOff.setImage(solidImage(Qt::green, 2));
        if (r.onPicture)
            b.BitmapOn.setImage(solidImage(Qt::blue, 2));
        b.ButtonOn = r.on;
        const QImage image = paint(b, 100, 80);
        // The whole button, corner to corner, and nothing outside it.
        for (QPoint p : {QPoint(12, 12), QPoint(50, 40), QPoint(88, 68)})
            EXPECT_EQ(image.pixel(p), r.expected) << p.x() << "," << p.y();
        // The button covers x 10 to 89 and y 10 to 69, so these two points lie outside opposite
        // corners and keep the canvas black.
        EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(95, 75), qRgb(0, 0, 0));
    }
}

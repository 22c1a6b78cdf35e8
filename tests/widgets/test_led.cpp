/*
 * Exercises a seven-segment number display from its text to its pixels. A number is padded to a
 * digit string, each position gets seven segment rectangles, and a bit pattern decides which of
 * them take the lit colour. Tests of geometry and stored state build the widget on a bare
 * TProjectDataObject, while those that look at pixels add it to a Stage and paint that.
 */
#include "WidgetTestSupport.h"
#include "designer/widgets/PnLedObj.h"

#include <limits>

using namespace pntest;

TEST(Led, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnLedObject led(&data);
    EXPECT_EQ(led.Name, QStringLiteral("LED"));
    EXPECT_EQ(elementBytes(led).toStdString(), goldenElement("led.json").toStdString());
}

TEST(Led, Padding)
{
    // Zeros go in front of the whole text, sign included: -35 is three characters, so length 5
    // puts two zeros before the minus. A length of zero or less adds nothing.
    struct Case {
        int number, length;
        const char *text;
    } cases[] = {
        {35, 5, "00035"},
        {-35, 5, "00-35"},
        {123456, 4, "123456"}, // longer texts stay whole; Draw shows the first digits
        {7, 0, "7"},
        {7, -3, "7"},
        {0, 1, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TPnLedObject::PadNumber(c.number, c.length), QString::fromUtf8(c.text)) << c.number;
    // The requested length is capped, so a huge Digits value cannot ask for a string of two
    // billion characters.
    EXPECT_EQ(TPnLedObject::PadNumber(1, std::numeric_limits<int>::max()).size(), TPnLedObject::kMaxDigits);
}

TEST(Led, SegmentRectangles)
{
    TProjectDataObject data;
    TPnLedObject led(&data);
    led.SetBounds(0, 0, 600, 100);
    // The edges follow from margins of 5, a stroke of 15 and a digit width of 70. Downwards that
    // is 5 + 15 + 20 + 15 + 20 + 15 = 90, where 20 is the length of an upright segment.
    struct Edges {
        double l, t, r, b;
    } expected[] = {
        {20, 5, 90, 20},  // a
        {90, 20, 105, 40}, // b
        {90, 55, 105, 75}, // c
        {20, 75, 90, 90},  // d
        {5, 55, 20, 75},   // e
        {5, 20, 20, 40},   // f
        {20, 40, 90, 55},  // g
    };
    const auto rects = led.SegmentRects(0);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rects[i].left(), expected[i].l) << "segment " << i;
        EXPECT_EQ(rects[i].top(), expected[i].t) << "segment " << i;
        EXPECT_EQ(rects[i].right(), expected[i].r) << "segment " << i;
        EXPECT_EQ(rects[i].bottom(), expected[i].b) << "segment " << i;
    }
    // Positions repeat every 70 + 2 * 15 + 20 = 120 pixels, which moves segment a from 20 to 140.
    EXPECT_EQ(led.SegmentRects(1)[0].left(), 140);

    led.Height = 101; // the odd pixel row is lost
    EXPECT_EQ(led.SegmentRects(0)[3].bottom(), 90);
}

TEST(Led, ShownDigitsLightTheirSegments)
{
    struct Case {
        int number, digits;
        const char *shown; // one character per position
    } cases[] = {
        {35, 5, "00035"},
        {123456, 4, "1234"},
        {-35, 5, "00035"}, // the minus sign shows as 0
        {8, 2, "08"},
    };
    for (const Case &c : cases) {
        Stage stage;
        auto &led = stage.add<TPnLedObject>();
        // Wide enough for the check past the last digit: after five digits the next top segment
        // spans 620 to 690, still inside the image.
        led.SetBounds(0, 0, 700, 100);
        led.LedCornerRadius = 0;
        led.TestNumber = c.number;
        led.Digits = c.digits;
        const QImage image = stage.paint(700, 100);
        for (int i = 0; i < c.digits; ++i) {
            const int pattern = TPnLedObject::SegmentPatterns[size_t(c.shown[i] - '0')];
            const auto rects = led.SegmentRects(i);
            for (int s = 0; s < 7; ++s) {
                // Bit 6 of the pattern belongs to segment a and bit 0 to segment g, in the order
                // of SegmentRects. An unlit segment is painted too, in BackgroundColor.
                const pn::Argb expected = (pattern >> (6 - s)) & 1 ? led.LedColor : led.BackgroundColor;
                EXPECT_EQ(image.pixel(rects[size_t(s)].center().toPoint()), expected)
                    << c.number << " position " << i << " segment " << s;
            }
        }
        // Nothing drawn past the last position.
        EXPECT_EQ(image.pixel(led.SegmentRects(c.digits)[0].center().toPoint()), 0xFF000000u) << c.number;
    }
}

TEST(Led, DigitCountIsCappedAndEndsAtTheCanvasEdge)
{
    TProjectDataObject data;
    TPnLedObject led(&data);
    led.SetBounds(0, 0, 100, 100);
    // A position counts when its left edge lies strictly before canvasRight: the fourth starts at
    // 365, so 365 gives three digits and 366 gives four. A pitch of zero or less, such as 10 + 0 -
    // 20 = -10, yields 0.
    struct Case {
        int digits, ledWidth, strokeWidth, spacing;
        double canvasRight;
        int drawn;
    } cases[] = {
        {5, 70, 15, 20, 1e9, 5},
        {0, 70, 15, 20, 1e9, 0},
        {-4, 70, 15, 20, 1e9, 0},
        {std::numeric_limits<int>::max(), 70, 15, 20, 1e9, TPnLedObject::kMaxDigits},
        {std::numeric_limits<int>::max(), 70, 15, 20, 400, 4},  // left edges 5, 125, 245, 365
        {5, 70, 15, 20, 365, 3},
        {5, 70, 15, 20, 366, 4},
        {5, 70, 15, 20, 5, 0},
        {1000, 0, 0, 0, 1e9, 0},   // no pitch: the edge never comes
        {1000, 10, 0, -20, 1e9, 0},
    };
    for (const Case &c : cases) {
        led.Digits = c.digits;
        led.LedWidth = c.ledWidth;
        led.StrokeWidth = c.strokeWidth;
        led.LedSpacing = c.spacing;
        EXPECT_EQ(led.DigitsToDraw(c.canvasRight), c.drawn) << c.digits << " up to " << c.canvasRight;
    }

    // A file asking for every digit there is paints at once.
    Stage stage;
    auto &huge = stage.add<TPnLedObject>();
    huge.SetBounds(0, 0, 100, 100);
    huge.Digits = std::numeric_limits<int>::max();
    huge.TestNumber = std::numeric_limits<int>::min();
    const QImage image = stage.paint(300, 100);
    EXPECT_EQ(image.pixel(huge.SegmentRects(0)[0].center().toPoint()), huge.LedColor) << "a padding 0 lights its top";
}

TEST(Led, SetBoundsStoresEvenWhenTheParentRefuses)
{
    TProjectDataObject data;
    TPnCustomObject parent(&data);
    parent.SetBounds(0, 0, 100, 100);
    TPnLedObject led(&data);
    led.Parent = &parent;
    ASSERT_TRUE(led.SetBounds(0, 0, 10, 10));
    // The refused call still stores Left and Height, but Right and Bottom keep the 10 of the
    // accepted call instead of becoming 15 and 30.
    EXPECT_FALSE(led.SetBounds(-5, 0, 20, 30));
    EXPECT_EQ(led.Left, -5);
    EXPECT_EQ(led.Height, 30);
    EXPECT_EQ(led.Right, 10);
    EXPECT_EQ(led.Bottom, 10);
}

TEST(Led, RoundTripUsesTheTwoCKey)
{
    TProjectDataObject data;
    TPnLedObject led(&data);
    led.Name = QStringLiteral("counter");
    led.SetBounds(1, 2, 500, 90);
    led.MarginRight = 1;
    led.MarginLeft = 2;
    led.MarginTop = 3;
    led.MarginBottom = 4;
    led.Align = alAll;
    led.Enabled = false;
    led.Visible = false;
    led.CornerRadius = 3;
    led.LedWidth = 40;
    led.Digits = 3;
    led.StrokeWidth = 8;
    led.LedSpacing = 6;
    led.LedLeftMargin = 7;
    led.LedTopMargin = 9;
    led.LedCornerRadius = 2;
    led.TestNumber = -12;
    led.LedColor = 0xFF00FF00;
    led.BackgroundColor = 0xFF101010;
    led.Fill.Kind = TPnBrushKind::Solid;
    led.Stroke.Kind = TPnBrushKind::Solid;
    led.Stroke.Dash = TPnDash::Dot;
    expectByteIdenticalRoundTrip(led);
    EXPECT_TRUE(elementBytes(led).contains(R"("led_ccolor":"Lime")"));

    // Both keys are present so that the reader has to choose: led_ccolor wins and led_color is
    // ignored.
    auto back = loadElement(R"({"TPnLedObject":{"led_ccolor":"Blue","led_color":"Red"}})", &data);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<TPnLedObject &>(*back).LedColor, 0xFF0000FFu);
}

TEST(Led, BaseWordsOnlyAndAssignCopiesPlacementOnly)
{
    TProjectDataObject data;
    TPnLedObject led(&data);
    // TEST_NUMBER is not a word of this widget, so the default 35 stays, while TOP is one of the
    // base words.
    led.RunFunction(QStringLiteral("LED"), QStringLiteral("TEST_NUMBER"), {}, QStringLiteral("9"));
    EXPECT_EQ(led.TestNumber, 35);
    led.RunFunction(QStringLiteral("LED"), QStringLiteral("TOP"), {}, QStringLiteral("9"));
    EXPECT_EQ(led.Top, 9);

    TPnLedObject source(&data);
    source.SetBounds(1, 2, 3, 4);
    source.Group = 5;
    source.MarginBottom = 6;
    source.Align = alTop;
    source.Digits = 2;
    // Bottom follows from the copied bounds as 2 + 4 = 6. Align stays at its default here,
    // although the circle and the progress bar do copy it.
    led.Assign(&source);
    EXPECT_EQ(led.Top, 2);
    EXPECT_EQ(led.Bottom, 6);
    EXPECT_EQ(led.Group, 5);
    EXPECT_EQ(led.MarginBottom, 6);
    EXPECT_EQ(led.Align, alNone);
    EXPECT_EQ(led.Digits, 5);
}

/*
 * Checks a gauge that turns Value into a percentage of its range, then into an arc sweep, and
 * draws that arc over a track between two angles. The arithmetic is tested on a widget without a
 * stage, the arcs and the failure on equal range ends by sampling painted pixels. Value is
 * run-time state: a command can set it, but it is neither saved nor copied, so a loaded circle
 * starts at the default 50.
 */
#include "WidgetTestSupport.h"
#include "designer/widgets/PnPercentageCircleObj.h"

using namespace pntest;

TEST(PercentageCircle, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnPercentageCircleObject circle(&data);
    EXPECT_EQ(circle.Name, QStringLiteral("Circle"));
    EXPECT_EQ(circle.Text, QStringLiteral("Value"));
    EXPECT_EQ(circle.ValueUnit, QStringLiteral("%"));
    EXPECT_EQ(circle.Font.Size, 22.0f);
    EXPECT_EQ(circle.ValueFont.Size, 46.0f);
    EXPECT_EQ(elementBytes(circle).toStdString(), goldenElement("percentage_circle.json").toStdString());
}

TEST(PercentageCircle, SweepAngles)
{
    // The value's share is 100 minus percentAbove, and the sweep is that share of the default 300
    // degree span, cut to a whole degree. For 3 in the range 0 to 7, four sevenths lie above,
    // which becomes 57, so 43 percent of 300 gives 129.
    struct Case {
        int min, max, value;
        qint64 percentAbove;
        int sweep;
    } cases[] = {
        {0, 100, 50, 50, 150},
        {0, 100, 33, 67, 99},
        {0, 100, 57, 43, 170}, // 300 * 0.57 is 170.99999999999997
        {0, 7, 3, 57, 129},
        {0, 100, 0, 100, 0},
        {0, 100, 100, 0, 300},
        {0, 100, 120, -20, 360}, // not clamped
        {0, 100, -10, 110, -30}, // counter-clockwise from the start
        {-2147483647 - 1, 2147483647, 2147483647, 0, 300}, // a range wider than int
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnPercentageCircleObject circle(&data);
        circle.MinValue = c.min;
        circle.MaxValue = c.max;
        circle.Value = c.value;
        // The results are optional, so the test stops here rather than dereference an empty one.
        ASSERT_TRUE(circle.PercentAbove());
        EXPECT_EQ(*circle.PercentAbove(), c.percentAbove) << c.value;
        EXPECT_EQ(*circle.ValueSweep(), c.sweep) << c.value;
    }
}

TEST(PercentageCircle, ArcsRunClockwiseFromTheStartAngle)
{
    Stage stage;
    auto &circle = stage.add<TPnPercentageCircleObject>();
    circle.SetBounds(0, 0, 200, 200);
    // Text, unit and value are blanked so that no glyph can cover the sampled pixels.
    circle.Text.clear();
    circle.ValueUnit.clear();
    circle.ValueColor = 0x00000000;
    // Angles count from 3 o'clock and grow clockwise on screen. Half of the 180 degree span is 90,
    // which ends the value arc at 6 o'clock.
    circle.StartEngle = 0;
    circle.EndAngle = 180;
    circle.Value = 50;
    // The points sampled below lie 60 pixels off the centre on both axes, about 84.9 away from it,
    // so they hit the stroke at radius 85 in the middle of a quarter.
    const QImage image = stage.paint(200, 200);
    // Centre (100, 100), radius 85: the track covers the lower half, the
    // value arc its first quarter (from 3 o'clock down to 6 o'clock).
    EXPECT_EQ(image.pixel(100 + 60, 100 + 60), QColor::fromRgba(circle.BarColor).rgba()) << "value arc, lower right";
    EXPECT_EQ(image.pixel(100 - 60, 100 + 60), QColor::fromRgba(circle.ArcStroke.Color).rgba()) << "track, lower left";
    EXPECT_EQ(image.pixel(100 + 60, 100 - 60), 0xFF000000u) << "nothing above";
}

TEST(PercentageCircle, EqualRangeEndsDrawsNothingAndTheContainerReportsIt)
{
    Stage stage;
    auto &circle = stage.add<TPnPercentageCircleObject>();
    circle.SetBounds(0, 0, 200, 200);
    // A solid body would show at the centre if drawing got that far, so the black pixel below
    // tells that the division fails before the body is painted.
    circle.Fill.Kind = TPnBrushKind::Solid;
    circle.MinValue = 5;
    circle.MaxValue = 5;
    // Has to exist before paint, because the message is issued while painting.
    MessageCapture messages;
    const QImage image = stage.paint(200, 200);
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("Error drawing object: Division by zero")});
    EXPECT_EQ(image.pixel(100, 100), 0xFF000000u) << "not even the body";
    EXPECT_FALSE(circle.ValueSweep());
}

TEST(PercentageCircle, RunTimeWords)
{
    // Each row runs on a fresh circle, and the changed keys are joined with commas, so a word that
    // touched a second element fails too. Words match in either case. An unknown word is silent,
    // while a known word with an unreadable value reports once and changes nothing.
    struct Case {
        const char *property, *sub, *value;
        const char *changed; // the key of the element that changes, or ""
        bool error;
    } cases[] = {
        {"FILL", "COLOR", "Red", "fill", false},
        {"fill", "kind", "Solid", "fill", false},
        {"STROKE", "COLOR", "Red", "stroke", false},
        {"STROKE", "KIND", "Solid", "stroke", false},
        {"STROKE", "THICKNESS", "4", "stroke", false}, // the outline, not Thickness
        {"TEXT", "x", "CPU", "text", false},
        {"VARIABLE", "", "cpu", "variable", false},
        {"UNIT", "", "C", "unit", false},
        {"THICKNESS", "", "9", "thickness", false},
        {"TEXTCOLOR", "", "Red", "textcolor", false},
        {"VALUECOLOR", "", "Red", "valuecolor", false},
        {"VALUE", "", "abc", "", true},
        {"THICKNESS", "", "1e3", "", true},
        {"FILL", "COLOR", "Reddish", "", true},
        {"BARCOLOR", "", "Red", "", false}, // no word reaches the bar colour
        {"START_ANGLE", "", "5", "", false},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        TProjectDataObject data;
        TPnPercentageCircleObject circle(&data);
        circle.SetBounds(0, 0, 10, 10);
        pn::Json before = pn::Json::array();
        circle.SaveToJSON(before);
        circle.RunFunction(QStringLiteral("Circle"), QString::fromUtf8(c.property), QString::fromUtf8(c.sub),
                           QString::fromUtf8(c.value));
        pn::Json after = pn::Json::array();
        circle.SaveToJSON(after);
        QStringList changed;
        // The comparison walks the keys saved before the command. Value has no key, so a
        // successful VALUE is checked on the field further down.
        const pn::Json &b = before[0]["TPnPercentageCircleObject"];
        for (auto it = b.begin(); it != b.end(); ++it)
            if (after[0]["TPnPercentageCircleObject"][it.key()] != it.value())
                changed << QString::fromStdString(it.key());
        EXPECT_EQ(changed.join(QLatin1Char(',')), QString::fromUtf8(c.changed)) << c.property << "." << c.sub;
        EXPECT_EQ(messages.messages.size(), c.error ? 1 : 0) << c.property << "=" << c.value;
    }

    MessageCapture messages;
    TProjectDataObject data;
    TPnPercentageCircleObject circle(&data);
    circle.RunFunction(QStringLiteral("Circle"), QStringLiteral("VALUE"), {}, QStringLiteral("77"));
    EXPECT_EQ(circle.Value, 77);
    circle.RunFunction(QStringLiteral("Circle"), QStringLiteral("VISIBLE"), {}, QStringLiteral("false"));
    EXPECT_FALSE(circle.Visible) << "the base words apply too";
    circle.RunFunction(QStringLiteral("Circle"), QStringLiteral("VALUE"), {}, QStringLiteral("x"));
    EXPECT_EQ(circle.Value, 77);
}

TEST(PercentageCircle, RoundTripKeepsCornerRadiusButNotValue)
{
    TProjectDataObject data;
    TPnPercentageCircleObject circle(&data);
    circle.Name = QStringLiteral("c1");
    circle.SetBounds(3, 4, 150, 160);
    circle.Text = QStringLiteral("CPU \u00b0");
    // The escape takes exactly four hex digits, so the C behind it stays a letter of its own.
    circle.ValueUnit = QStringLiteral("\u00b0C");
    circle.Variable = QStringLiteral("cpu");
    circle.TextColor = 0xFF010203;
    circle.ValueColor = 0xFF040506;
    circle.MarginRight = 1;
    circle.MarginLeft = 2;
    circle.MarginTop = 3;
    circle.MarginBottom = 4;
    circle.StartEngle = 90;
    circle.EndAngle = 270;
    circle.MinValue = -20;
    circle.MaxValue = 80;
    circle.Align = alRight;
    circle.Enabled = false;
    circle.Visible = false;
    circle.Thickness = 9;
    circle.BarColor = 0xFF0000FF;
    circle.Fill.Kind = TPnBrushKind::Gradient;
    circle.Stroke.Dash = TPnDash::DashDotDot;
    circle.ArcStroke.Thickness = 3;
    circle.ArcStroke.Color = 0xFF222222;
    circle.Font.Size = 11;
    circle.Font.Style = fsItalic;
    circle.ValueFont.Size = 33;
    circle.ValueFont.Style = fsBold | fsUnderline;
    circle.CornerRadius = 6;
    circle.Value = 10;
    // A field that is not written leaves the bytes equal, so this alone cannot show that Value is
    // lost; the reload below does.
    expectByteIdenticalRoundTrip(circle);

    auto back = loadElement(elementBytes(circle), &data);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnPercentageCircleObject &>(*back);
    EXPECT_EQ(loaded.Value, 50);
    EXPECT_EQ(loaded.CornerRadius, 6);
    EXPECT_EQ(loaded.ArcStroke.Color, 0xFF222222u);
}

TEST(PercentageCircle, AssignLeavesArcColoursTextsAndValue)
{
    TProjectDataObject data;
    TPnPercentageCircleObject source(&data);
    source.SetBounds(1, 2, 3, 4);
    source.Align = alTop;
    source.Lock = true;
    source.Thickness = 3;
    source.EndAngle = 200;
    source.ValueFont.Size = 10;
    source.BarColor = 0xFF000001;
    source.Text = QStringLiteral("t");
    source.Value = 1;
    TPnPercentageCircleObject copy(&data);
    // Bounds, Lock and the value font's size come across, while BarColor, Text and Value keep the
    // defaults of the copy. Right is 1 + 3 = 4 from the copied bounds.
    copy.Assign(&source);
    EXPECT_EQ(copy.Right, 4);
    EXPECT_EQ(copy.Align, alTop);
    EXPECT_TRUE(copy.Lock);
    EXPECT_EQ(copy.Thickness, 3);
    EXPECT_EQ(copy.EndAngle, 200);
    EXPECT_EQ(copy.ValueFont.Size, 10.0f);
    EXPECT_EQ(copy.BarColor, 0xFF008000u);
    EXPECT_EQ(copy.Text, QStringLiteral("Value"));
    EXPECT_EQ(copy.Value, 50);
}

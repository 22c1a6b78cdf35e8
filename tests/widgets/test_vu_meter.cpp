/*
 * Checks a needle gauge widget: how a value is clamped to its range and turned into an angle and a
 * needle tip, what painting draws and stores, and which properties survive saving, script words
 * and Assign. The arithmetic tests call ClampValue, NeedleAngle and NeedleOffset directly, while
 * the paint tests put the widget on a Stage and read pixels back. Clamping writes its result into
 * Value itself, so it comes before the angle is asked for, and a mere paint can change Value.
 */
#include "WidgetTestSupport.h"
#include "designer/widgets/PnVuMeterObj.h"

using namespace pntest;

TEST(VuMeter, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnVuMeterObject vu(&data);
    EXPECT_EQ(vu.Name, QStringLiteral("VU Meter"));
    EXPECT_EQ(vu.Value, 50);
    EXPECT_EQ(elementBytes(vu).toStdString(), goldenElement("vu_meter.json").toStdString());
}

// The angle is StartEngle + (Value - MinValue) * ArcLength / (MaxValue - MinValue), with 0
// pointing straight up and positive angles turning right. In the sixth case -45 + 33 * 90 / 100 =
// -15.3 comes out as -15. The tip lies ArrowLength times the square root of 2 from the pivot: 60
// gives about 85, so 45 degrees ends at (60, -60).
TEST(VuMeter, NeedleEnds)
{
    struct Case {
        int min, max, start, arc, length, value;
        int clamped, angle;
        QPoint offset;
    } cases[] = {
        {0, 100, 0, 90, 60, 50, 50, 45, {60, -60}},
        {0, 100, 0, 90, 60, 0, 0, 0, {0, -85}},
        {0, 100, 0, 90, 60, 100, 100, 90, {85, 0}},
        {0, 100, 0, 90, 60, 150, 100, 90, {85, 0}},   // clamped and stored
        {0, 100, 0, 90, 60, -5, 0, 0, {0, -85}},
        {0, 100, -45, 90, 60, 33, 33, -15, {-22, -82}},
        {-50, 50, -90, 180, 50, -20, -20, -36, {-42, -57}},
        {60, 50, 10, 90, 60, 55, 60, 10, {}},         // Min above Max: Value ends at Min, needle at the start
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnVuMeterObject vu(&data);
        vu.MinValue = c.min;
        vu.MaxValue = c.max;
        vu.StartEngle = c.start;
        vu.ArcLength = c.arc;
        vu.ArrowLength = c.length;
        vu.Value = c.value;
        vu.ClampValue();
        EXPECT_EQ(vu.Value, c.clamped) << c.value;
        ASSERT_TRUE(vu.NeedleAngle());
        EXPECT_EQ(*vu.NeedleAngle(), c.angle) << c.value;
        // The reversed range has no expected tip in the table, so its offset isn't compared.
        if (c.min < c.max) {
            EXPECT_EQ(*vu.NeedleOffset(), c.offset) << c.value;
        }
    }
}

TEST(VuMeter, PaintClampsAndStoresValueAndPlacesThePivot)
{
    Stage stage;
    auto &vu = stage.add<TPnVuMeterObject>();
    vu.SetBounds(20, 10, 101, 100);
    vu.CenterOffsetX = 3;
    vu.CenterOffsetY = -4;
    vu.Value = 150;
    vu.ArrowStroke.Thickness = 3;
    // The pivot is the middle of the bottom edge, moved by the two centre offsets: 101 / 2 is 50
    // in whole numbers, and the bottom is 10 + 100 = 110.
    EXPECT_EQ(vu.Pivot(), QPoint(20 + 50 + 3, 110 - 4));
    const QImage image = stage.paint();
    // ClampValue isn't called here, so it's the paint that brought 150 down to 100.
    EXPECT_EQ(vu.Value, 100);
    // The needle points right from the pivot: (73, 106) to (158, 106).
    EXPECT_EQ(image.pixel(120, 106), 0xFFFFFFFFu);
    // Sixteen pixels above the needle the body is still black, so the white pixel belongs to the
    // needle's stroke.
    EXPECT_EQ(image.pixel(120, 90), 0xFF000000u);
}

TEST(VuMeter, EqualRangeEndsLogsAndKeepsBodyFrameAndPicture)
{
    LogCapture log;
    Stage stage;
    stage.container.DesignFrame = true;
    auto &vu = stage.add<TPnVuMeterObject>();
    stage.container.SetDesignMode(true);
    vu.SetBounds(10, 10, 100, 100);
    vu.MinValue = 40;
    vu.MaxValue = 40;
    vu.Value = 70;
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(0xFF, 0x80, 0x00));
    vu.Background.setImage(picture);
    MessageCapture messages;
    const QImage image = stage.paint();
    // Equal ends are told in the log and not as a message, and the rest of the widget is still
    // drawn.
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(vu.Value, 40) << "the clamp comes before the division";
    EXPECT_TRUE(log.text().contains(QStringLiteral("VU Canvas Division by zero"))) << log.text().toStdString();
    EXPECT_EQ(image.pixel(10, 50), QColor(0xFF, 0x80, 0x00).rgba()) << "the picture lies over the frame";
}

TEST(VuMeter, SetBoundsStoresEvenWhenTheParentRefuses)
{
    TProjectDataObject data;
    TPnCustomObject parent(&data);
    parent.SetBounds(0, 0, 100, 100);
    TPnVuMeterObject vu(&data);
    vu.Parent = &parent;
    ASSERT_TRUE(vu.SetBounds(10, 10, 50, 50));
    // 80 + 50 = 130 and 90 + 50 = 140 both pass the parent's 100. After this refusal Right no
    // longer equals Left + Width, because Left moves to 80 while Right stays at 10 + 50 = 60.
    EXPECT_FALSE(vu.SetBounds(80, 90, 50, 50));
    EXPECT_EQ(vu.Left, 80);
    EXPECT_EQ(vu.Top, 90);
    EXPECT_EQ(vu.Width, 50);
    EXPECT_EQ(vu.Right, 60) << "the stored edges keep their old values";
    EXPECT_EQ(vu.Bottom, 60);
    vu.Parent = nullptr;
}

TEST(VuMeter, RoundTripKeepsCornerRadiusButNotValue)
{
    TProjectDataObject data;
    TPnVuMeterObject vu(&data);
    vu.Name = QStringLiteral("vu");
    vu.SetBounds(4, 5, 200, 100);
    vu.MarginRight = 1;
    vu.MarginLeft = 2;
    vu.MarginTop = 3;
    vu.MarginBottom = 4;
    vu.Align = alLeft;
    vu.Enabled = false;
    vu.Visible = false;
    vu.StartEngle = -45;
    vu.ArcLength = 270;
    vu.MinValue = -10;
    vu.MaxValue = 10;
    vu.CenterOffsetX = 7;
    vu.CenterOffsetY = -8;
    vu.ArrowLength = 44;
    vu.ArrowWidth = 6;
    vu.Variable = QStringLiteral("peak");
    vu.Fill.Kind = TPnBrushKind::Gradient;
    vu.Fill.Gradient.Color1 = 0xFF123123;
    vu.Stroke.Kind = TPnBrushKind::Solid;
    vu.Stroke.Dash = TPnDash::Dash;
    vu.ArrowStroke.Thickness = 5;
    vu.ArrowStroke.Color = 0xFFFF0000;
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(QColor(5, 6, 7));
    vu.Background.setImage(picture);
    vu.CornerRadius = 12;
    vu.Value = 3;
    expectByteIdenticalRoundTrip(vu);

    // Equal bytes can't reveal a property that is missing from both writings, so some are read
    // back one by one.
    auto back = loadElement(elementBytes(vu), &data);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnVuMeterObject &>(*back);
    EXPECT_EQ(loaded.CornerRadius, 12);
    // Value isn't saved, so the loaded widget starts at 50 again, even though its MaxValue is 10:
    // loading doesn't clamp.
    EXPECT_EQ(loaded.Value, 50);
    EXPECT_EQ(loaded.ArrowWidth, 6);

    // A file without the key keeps the default radius.
    auto old = loadElement(R"({"TPnVuMeterObject":{"name":"old","max_value":5}})", &data);
    ASSERT_TRUE(old);
    EXPECT_EQ(static_cast<TPnVuMeterObject &>(*old).CornerRadius, 0);
}

TEST(VuMeter, BaseWordsOnlyAndAssignCopiesPlacementOnly)
{
    MessageCapture messages;
    TProjectDataObject data;
    TPnVuMeterObject vu(&data);
    vu.RunFunction(QStringLiteral("VU Meter"), QStringLiteral("VALUE"), {}, QStringLiteral("7"));
    // VALUE is passed over without a message and changes nothing, while LEFT below is carried out.
    EXPECT_EQ(vu.Value, 50);
    vu.RunFunction(QStringLiteral("VU Meter"), QStringLiteral("LEFT"), {}, QStringLiteral("7"));
    EXPECT_EQ(vu.Left, 7);
    EXPECT_TRUE(messages.messages.isEmpty());

    TPnVuMeterObject source(&data);
    source.SetBounds(1, 2, 3, 4);
    source.Group = 2;
    source.Lock = true;
    source.MarginLeft = 5;
    source.Align = alAll;
    source.MaxValue = 9;
    source.ArrowStroke.Color = 0xFF00FF00;
    vu.Assign(&source);
    EXPECT_EQ(vu.Left, 1);
    EXPECT_EQ(vu.Bottom, 6);
    EXPECT_EQ(vu.Group, 2);
    EXPECT_TRUE(vu.Lock);
    EXPECT_EQ(vu.MarginLeft, 5);
    // Align was alAll in the source, so the copied placement stops short of it, as it does of the
    // range and the colours.
    EXPECT_EQ(vu.Align, alNone);
    EXPECT_EQ(vu.MaxValue, 100);
    EXPECT_EQ(vu.ArrowStroke.Color, 0xFFFFFFFFu);
}

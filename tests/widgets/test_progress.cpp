/*
 * Covers a bar gauge: Value is scaled by Max to a rectangle inside the track, compared with two
 * thresholds for its colour, and drawn over body and track. It also checks that the factory can
 * build six gauge kinds by class name. Geometry and colour are compared with tables worked out by
 * hand, painting by sampling single pixels of a Stage image. Saved elements have to reload to the
 * same bytes, and since Value is not among them, tests that depend on it look at the field itself.
 */
#include "WidgetTestSupport.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnProgressObj.h"

using namespace pntest;

namespace {

struct Edges {
    double left, top, right, bottom;
};

// Gathers the four sides so that a rectangle is compared one side at a time and a failure tells
// which side is off.
Edges edges(const QRectF &r)
{
    return {r.left(), r.top(), r.right(), r.bottom()};
}

} // namespace

TEST(Progress, RegistersEveryGaugeKindByItsClassName)
{
    // The factory finds a kind by its name, so the kinds are registered before CreatePnObject is
    // asked for them.
    RegisterGaugeKinds();
    TProjectDataObject data;
    for (const char *name : {"TPnGraphObject", "TPnLedObject", "TPnPercentageCircleObject", "TPnProgressObject",
                             "TPnSliderObject", "TPnVuMeterObject"}) {
        auto object = CreatePnObject(name, &data);
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(object->ClassName(), QString::fromUtf8(name));
    }
}

TEST(Progress, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnProgressObject bar(&data);
    EXPECT_EQ(bar.Name, QStringLiteral("Progress Bar"));
    EXPECT_EQ(bar.Style, 0);
    EXPECT_EQ(bar.Value, 75);
    EXPECT_EQ(bar.CurrentBarColor(), bar.MedValueColor) << "75 lies above MediumValue 60";
    EXPECT_EQ(elementBytes(bar).toStdString(), goldenElement("progress.json").toStdString());
    // Building the widget on the project data is enough to have it counted there.
    EXPECT_EQ(data.TotalObjectsCount, 1);
}

TEST(Progress, BarEnds)
{
    // The track is the bounds less MarginBar on each side, and the scale is its length divided by
    // Max in single precision. In the first row (110 - 10) / 3 = 33.333332, times 2 plus the
    // margin 5 is 71.666664, cut to 71. An upright bar grows from the bottom: in the second row
    // its bottom is 110 - 5 = 105 and its top 110 - 71.67, cut to 38.
    struct Case {
        int left, top, width, height, marginBar, max, value, style;
        Edges bar;
    } cases[] = {
        {0, 7, 110, 50, 5, 3, 2, 1, {5, 12, 71, 52}},          // s = 33.333332, E = trunc(71.666664)
        {4, 0, 20, 110, 5, 3, 2, 0, {9, 38, 19, 105}},         // E = trunc(110 - 71.666664)
        {10, 0, 300, 60, 20, 100, 75, 1, {30, 20, 225, 40}},   // s = 2.6
        {10, 0, 300, 60, 20, 100, 0, 1, {30, 20, 30, 40}},     // no length
        {10, 0, 300, 60, 20, 100, 200, 1, {30, 20, 550, 40}},  // past the edge, not clamped
        {0, 0, 40, 110, 5, 3, 2, 2, {5, 38, 35, 105}},         // any Style but 1 is vertical
        {0, 0, 40, 110, 5, 3, 2, -1, {5, 38, 35, 105}},
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnProgressObject bar(&data);
        bar.SetBounds(c.left, c.top, c.width, c.height);
        bar.MarginBar = c.marginBar;
        bar.Max = c.max;
        bar.Value = c.value;
        bar.Style = c.style;
        const auto r = bar.BarRect();
        // BarRect is empty when Max is 0, so the result is checked before it is dereferenced.
        ASSERT_TRUE(r);
        const Edges e = edges(*r);
        EXPECT_EQ(e.left, c.bar.left) << c.value << " style " << c.style;
        EXPECT_EQ(e.top, c.bar.top) << c.value << " style " << c.style;
        EXPECT_EQ(e.right, c.bar.right) << c.value << " style " << c.style;
        EXPECT_EQ(e.bottom, c.bar.bottom) << c.value << " style " << c.style;
    }
}

TEST(Progress, BarColourThresholds)
{
    // Both comparisons are strict, and HighValue takes precedence: with thresholds 60 and 40 the
    // value 50 gets the high colour although it does not exceed MediumValue.
    struct Case {
        int medium, high, value;
        const char *colour;
    } cases[] = {
        {60, 80, 60, "low"},    // equal to MediumValue
        {60, 80, 61, "medium"},
        {60, 80, 80, "medium"}, // equal to HighValue
        {60, 80, 81, "high"},
        {60, 40, 50, "high"},   // HighValue below MediumValue
        {60, 80, -5, "low"},
    };
    TProjectDataObject data;
    TPnProgressObject bar(&data);
    for (const Case &c : cases) {
        bar.MediumValue = c.medium;
        bar.HighValue = c.high;
        bar.Value = c.value;
        const pn::Argb expected = QByteArray(c.colour) == "low"      ? bar.LowValueColor
                                  : QByteArray(c.colour) == "medium" ? bar.MedValueColor
                                                                     : bar.HighValueColor;
        EXPECT_EQ(bar.CurrentBarColor(), expected) << c.value;
    }
}

TEST(Progress, MaxZeroDrawsTrackButNoBar)
{
    Stage stage;
    auto &bar = stage.add<TPnProgressObject>();
    bar.SetBounds(0, 0, 100, 100);
    bar.Style = 1;
    // Max divides the track length, so 0 leaves no scale and BarRect comes back empty. Only the
    // bar is skipped then, whereas the percentage circle draws nothing at all when its range is
    // empty.
    bar.Max = 0;
    EXPECT_FALSE(bar.BarRect());
    const QImage image = stage.paint(100, 100);
    EXPECT_EQ(image.pixel(50, 50), QColor::fromRgba(bar.BarColor).rgba()) << "the track is drawn";

    // The same widget shows its bar again once Max is usable. Value is 75, above MediumValue 60,
    // hence the medium colour at x 30.
    bar.Max = 100;
    const QImage withBar = stage.paint(100, 100);
    EXPECT_EQ(withBar.pixel(30, 50), QColor::fromRgba(bar.MedValueColor).rgba());
}

TEST(Progress, DesignFrameLiesUnderTheBodyAndThePictureReplacesTheBody)
{
    Stage stage;
    stage.container.DesignFrame = true;
    auto &bar = stage.add<TPnProgressObject>();
    stage.container.SetDesignMode(true);
    bar.SetBounds(10, 10, 100, 100);
    bar.Fill.Kind = TPnBrushKind::Solid;
    bar.Fill.Color = 0xFF0000FF;
    // Column 10 is the widget's left edge, where frame and body overlap, so the pixel tells which
    // of them was painted last.
    QImage image = stage.paint(200, 200);
    EXPECT_EQ(image.pixel(10, 15), 0xFF0000FFu) << "the body covers the frame's inner half";

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(0xFF, 0x80, 0x00));
    // The fill stays solid blue, so orange inside the widget means that the picture takes its
    // place. The slider does the opposite and paints a solid body over its picture.
    bar.Background.setImage(picture);
    image = stage.paint(200, 200);
    EXPECT_EQ(image.pixel(12, 15), QColor(0xFF, 0x80, 0x00).rgba()) << "picture instead of the blue fill";
}

TEST(Progress, RoundTripKeepsEveryFieldButValue)
{
    TProjectDataObject data;
    TPnProgressObject bar(&data);
    // The quotes have to be escaped in the JSON and come back as plain characters.
    bar.Name = QStringLiteral("Bar \"1\"");
    bar.SetBounds(-3, 4, 250, 60);
    bar.MarginRight = 1;
    bar.MarginLeft = 2;
    bar.MarginTop = 3;
    bar.MarginBottom = 4;
    bar.Align = alBottom;
    bar.Enabled = false;
    bar.Visible = false;
    bar.Variable = QStringLiteral("cpu");
    bar.CornerRadius = 7;
    bar.Style = 1;
    // Neighbouring fields get different values, so that two keys mixed up on loading would change
    // the bytes.
    bar.MediumValue = 10;
    bar.HighValue = 20;
    bar.Max = 30;
    bar.Min = -30;
    bar.BarOffsetX = 5;
    bar.BarOffsetY = -6;
    bar.MarginBar = 3;
    bar.BarColor = 0xFF010203;
    bar.LowValueColor = 0xFF040506;
    bar.MedValueColor = 0xFF070809;
    bar.HighValueColor = 0xFF0A0B0C;
    bar.Fill.Kind = TPnBrushKind::Gradient;
    bar.Fill.Gradient.Color1 = 0xFF102030;
    bar.Fill.Gradient.StartPosition = QPointF(0.25, 0.5);
    bar.Fill.Gradient.Style = TPnGradientStyle::Radial;
    bar.Stroke.Kind = TPnBrushKind::Solid;
    bar.Stroke.Thickness = 4;
    bar.Stroke.Dash = TPnDash::DashDot;
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(QColor(1, 2, 3));
    bar.Background.setImage(picture);
    bar.Value = 12;
    expectByteIdenticalRoundTrip(bar);

    auto back = loadElement(elementBytes(bar), &data);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnProgressObject &>(*back);
    EXPECT_EQ(loaded.Value, 75) << "Value is never saved";
    EXPECT_EQ(loaded.HighValue, 20) << "read from \"hight_value_color\"'s neighbour \"high_value\"";
    EXPECT_EQ(loaded.HighValueColor, 0xFF0A0B0Cu);
    // Right and Bottom are worked out from the loaded bounds: -3 + 250 = 247 and 4 + 60 = 64.
    EXPECT_EQ(loaded.Right, 247);
    EXPECT_EQ(loaded.Bottom, 64);
}

TEST(Progress, WrongTypeStopsTheObjectList)
{
    MessageCapture messages;
    TProjectDataObject data;
    // A number written as text is refused in a file, although run-time commands take their numbers
    // as text. Each of the two failed loads adds one message.
    EXPECT_FALSE(loadElement(R"({"TPnProgressObject":{"max":"100"}})", &data));
    EXPECT_FALSE(loadElement(R"({"TPnProgressObject":{"bar_color":"nocolour"}})", &data));
    EXPECT_EQ(messages.messages.size(), 2);
}

TEST(Progress, RunTimeWords)
{
    // Acceptance is read off a change, so the value of an accepted row has to differ from the
    // default: VALUE with 75 would look refused. Numbers may carry a $ or 0x prefix, but a
    // fraction is an error.
    struct Case {
        const char *property, *sub, *value;
        bool accepted;
    } cases[] = {
        {"hightvalue", "", "90", true},
        {"HIGHVALUECOLOR", "", "Blue", true},
        {"MedValueColor", "", "#FF00FF00", true},
        {"LOWVALUECOLOR", "", "Blue", true},
        {"BARCOLOR", "", "White", true},
        {"MIN", "", "$10", true},
        {"MAX", "", "0x20", true},
        {"VALUE", "", "55", true},
        {"MEDIUMVALUE", "", "44", true},
        {"MARGINBAR", "", "3", true},
        {"Fill", "Kind", "Gradient", true},
        {"FILL", "COLOR", "Yellow", true},
        {"STROKE", "KIND", "Solid", true},
        {"STROKE", "COLOR", "Aqua", true},
        {"STROKE", "THICKNESS", "6", true},
        {"value", "", "abc", false},
        {"MAX", "", "1.5", false},
        {"BARCOLOR", "", "nocolour", false},
        {"STROKE", "THICKNESS", "x", false},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        TProjectDataObject data;
        TPnProgressObject bar(&data);
        bar.Name = QStringLiteral("Bar1");
        const QByteArray before = elementBytes(bar);
        const int valueBefore = bar.Value;
        bar.RunFunction(QStringLiteral("Bar1"), QString::fromUtf8(c.property), QString::fromUtf8(c.sub),
                        QString::fromUtf8(c.value));
        // Value is not part of the saved bytes and needs a comparison of its own.
        const bool changed = elementBytes(bar) != before || bar.Value != valueBefore;
        EXPECT_EQ(changed, c.accepted) << c.property << "." << c.sub << "=" << c.value;
        EXPECT_EQ(messages.messages, c.accepted ? QStringList() : QStringList{QStringLiteral("#287, Object Propertie Value Error: ")})
            << c.property << "=" << c.value;
    }

    TProjectDataObject data;
    TPnProgressObject bar(&data);
    bar.Name = QStringLiteral("Bar1");
    bar.RunFunction(QStringLiteral("Bar1"), QStringLiteral("hightvalue"), {}, QStringLiteral("90"));
    EXPECT_EQ(bar.HighValue, 90);
    // Property words match in either case, but the object name does not: bar1 is not Bar1, so the
    // 1 does not reach Value.
    bar.RunFunction(QStringLiteral("bar1"), QStringLiteral("VALUE"), {}, QStringLiteral("1"));
    EXPECT_EQ(bar.Value, 75) << "names compare exactly";
    bar.RunFunction(QStringLiteral("Bar1"), QStringLiteral("top"), {}, QStringLiteral("33"));
    EXPECT_EQ(bar.Top, 33) << "the base words apply too";
}

TEST(Progress, AssignCopiesFromAnotherBarOnly)
{
    TProjectDataObject data;
    TPnProgressObject source(&data);
    source.Name = QStringLiteral("src");
    source.SetBounds(1, 2, 3, 4);
    source.Align = alAll;
    source.Group = 9;
    source.Lock = true;
    source.Variable = QStringLiteral("v");
    source.Value = 5;
    source.Min = -1;
    source.Style = 1;
    source.BarOffsetX = 8;
    source.Enabled = false;
    source.Fill.Color = 0xFF123456;
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    source.Background.setImage(picture);

    TPnProgressObject copy(&data);
    // Value is copied here, unlike in the percentage circle. The name and the Enabled state stay
    // those of the copy.
    copy.Assign(&source);
    EXPECT_EQ(copy.Name, QStringLiteral("Progress Bar"));
    EXPECT_EQ(copy.Right, 4);
    EXPECT_EQ(copy.Bottom, 6);
    EXPECT_EQ(copy.Align, alAll);
    EXPECT_EQ(copy.Group, 9);
    EXPECT_TRUE(copy.Lock);
    EXPECT_EQ(copy.Variable, QStringLiteral("v"));
    EXPECT_EQ(copy.Value, 5);
    EXPECT_EQ(copy.Min, -1);
    EXPECT_EQ(copy.Style, 1);
    EXPECT_EQ(copy.Fill.Color, 0xFF123456u);
    EXPECT_FALSE(copy.Background.isEmpty());
    EXPECT_EQ(copy.BarOffsetX, 0) << "the offsets are not copied";
    EXPECT_TRUE(copy.Enabled);

    TPnCustomObject other(&data);
    other.Left = 77;
    // A source of another class is ignored as a whole, like a null one: even Left, which both
    // classes have, stays 1 instead of becoming 77.
    copy.Assign(&other);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Left, 1);
}

/*
 * Covers a bar with a knob that can be dragged. One scale, the track length divided by Max, serves
 * both directions: BarRect and KnobCenter turn Value into a pixel, and ValueAt turns a mouse
 * position back into a value. In a test run press, move and release go through the container, and
 * each move during a drag stores the value in the slider's variable, if it has one, and fires
 * OnValueEvent. The other tests pin down painting order, saving, commands and copying.
 */
#include "WidgetTestSupport.h"
#include "designer/widgets/PnSliderObj.h"

using namespace pntest;

TEST(Slider, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnSliderObject slider(&data);
    EXPECT_EQ(slider.Name, QStringLiteral("Slider"));
    EXPECT_EQ(slider.Style, 1);
    EXPECT_EQ(slider.Value, 20);
    EXPECT_FALSE(slider.Dragging);
    EXPECT_EQ(slider.CurrentBarColor(), slider.LowValueColor);
    EXPECT_EQ(elementBytes(slider).toStdString(), goldenElement("slider.json").toStdString());
}

TEST(Slider, BarEndAndKnobCentre)
{
    // The track starts 20 pixels inside the bounds, so the first row has a scale of (300 - 40) /
    // 100 = 2.6 and its bar ends at 10 + 20 + 75 * 2.6 = 225. The knob sits on that end, centred
    // across the widget. Upright, the length counts from the bottom: 300 - 20 - 195 = 85.
    struct Case {
        int left, top, width, height, style, value;
        QPoint knob;
        double barRight, barTop;
    } cases[] = {
        {10, 0, 300, 60, 1, 75, {225, 30}, 225, 20},
        {10, 0, 300, 61, 1, 0, {30, 30}, 30, 20},     // Height div 2
        {0, 0, 60, 300, 0, 75, {30, 85}, 40, 85},
        {0, 0, 60, 300, 3, 100, {30, 20}, 40, 20},
        {10, 0, 300, 60, 1, -10, {4, 30}, 4, 20},      // not clamped: before the track
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnSliderObject s(&data);
        s.SetBounds(c.left, c.top, c.width, c.height);
        s.Style = c.style;
        s.Value = c.value;
        ASSERT_TRUE(s.KnobCenter());
        EXPECT_EQ(*s.KnobCenter(), c.knob) << c.value;
        EXPECT_EQ(s.BarRect()->right(), c.barRight) << c.value;
        EXPECT_EQ(s.BarRect()->top(), c.barTop) << c.value;
    }
}

TEST(Slider, DragTable)
{
    // ValueAt reverses the scale: x 225 gives (225 - 30) / 2.6 = 75, with any fraction dropped.
    // Max is applied before Min: for Min 60 and Max 50, x 1000 gives 970 / 5.2 = 186, falls to 50
    // and is then raised to 60. At width 40 the margins use up the track, so one pixel past its
    // start yields Max and one pixel before it yields Min.
    struct Case {
        int left, top, width, height, style, min, max, x, y, value;
    } cases[] = {
        {10, 0, 300, 60, 1, 0, 100, 225, 0, 75},
        {10, 0, 300, 60, 1, 0, 100, 30, 0, 0},
        {10, 0, 300, 60, 1, 0, 100, 29, 0, 0},     // -0.38 truncated toward zero
        {10, 0, 300, 60, 1, 0, 100, 300, 0, 100},  // 103.8 clamped to Max
        {0, 0, 60, 300, 0, 0, 100, 0, 85, 75},
        {0, 0, 60, 300, 0, 0, 100, 0, 280, 0},
        {10, 0, 300, 60, 1, 10, 50, -1000, 0, 10},
        {10, 0, 300, 60, 1, 10, 50, 1000, 0, 50},
        {10, 0, 300, 60, 1, 60, 50, 100, 0, 60},   // Min above Max wins
        {10, 0, 300, 60, 1, 60, 50, 1000, 0, 60},
        // A zero Max or a track of no length: infinite or undefined scales
        // saturate, and 0 / 0 counts as 0.
        {10, 0, 300, 60, 1, 0, 0, 200, 0, 0},
        {10, 0, 40, 60, 1, 0, 100, 30, 0, 0},
        {10, 0, 40, 60, 1, 0, 100, 31, 0, 100},
        {10, 0, 40, 60, 1, 0, 100, 29, 0, 0},
        {10, 0, 40, 60, 1, -5, 100, 29, 0, -5},
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnSliderObject s(&data);
        s.SetBounds(c.left, c.top, c.width, c.height);
        s.Style = c.style;
        s.Min = c.min;
        s.Max = c.max;
        EXPECT_EQ(s.ValueAt(c.x, c.y), c.value) << c.x << "," << c.y << " min " << c.min << " max " << c.max;
    }
}

TEST(Slider, DraggedInTestRunSetsItsVariableOnEveryMove)
{
    Stage stage;
    QStringList events;
    // The handler writes to the list by reference, so clearing the list later starts a new
    // recording without setting the handler again.
    stage.container.ProjectData->OnValueEvent = [&](const QString &name, const QString &key, const QString &value,
                                                    bool status) {
        events << QStringLiteral("%1|%2|%3|%4").arg(name, key, value).arg(status);
    };
    auto &s = stage.add<TPnSliderObject>();
    s.SetBounds(10, 0, 300, 60);
    s.Variable = QStringLiteral("volume");
    stage.container.SetDesignMode(false);

    stage.container.MouseMove(225, 30);
    EXPECT_TRUE(events.isEmpty()) << "no press, no drag";

    stage.container.MouseDown(100, 30);
    EXPECT_TRUE(s.Dragging);
    EXPECT_EQ(s.Value, 20) << "a press alone changes nothing";
    // The value comes from the pointer position alone, not from the distance to the press: 225
    // means 75, whereas adding the 125 pixels moved to the old value 20 would give 68.
    stage.container.MouseMove(225, 30);
    EXPECT_EQ(stage.container.ProjectData->VariablesItems().value(QStringLiteral("volume")), QStringLiteral("75"));
    // Moving to the same spot fires again, because events are not filtered for unchanged values;
    // the list below holds 75 twice.
    stage.container.MouseMove(225, 30);
    stage.container.MouseMove(300, 30);
    EXPECT_EQ(stage.container.ProjectData->VariablesItems().value(QStringLiteral("volume")), QStringLiteral("100"));
    // The release ends the drag although it lies outside the slider, whose left edge is at 10. The
    // move after it adds no event.
    stage.container.MouseUp(0, 0);
    EXPECT_FALSE(s.Dragging);
    stage.container.MouseMove(30, 30);

    EXPECT_EQ(events, (QStringList{QStringLiteral("Slider|volume|75|1"), QStringLiteral("Slider|volume|75|1"),
                                   QStringLiteral("Slider|volume|100|1")}));
    EXPECT_EQ(s.Value, 100);

    // Without a variable nothing is stored, but the event still fires.
    s.Variable.clear();
    events.clear();
    stage.container.MouseDown(100, 30);
    stage.container.MouseMove(30, 30);
    EXPECT_EQ(events, QStringList{QStringLiteral("Slider||0|1")});
    // The one variable left is volume, stored by the first drag.
    EXPECT_EQ(stage.container.ProjectData->VariablesItems().count(), 1);
}

TEST(Slider, DrawingOrderAndDegenerateScales)
{
    Stage stage;
    stage.container.DesignFrame = true;
    auto &s = stage.add<TPnSliderObject>();
    stage.container.SetDesignMode(true);
    s.SetBounds(10, 10, 300, 60);
    s.Fill.Kind = TPnBrushKind::Solid;
    s.Fill.Color = 0xFF0000FF;
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(0xFF, 0x80, 0x00));
    s.Background.setImage(picture);
    QImage image = stage.paint();
    EXPECT_EQ(image.pixel(10, 15), 0xFF0000FFu) << "the solid body covers both the frame and the picture";

    s.Fill.Kind = TPnBrushKind::None;
    image = stage.paint();
    EXPECT_EQ(image.pixel(12, 15), QColor(0xFF, 0x80, 0x00).rgba()) << "the picture shows under an empty body";
    EXPECT_EQ(image.pixel(50, 40), QColor::fromRgba(s.LowValueColor).rgba()) << "the bar";
    EXPECT_EQ(image.pixel(150, 40), QColor::fromRgba(s.BarColor).rgba()) << "the track";
    // Value 20 ends the bar at 30 + 20 * 2.6 = 82, so the knob is centred on (82, 40). That is why
    // x 50 samples the bar and x 150 the bare track. The point 15 pixels below the centre is past
    // the track's lower edge at 50 but still on the knob. The centre is kept in a variable because
    // KnobCenter is empty once Max is 0.
    const QPoint knob = *s.KnobCenter();
    EXPECT_EQ(image.pixel(knob + QPoint(0, 15)), 0xFF000000u) << "the black knob";
    EXPECT_EQ(image.pixel(knob), QColor::fromRgba(s.LinesColor).rgba()) << "the middle grip line";

    s.Max = 0;
    image = stage.paint();
    EXPECT_FALSE(s.KnobCenter());
    EXPECT_EQ(image.pixel(knob), QColor::fromRgba(s.BarColor).rgba()) << "track only, no bar and no knob";
}

TEST(Slider, RoundTripKeepsBothGradientsAndEveryField)
{
    TProjectDataObject data;
    TPnSliderObject s(&data);
    s.Name = QStringLiteral("s1");
    s.SetBounds(1, 2, 300, 40);
    s.MarginRight = 1;
    s.MarginLeft = 2;
    s.MarginTop = 3;
    s.MarginBottom = 4;
    s.Align = alTop;
    s.Enabled = false;
    s.Visible = false;
    s.Variable = QStringLiteral("vol");
    // The knob has a corner radius, fill and stroke of its own beside those of the body, so both
    // sets get different values to expose a mixed-up key.
    s.CornerRadiusSlider = 9;
    s.CornerRadius = 8;
    s.Style = 0;
    s.MediumValue = 11;
    s.HighValue = 22;
    s.Max = 33;
    s.Min = -4;
    s.BarOffsetX = 5;
    s.BarOffsetY = 6;
    s.MarginBar = 7;
    s.BarColor = 0xFF010101;
    s.LowValueColor = 0xFF020202;
    s.MedValueColor = 0xFF030303;
    s.HighValueColor = 0xFF040404;
    s.LinesColor = 0xFF050505;
    s.Fill.Kind = TPnBrushKind::Gradient;
    s.Fill.Gradient.Color = 0xFF111111;
    s.Fill.Gradient.StopPosition = QPointF(1, 0.5);
    s.Stroke.Kind = TPnBrushKind::Solid;
    s.Stroke.Thickness = 3;
    s.FillSlider.Kind = TPnBrushKind::Gradient;
    s.FillSlider.Gradient.Color1 = 0xFF222222;
    s.FillSlider.Gradient.Style = TPnGradientStyle::Radial;
    s.StrokeSlider.Dash = TPnDash::Dot;
    QImage picture(2, 3, QImage::Format_ARGB32);
    picture.fill(QColor(9, 8, 7));
    s.Background.setImage(picture);
    // Recoloured before its second use, so that the two pictures differ and an exchange of their
    // keys on loading would change the bytes.
    picture.fill(QColor(7, 8, 9));
    s.SliderImage.setImage(picture);
    s.Value = 30;
    expectByteIdenticalRoundTrip(s);

    auto back = loadElement(elementBytes(s), &data);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnSliderObject &>(*back);
    // The element does not carry the 30 set above, so the loaded slider has the default 20.
    EXPECT_EQ(loaded.Value, 20);
    EXPECT_EQ(loaded.FillSlider.Gradient.Style, TPnGradientStyle::Radial);
    EXPECT_EQ(loaded.Fill.Gradient.Color, 0xFF111111u);
    EXPECT_EQ(loaded.LinesColor, 0xFF050505u);
    EXPECT_FALSE(loaded.Dragging);
}

TEST(Slider, RunTimeWords)
{
    // HIGHTVALUE is the spelling that reaches HighValue here, while HIGHVALUE leaves the object
    // alone. Setting KIND to None counts as a change because the knob's fill and stroke start out
    // as something else, and a new row likewise needs a value other than the default.
    struct Case {
        const char *property, *sub, *value;
        bool accepted;
    } cases[] = {
        {"HIGHTVALUE", "", "90", true},
        {"HIGHVALUE", "", "90", false},           // not a word of the slider
        {"LINESCOLOR", "", "Red", true},
        {"BARCOLOR", "", "Red", true},
        {"HIGHVALUECOLOR", "", "Blue", true},
        {"MEDVALUECOLOR", "", "Blue", true},
        {"LOWVALUECOLOR", "", "Blue", true},
        {"MIN", "", "5", true},
        {"MAX", "", "5", true},
        {"MEDIUMVALUE", "", "5", true},
        {"MARGINBAR", "", "5", true},
        {"VALUE", "", "5", true},
        {"FILL", "KIND", "Solid", true},
        {"FILL", "COLOR", "Red", true},
        {"STROKE", "THICKNESS", "4", true},
        {"fillon_slider", "color", "Red", true},
        {"FILLON_SLIDER", "KIND", "None", true},
        {"STROKEON_SLIDER", "COLOR", "Red", true},
        {"STROKEON_SLIDER", "KIND", "None", true},
        {"STROKEON_SLIDER", "THICKNESS", "3", true},
        {"STROKEON_SLIDER", "THICKNESS", "thick", false},
        {"LINESCOLOR", "", "#12", false},
        {"VALUE", "", "", false},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        TProjectDataObject data;
        TPnSliderObject s(&data);
        const QByteArray before = elementBytes(s);
        // Remembered separately, as the saved bytes leave Value out. Empty text is not read as 0,
        // which would show up as a change from 20.
        const int valueBefore = s.Value;
        s.RunFunction(QStringLiteral("Slider"), QString::fromUtf8(c.property), QString::fromUtf8(c.sub),
                      QString::fromUtf8(c.value));
        EXPECT_EQ(elementBytes(s) != before || s.Value != valueBefore, c.accepted)
            << c.property << "." << c.sub << "=" << c.value;
        EXPECT_EQ(data.VariablesItems().count(), 0) << "the word VALUE does not set the variable";
    }
}

TEST(Slider, AssignKeepsNameStateLinesColourAndKnobRadius)
{
    TProjectDataObject data;
    TPnSliderObject source(&data);
    source.Name = QStringLiteral("src");
    source.LinesColor = 0xFF000001;
    source.CornerRadiusSlider = 1;
    source.BarOffsetY = 4;
    source.Value = 90;
    source.FillSlider.Color = 0xFF00FF00;
    source.Visible = false;
    TPnSliderObject copy(&data);
    // The knob's fill comes across but its corner radius does not, and LinesColor stays behind as
    // well. BarOffsetY is copied here, while the progress bar keeps its own offsets.
    copy.Assign(&source);
    EXPECT_EQ(copy.Name, QStringLiteral("Slider"));
    EXPECT_EQ(copy.LinesColor, 0xFF5A666Eu);
    EXPECT_EQ(copy.CornerRadiusSlider, 5);
    EXPECT_TRUE(copy.Visible);
    EXPECT_EQ(copy.BarOffsetY, 4);
    EXPECT_EQ(copy.Value, 90);
    EXPECT_EQ(copy.FillSlider.Color, 0xFF00FF00u);
}

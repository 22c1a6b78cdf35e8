/*
 * Checks the line graph from its geometry up to painted pixels, saved JSON and copying. The
 * geometry tests call the graph's own calculations with hand-worked numbers, and the paint test
 * then looks for the same coordinates in an image. In these numbers the plot starts 50 to the
 * right of the graph's left edge and 20 below its top, and its height is the graph's height less
 * 60. Loading, run-time words and Assign are checked for what they leave out as much as for what
 * they carry over.
 */
#include "WidgetTestSupport.h"
#include "designer/widgets/PnGraphObj.h"

using namespace pntest;

namespace {

// Turns UTF-8 literals into a string list, keeping their order and any empty entries. It serves
// for axis labels and for series values, since the graph holds its values as text.
QStringList labels(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

} // namespace

TEST(Graph, DefaultsAndGoldenElement)
{
    TProjectDataObject data;
    TPnGraphObject graph(&data);
    EXPECT_EQ(graph.Name, QStringLiteral("Graph"));
    // Has to stop the test when it fails, because the following lines index both series.
    ASSERT_EQ(graph.DataSources.size(), 2u);
    EXPECT_EQ(graph.DataSources[0]->Variable, QStringLiteral("<empty>"));
    EXPECT_EQ(graph.DataSources[1]->Values, labels({"40", "80", "95", "70", "80"}));
    EXPECT_EQ(elementBytes(graph).toStdString(), goldenElement("graph.json").toStdString());
}

// A point lies at the middle of its label's column, with y = top + 20 + plot height - value * plot
// height / MaxValue. For height 260 the plot height is 200, so the value 30 gives 20 + 200 - 60 =
// 160. With three labels the column width is (350 - 50) / 3 = 100, and the first middle is 50 + 50
// = 100.
TEST(Graph, SeriesPoints)
{
    struct Case {
        // The second row shows rounding: the share of 30 in a plot height of 190 comes out just
        // under 57, and cutting it off would give y 154 instead of 153.
        int top, height, maxValue;
        QStringList xLabels;
        QStringList values;
        std::vector<QPoint> points;
    } cases[] = {
        // Three labels: only the first three values, at the column centres.
        {0, 260, 100, labels({"1", "2", "3"}), labels({"30", "95", "60", "20"}), {{100, 160}, {200, 30}, {300, 100}}},
        {0, 250, 100, labels({"1", "2", "3"}), labels({"30"}), {{100, 153}}}, // t = 56.999996, u = 133
        {10, 260, 100, labels({"a"}), labels({"150", "-10"}), {{200, -70}}},  // not clamped
        {0, 260, 100, labels({"1", "2"}), labels({"-50"}), {{125, 320}}},     // below the X axis
        {0, 260, 100, {}, labels({"30"}), {}},                                // no labels, no points
        {0, 260, 0, labels({"1"}), labels({"30"}), {}},                       // no scale, no points
        {0, 60, 100, labels({"1"}), labels({"30"}), {{200, 20}}},             // ph 0: infinite scale
    };
    TProjectDataObject data;
    for (const Case &c : cases) {
        TPnGraphObject graph(&data);
        graph.SetBounds(0, c.top, 350, c.height);
        graph.MaxValue = c.maxValue;
        graph.XAxisList = c.xLabels;
        // The series is passed in directly and never joins DataSources, so the two demonstration
        // series play no part.
        TPnGraphDataSource series;
        series.Values = c.values;
        EXPECT_EQ(graph.SeriesPoints(series), c.points) << c.height << " " << c.values.join(u',').toStdString();
    }
}

// The same geometry with the graph moved to (10, 20), so a formula that forgets the left or top
// offset fails.
TEST(Graph, LabelsAndSteps)
{
    TProjectDataObject data;
    TPnGraphObject graph(&data);
    graph.SetBounds(10, 20, 350, 260);
    EXPECT_EQ(graph.XStep(), 100);
    EXPECT_EQ(graph.PlotHeight(), 200);
    // Column 1 starts at 10 + 50 + 100 = 160. The label band runs from the X axis at y 240 down to
    // the graph's bottom edge at 280.
    EXPECT_EQ(graph.XLabelRect(1), QRectF(QPointF(160, 240), QPointF(260, 280)));
    // Y step 40: label 0 is centred on the X axis, label 5 on the top.
    EXPECT_EQ(graph.YLabelRect(0), QRectF(QPointF(10, 220), QPointF(60, 260)));
    EXPECT_EQ(graph.YLabelRect(5), QRectF(QPointF(10, 20), QPointF(60, 60)));

    // The label step is a whole number: 7 / 5 gives 1, so the top label reads 5 although the scale
    // ends at 7.
    graph.MaxValue = 7;
    QStringList texts;
    // Five divisions have six labels, hence the inclusive bound.
    for (int i = 0; i <= graph.YAxisDivisions; ++i)
        texts << graph.YLabelText(i);
    EXPECT_EQ(texts, labels({"0", "1", "2", "3", "4", "5"}));

    graph.XAxisList.clear();
    // Without labels the step is 0 instead of a division by zero.
    EXPECT_EQ(graph.XStep(), 0);
}

// The result is a half-open range of label indexes, first included and last excluded, with one
// extra column on either side of the canvas where there is one.
TEST(Graph, OnlyTheLabelsThatCanShowAreDrawnAndNeverMoreThanTheCap)
{
    TProjectDataObject data;
    TPnGraphObject graph(&data);
    struct Case {
        int left, width, labels;
        // In the row with 2000 labels column i starts at -99950 + 100 * i. Column 999 spans -50 to
        // 50 and is the first to show, column 1009 starts at 950 and is the last; one more on each
        // side gives 998 up to, but not including, 1011.
        double canvasLeft, canvasRight;
        std::pair<int, int> drawn;
    } cases[] = {
        {0, 350, 3, 0, 1024, {0, 3}},                 // step 100: all of them
        {0, 350, 3, -1e300, 1e300, {0, 3}},           // a canvas without edges
        {0, 1050, 10, 0, 300, {0, 4}},                // columns at 50, 150, 250 show; one more for a wide text
        {0, 1050, 10, 560, 1024, {4, 10}},            // columns from 550 on show; one more on the left
        {-100000, 200050, 2000, 0, 1024, {998, 1011}}, // step 100, x0 = -99950
        {2000000000, 1000, 5, 0, 1024, {0, 0}},       // wholly right of the canvas
        {0, 600, 200000, 0, 1024, {0, TPnGraphObject::kMaxXLabels}}, // step 0: one pile, capped
        {0, 10, 7, 0, 1024, {0, 7}},                  // negative width left: a pile of seven
    };
    for (const Case &c : cases) {
        // One graph serves all the cases, so bounds and labels are both set anew each time.
        graph.SetBounds(c.left, 0, c.width, 200);
        graph.XAxisList.clear();
        for (int i = 0; i < c.labels; ++i)
            graph.XAxisList << QString::number(i);
        EXPECT_EQ(graph.XLabelsToDraw(c.canvasLeft, c.canvasRight), c.drawn)
            << c.left << " " << c.width << " " << c.labels;
    }
}

// Paints one graph three times: normally, without a scale, and with a value that is not a number.
TEST(Graph, PaintsAxesAndLinesAndLogsABadValue)
{
    LogCapture log;
    Stage stage;
    auto &graph = stage.add<TPnGraphObject>();
    graph.SetBounds(0, 0, 350, 260);
    graph.ShowXAxis = false;
    graph.ShowYAxis = false;
    graph.AxisStroke.Thickness = 2;
    // The line is six wide, so the pixel at its middle is covered fully and shows the pure line
    // colour.
    graph.DataSources[1]->LineStyle.Thickness = 6;
    QImage image = stage.paint(400, 300);
    EXPECT_EQ(image.pixel(50, 120), 0xFFFFFFFFu) << "the Y axis, drawn without its labels";
    EXPECT_EQ(image.pixel(330, 220), 0xFFFFFFFFu) << "the X axis";
    // The second series runs from (100, 140) to (200, 60): red at its middle.
    EXPECT_EQ(image.pixel(150, 100), 0xFFFF0000u);

    // A scale of 0 takes away the series lines but not the axes, which the next two pixels show.
    graph.MaxValue = 0;
    image = stage.paint(400, 300);
    EXPECT_EQ(image.pixel(150, 100), 0xFF000000u) << "no lines without a scale";
    EXPECT_EQ(image.pixel(50, 120), 0xFFFFFFFFu);

    // The scale has to come back first: with MaxValue 0 the series gives no points.
    graph.MaxValue = 100;
    graph.DataSources[1]->Values[1] = QStringLiteral("eighty");
    image = stage.paint(400, 300);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Graph 'eighty' is not a valid integer value")))
        << log.text().toStdString();
}

// Gives the properties distinct values, so a key that is dropped or swapped shows after loading.
TEST(Graph, RoundTripKeepsSeriesStylesButNoValues)
{
    TProjectDataObject data;
    TPnGraphObject graph(&data);
    graph.Name = QStringLiteral("g");
    graph.SetBounds(5, 6, 400, 300);
    graph.CornerRadius = 4;
    graph.MarginRight = 1;
    graph.MarginLeft = 2;
    graph.MarginTop = 3;
    graph.MarginBottom = 4;
    graph.Align = alTop;
    graph.Enabled = false;
    graph.Visible = false;
    graph.XAxisList = labels({"Mon", "", "Wed"});
    graph.LabelColor = 0xFF010203;
    graph.MaxValue = 250;
    graph.WrapText = false;
    graph.ShowYAxis = false;
    graph.ShowXAxis = false;
    graph.ShowPointMark = false;
    graph.PointMarkSize = 9;
    graph.Fill.Kind = TPnBrushKind::Solid;
    graph.Stroke.Kind = TPnBrushKind::Solid;
    graph.AxisStroke.Dash = TPnDash::Dash;
    graph.AxisStroke.Thickness = 3;
    graph.LabelFont.Size = 12;
    graph.LabelFont.Style = fsBold;
    graph.DataSources[1]->LineStyle.Dash = TPnDash::DashDot;
    graph.DataSources[1]->LineStyle.Thickness = 5;
    expectByteIdenticalRoundTrip(graph);
    // The labels are saved as one string with a line break after each, the last included. That is
    // how the empty middle label survives: it is the second of two breaks in a row.
    EXPECT_TRUE(elementBytes(graph).contains(R"("x_axis":"Mon\r\n\r\nWed\r\n")"));

    auto back = loadElement(elementBytes(graph), &data);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnGraphObject &>(*back);
    EXPECT_EQ(loaded.XAxisList, labels({"Mon", "", "Wed"}));
    ASSERT_EQ(loaded.DataSources.size(), 2u);
    EXPECT_EQ(loaded.DataSources[1]->Variable, QStringLiteral("<TEST>"));
    EXPECT_EQ(loaded.DataSources[1]->LineStyle.Dash, TPnDash::DashDot);
    // Values are run-time data: the first series had none, but the second had five before saving.
    EXPECT_TRUE(loaded.DataSources[0]->Values.isEmpty());
    EXPECT_TRUE(loaded.DataSources[1]->Values.isEmpty());

    // A file without series loses the demonstration series; foreign
    // elements of the array are skipped.
    auto bare = loadElement(
        R"({"TPnGraphObject":{"data_sources":[{"Other":{}},5,{"TPnGraphDataSource":{"variable":"t","line_style":{"kind":"None","thickness":3}}}]}})",
        &data);
    ASSERT_TRUE(bare);
    auto &b = static_cast<TPnGraphObject &>(*bare);
    ASSERT_EQ(b.DataSources.size(), 1u);
    EXPECT_EQ(b.DataSources[0]->Variable, QStringLiteral("t"));
    EXPECT_EQ(b.DataSources[0]->LineStyle.Kind, TPnBrushKind::Solid) << "series lines have no kind key";
    EXPECT_EQ(b.DataSources[0]->LineStyle.Thickness, 3.0f);
    // Without a data_sources key the loaded graph has no series at all, not the two that a new
    // graph starts with.
    auto none = loadElement(R"({"TPnGraphObject":{"name":"n"}})", &data);
    ASSERT_TRUE(none);
    EXPECT_TRUE(static_cast<TPnGraphObject &>(*none).DataSources.empty());

    MessageCapture messages;
    // The wrong JSON type for either key, an object for the series or an array for the labels,
    // makes the whole load fail instead of skipping that key.
    EXPECT_FALSE(loadElement(R"({"TPnGraphObject":{"data_sources":{}}})", &data));
    EXPECT_FALSE(loadElement(R"({"TPnGraphObject":{"x_axis":["a"]}})", &data));
}

// VISIBLE and LEFT work on the button kinds, but the graph ignores them, and the word add does not
// append to the series named by its variable.
TEST(Graph, TakesNoRunTimeWordsAndAssignReplacesTheLabels)
{
    TProjectDataObject data;
    TPnGraphObject graph(&data);
    graph.RunFunction(QStringLiteral("Graph"), QStringLiteral("VISIBLE"), {}, QStringLiteral("false"));
    graph.RunFunction(QStringLiteral("Graph"), QStringLiteral("LEFT"), {}, QStringLiteral("9"));
    graph.RunFunction(QStringLiteral("Graph"), QStringLiteral("add"), QStringLiteral("<TEST>"), QStringLiteral("9"));
    EXPECT_TRUE(graph.Visible);
    EXPECT_EQ(graph.Left, 0);
    EXPECT_EQ(graph.DataSources[1]->Values.size(), 5);

    TPnGraphObject source(&data);
    source.XAxisList = labels({"A", "B"});
    source.LabelColor = 0xFF000001;
    source.MaxValue = 5;
    source.SetBounds(1, 2, 3, 4);
    // With the source's series gone, a copy of them would leave the target with none, so the count
    // of two below is a real check.
    source.DataSources.clear();
    graph.Assign(&source);
    EXPECT_EQ(graph.XAxisList, labels({"A", "B"}));
    EXPECT_EQ(graph.LabelColor, 0xFF000001u);
    // The source's top 2 plus its height 4, so the bounds did come across.
    EXPECT_EQ(graph.Bottom, 6);
    EXPECT_EQ(graph.MaxValue, 100) << "not copied";
    EXPECT_EQ(graph.DataSources.size(), 2u) << "the series are not copied";
}

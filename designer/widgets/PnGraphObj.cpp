/*
 * Draws a line graph and keeps its settings in JSON. Draw paints the box, axes, labels and series
 * in that order, taking every position from the small geometry methods, which share the plot
 * margins, XStep and PlotHeight so that points, labels and axes agree. The number of X labels sets
 * the column width and also limits how many values of a series are used. Right and Bottom must be
 * current before drawing, which is why loading ends with UpdateEdges.
 */
#include "designer/widgets/PnGraphObj.h"
#include "common/LogFile.h"
#include "common/NumberText.h"
#include "common/TextUtil.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnGaugeSupport.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

TPnGraphDataSource::TPnGraphDataSource()
{
    LineStyle.Kind = TPnBrushKind::Solid;
    LineStyle.Color = 0xFFFFFFFF;
    LineStyle.Thickness = 2;
    LineStyle.Dash = TPnDash::Solid;
}

void TPnGraphDataSource::SaveToJSON(pn::Json &dataSources) const
{
    pn::Json line = pn::Json::object();
    line["color"] = pn::colorJson(LineStyle.Color);
    line["dash"] = pn::toJson(TPnCustomObject::DashToString(LineStyle.Dash));
    line["thickness"] = pn::floatJson(LineStyle.Thickness);
    pn::Json b = pn::Json::object();
    b["variable"] = pn::toJson(Variable);
    b["line_style"] = std::move(line);
    // The class name wraps the body as its single key; LoadDataSourcesFromJSON looks for exactly
    // this key and passes over others.
    dataSources.push_back(pn::Json::object({{"TPnGraphDataSource", std::move(b)}}));
}

void TPnGraphDataSource::LoadFromJSON(const pn::Json &body)
{
    // Unknown keys are ignored, and a key that is absent leaves the constructor's value in place.
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        if (it.key() == "variable") {
            Variable = pn::jsonString(*it);
        } else if (it.key() == "line_style") {
            const pn::Json &line = *it;
            for (auto l = pn::jsonObject(line).begin(); l != line.end(); ++l) {
                if (l.key() == "color")
                    LineStyle.Color = pn::jsonColor(*l);
                else if (l.key() == "dash")
                    LineStyle.Dash = TPnCustomObject::StringToDash(pn::jsonString(*l));
                else if (l.key() == "thickness")
                    LineStyle.Thickness = pn::jsonFloat(*l);
            }
        }
    }
}

TPnGraphObject::TPnGraphObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Graph");
    Fill.Kind = TPnBrushKind::None;
    Fill.Color = 0xFF000000;
    Stroke.Kind = TPnBrushKind::None;
    Stroke.Color = 0xFFFFFFFF;
    LabelFont.Size = 16;
    AxisStroke.Kind = TPnBrushKind::Solid;
    AxisStroke.Color = 0xFFFFFFFF;

    // Sample series for a newly created graph. Each has five values but there are three default
    // labels, so SeriesPoints uses only the first three until more labels are added.
    auto first = std::make_unique<TPnGraphDataSource>();
    first->Values = {QStringLiteral("5"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("20"),
                     QStringLiteral("70")};
    auto second = std::make_unique<TPnGraphDataSource>();
    second->Variable = QStringLiteral("<TEST>");
    second->LineStyle.Color = 0xFFFF0000;
    second->Values = {QStringLiteral("40"), QStringLiteral("80"), QStringLiteral("95"), QStringLiteral("70"),
                      QStringLiteral("80")};
    DataSources.push_back(std::move(first));
    DataSources.push_back(std::move(second));
}

void TPnGraphObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnGraphObject>(source);
    if (!s)
        return;
    // The series are not copied: the target keeps its own DataSources, whose unique_ptr elements
    // cannot be copied by plain assignment.
    AssignPlacement(*s, asAlign);
    Fill = s->Fill;
    Stroke = s->Stroke;
    LabelFont = s->LabelFont;
    AxisStroke = s->AxisStroke;
    LabelColor = s->LabelColor;
    XAxisList = s->XAxisList;
}

void TPnGraphObject::RunFunction(const QString &, const QString &, const QString &, const QString &) {}

int TPnGraphObject::XStep() const
{
    if (XAxisList.isEmpty())
        return 0;
    // Whole pixels, rounded toward zero: width 350 with 3 labels gives (350 - 50) / 3 = 100. The
    // result is 0 or negative when the object is no wider than the left margin, so callers must
    // not divide by it unchecked.
    return pn::saturateInt((std::int64_t(Width) - PlotMarginLeft) / XAxisList.size());
}

std::pair<int, int> TPnGraphObject::XLabelsToDraw(double canvasLeft, double canvasRight) const
{
    const qsizetype count = XAxisList.size();
    const std::int64_t step = XStep();
    qsizetype first = 0;
    qsizetype last = count;
    // With no positive step the columns have no usable position and the division below would fail,
    // so the full range is kept and only the cap limits it.
    if (step > 0) {
        // Column i spans x0 + i * step .. x0 + (i + 1) * step.
        const double x0 = double(Left) + PlotMarginLeft;
        // With Left 0, step 100 and 10 labels, a canvas from 200 to 400 gives floor(1.5) - 1 = 0
        // and ceil(3.5) + 1 = 5, so labels 0 to 4 are drawn.
        const double from = std::floor((canvasLeft - x0) / double(step)) - 1;
        const double to = std::ceil((canvasRight - x0) / double(step)) + 1;
        // Clamping is done in double, before the conversion, because a far-off canvas edge could
        // give a number the integer type cannot hold. Using first as the lower bound for last
        // keeps the range from running backwards when the columns are all out of view.
        first = qsizetype(std::clamp(from, 0.0, double(count)));
        last = qsizetype(std::clamp(to, double(first), double(count)));
    }
    // A column of no width piles every label on one spot; past the cap
    // they add nothing that shows.
    last = std::min(last, first + kMaxXLabels);
    return {int(first), int(last)};
}

int TPnGraphObject::PlotHeight() const
{
    return pn::saturateInt(std::int64_t(Height) - PlotMarginBottom - PlotMarginTop);
}

QRectF TPnGraphObject::XLabelRect(int index) const
{
    const std::int64_t step = XStep();
    const std::int64_t x = std::int64_t(Left) + PlotMarginLeft;
    // Neighbouring columns share an edge: with Left 0 and step 100, label 1 spans 150 to 250, in
    // the strip between the X axis and the bottom edge.
    return pn::edgeRect(x + index * step, std::int64_t(Bottom) - PlotMarginBottom, x + (index + 1) * step, Bottom);
}

QRectF TPnGraphObject::YLabelRect(int index) const
{
    const std::int64_t ph = PlotHeight();
    const std::int64_t yStep = ph / YAxisDivisions;
    // Centres each label on its level. With Top 0 and Height 260 the plot height is 200 and yStep
    // 40, so label 0 spans 200 to 240, centred on the X axis at 220, and label 5 spans 0 to 40,
    // centred on the plot's top at 20.
    const std::int64_t top = std::int64_t(Top) + PlotMarginTop + ph - yStep / 2 - index * yStep;
    return pn::edgeRect(Left, top, std::int64_t(Left) + PlotMarginLeft, top + yStep);
}

QString TPnGraphObject::YLabelText(int index) const
{
    // The division comes first and is a whole-number one, so all labels are multiples of the same
    // step: MaxValue 100 gives a step of 20, and index 3 reads 60.
    return QString::number(std::int64_t(index) * (MaxValue / YAxisDivisions));
}

std::vector<QPoint> TPnGraphObject::SeriesPoints(const TPnGraphDataSource &source) const
{
    std::vector<QPoint> points;
    if (MaxValue == 0)
        return points;
    const int ph = PlotHeight();
    const std::int64_t step = XStep();
    // Value units per pixel, so dividing a value by it gives a height in pixels. With MaxValue 100
    // and plot height 200 it is 0.5; value 30 is then 60 pixels high, and with Top 0 its y is 200
    // - 60 + 20 = 160.
    const float scale = float(MaxValue) / float(ph);
    // Values beyond the last label have no column; they are not even parsed, so bad text there
    // raises no error.
    const qsizetype n = std::min(source.Values.size(), XAxisList.size());
    points.reserve(size_t(n));
    for (qsizetype j = 0; j < n; ++j) {
        const QString &text = source.Values.at(j);
        const auto value = pn::parseInt32(text, pn::HexPrefix::Accepted);
        if (!value)
            throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
        // Half a step puts the point in the middle of its label's column: with Left 0 and step
        // 100, point 1 lies at 50 + 50 + 100 = 200, the centre of 150 to 250.
        const std::int64_t x = std::int64_t(Left) + step / 2 + PlotMarginLeft + j * step;
        // Single precision, step by step in this order.
        const float t = float(*value) / scale;
        const float u = float(ph) - t;
        const float w = u + float(std::int64_t(Top) + PlotMarginTop);
        points.emplace_back(pn::saturateInt(x), pn::truncToInt(w));
    }
    return points;
}

void TPnGraphObject::Draw(QPainter &canvas, bool designFrame)
{
    // Runs outside the try block, so an exception from here is not turned into a log line but
    // reaches the caller.
    ApplyActions();
    try {
        const std::int64_t l = Left, t = Top, b = Bottom;
        const QRectF r = pn::edgeRect(l, t, l + Width, t + Height);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);

        // The corner where both axes meet. The Y axis runs down to it from the plot's top, and the
        // X axis runs from it to the right edge.
        const std::int64_t axisX = l + PlotMarginLeft, axisY = b - PlotMarginBottom;
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(pn::makePen(AxisStroke, r));
        canvas.drawLine(QPointF(double(axisX), double(t + PlotMarginTop)), QPointF(double(axisX), double(axisY)));
        canvas.drawLine(QPointF(double(axisX), double(axisY)), QPointF(double(l + Width), double(axisY)));

        canvas.setFont(pn::makeFont(LabelFont));
        canvas.setPen(QColor::fromRgba(LabelColor));
        const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip | (WrapText ? Qt::TextWordWrap : 0);
        if (ShowXAxis) {
            // Only labels near the area being painted are drawn, which keeps a repaint cheap when
            // the file holds very many labels.
            const QRectF area = pn::paintedArea(canvas);
            const auto [first, last] = XLabelsToDraw(area.left(), area.right());
            for (int i = first; i < last; ++i)
                canvas.drawText(XLabelRect(i), flags, XAxisList.at(i));
        }
        if (ShowYAxis)
            for (int i = 0; i <= YAxisDivisions; ++i)
                canvas.drawText(YLabelRect(i), flags, YLabelText(i));

        for (const auto &source : DataSources) {
            // Points are computed one series at a time, so when a later series throws, those
            // before it are already on the canvas. Later series are painted over earlier ones.
            const std::vector<QPoint> points = SeriesPoints(*source);
            if (points.empty())
                continue;
            // A copy, so forcing the solid kind for drawing leaves the stored line style
            // unchanged.
            PnStroke line = source->LineStyle;
            line.Kind = TPnBrushKind::Solid;
            QPainterPath path(points.front());
            for (size_t j = 1; j < points.size(); ++j)
                path.lineTo(points[j]);
            canvas.setBrush(Qt::NoBrush);
            // The path must be complete by now, since its bounding rectangle is passed to makePen.
            canvas.setPen(pn::makePen(line, path.boundingRect()));
            canvas.drawPath(path);
        }
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("Graph ") + QString::fromUtf8(e.what()));
    }
}

void TPnGraphObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["corner_radius"] = CornerRadius;
    });
    QString labels;
    // Every label, the last included, ends with a line break: "1" and "2" become "1\r\n2\r\n", and
    // an empty list becomes an empty text. Loading splits this text into lines again.
    for (const QString &label : XAxisList)
        labels += label + QStringLiteral("\r\n");
    b["x_axis"] = pn::toJson(labels);
    b["label_color"] = pn::colorJson(LabelColor);
    b["max_value"] = MaxValue;
    b["wrap_text"] = WrapText;
    b["show_y_axis"] = ShowYAxis;
    b["show_x_axis"] = ShowXAxis;
    b["show_value_marker"] = ShowPointMark;
    b["value_marker_size"] = PointMarkSize;
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    b["axis_stroke"] = pn::strokeToJson(AxisStroke, pn::StrokeKeys::DashThickness);
    b["label_font"] = pn::fontToJson(LabelFont);
    pn::Json sources = pn::Json::array();
    for (const auto &source : DataSources)
        source->SaveToJSON(sources);
    b["data_sources"] = std::move(sources);
    AppendElement(objects, std::move(b));
}

void TPnGraphObject::LoadFromJSON(const pn::Json &body)
{
    // Drops the constructor's sample series too, so a body without "data_sources" yields a graph
    // with no series.
    DataSources.clear();
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // The base class gets each key first; only those it does not take are compared with the
        // graph's own.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "x_axis") XAxisList = pn::splitLines(pn::jsonString(v));
        else if (k == "label_color") LabelColor = pn::jsonColor(v);
        else if (k == "max_value") MaxValue = pn::jsonInt32(v);
        else if (k == "wrap_text") WrapText = pn::jsonBool(v);
        else if (k == "show_y_axis") ShowYAxis = pn::jsonBool(v);
        else if (k == "show_x_axis") ShowXAxis = pn::jsonBool(v);
        else if (k == "show_value_marker") ShowPointMark = pn::jsonBool(v);
        else if (k == "value_marker_size") PointMarkSize = pn::jsonInt32(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "axis_stroke") pn::strokeFromJson(v, AxisStroke);
        else if (k == "label_font") pn::fontFromJson(v, LabelFont);
        else if (k == "data_sources") LoadDataSourcesFromJSON(v);
    }
    UpdateEdges();
}

void TPnGraphObject::LoadDataSourcesFromJSON(const pn::Json &array)
{
    // A wrong container type stops the load, while the loop below quietly skips elements that are
    // not objects and keys with another name.
    if (!array.is_array())
        throw std::runtime_error("\"data_sources\" is not an array");
    for (const pn::Json &element : array) {
        if (!element.is_object())
            continue;
        for (auto it = element.begin(); it != element.end(); ++it) {
            if (it.key() != "TPnGraphDataSource")
                continue;
            auto source = std::make_unique<TPnGraphDataSource>();
            // The series is read before it joins the list, so an exception here leaves no
            // half-read entry in DataSources.
            source->LoadFromJSON(*it);
            DataSources.push_back(std::move(source));
        }
    }
}

void RegisterPnGraphObject()
{
    RegisterPnObjectClass<TPnGraphObject>(QStringLiteral("TPnGraphObject"));
}

#pragma once
// The line graph: a Y axis with value labels on the left, an X axis with
// text labels along the bottom, and one polyline per series. Series values
// are design-time data and never saved; the file keeps each series'
// variable name and line style. Accepts no run-time words at all.
#include "designer/model/PnCustomObject.h"

#include <QStringList>
#include <utility>
#include <vector>

// One series: the variable it shows, its line style and its values (one
// decimal integer text per X position).
class TPnGraphDataSource {
public:
    TPnGraphDataSource();
    // Appends {"TPnGraphDataSource": {...}} to the "data_sources" array.
    void SaveToJSON(pn::Json &dataSources) const;
    // Reads the series' object; throws std::runtime_error on a wrong type.
    void LoadFromJSON(const pn::Json &body);

    QString Variable = QStringLiteral("<empty>");
    PnStroke LineStyle; // always drawn with the solid kind
    QStringList Values; // never saved
};

using TPnGraphDataSourceList = std::vector<std::unique_ptr<TPnGraphDataSource>>;

class TPnGraphObject : public TPnCustomObject {
public:
    explicit TPnGraphObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnGraphObject"); }
    void Assign(const TPnCustomObject *source) override;
    // A failure (a value that is not an integer, a canvas error) ends the
    // drawing with the log line "Graph " + message.
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    // Replaces the series with those of the file, which carry no values.
    void LoadFromJSON(const pn::Json &body) override;
    void LoadDataSourcesFromJSON(const pn::Json &array);
    // Takes no words, not even the base ones.
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    // Most X labels one paint draws; a file may hold any number.
    static constexpr int kMaxXLabels = 1000;

    // Width of one X label column; 0 without labels.
    int XStep() const;
    // The X labels a paint draws, [first, last): those whose column can
    // show between the canvas's left and right edges, one more on each side
    // for a text wider than its column, and at most kMaxXLabels.
    std::pair<int, int> XLabelsToDraw(double canvasLeft, double canvasRight) const;
    // Height of the plot area.
    int PlotHeight() const;
    QRectF XLabelRect(int index) const;
    QRectF YLabelRect(int index) const;
    QString YLabelText(int index) const;
    // The series' points, at most one per X label. Empty when MaxValue is 0,
    // where a value has no place on the scale. Throws std::runtime_error for
    // a value that is not an integer.
    std::vector<QPoint> SeriesPoints(const TPnGraphDataSource &source) const;

    PnFill Fill;
    PnStroke Stroke;
    PnFont LabelFont;
    pn::Argb LabelColor = 0xFFFFFF00;
    PnStroke AxisStroke;
    int CornerRadius = 0;
    QStringList XAxisList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    int MaxValue = 100;
    int PointMarkSize = 5; // saved only; no marks are drawn
    static constexpr int PlotMarginTop = 20;
    static constexpr int PlotMarginLeft = 50;
    static constexpr int PlotMarginBottom = 40;
    static constexpr int YAxisDivisions = 5;
    bool WrapText = true;
    bool ShowYAxis = true;
    bool ShowXAxis = true;
    bool ShowPointMark = true; // saved only
    TPnGraphDataSourceList DataSources;
};

void RegisterPnGraphObject();

#pragma once
// The VU meter: a needle turning about a pivot at the middle of the bottom
// edge. The value is clamped into MinValue .. MaxValue and mapped onto an
// arc from StartEngle over ArcLength degrees, clockwise from straight up.
// Only the base run-time words; no pointer behaviour.
#include "designer/model/PnCustomObject.h"

#include <optional>

class TPnVuMeterObject : public TPnCustomObject {
public:
    explicit TPnVuMeterObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnVuMeterObject"); }
    // Copies the placement only.
    void Assign(const TPnCustomObject *source) override;
    // Clamps and stores Value at every paint. A failure ends the drawing
    // with the log line "VU Canvas " + message.
    void Draw(QPainter &canvas, bool designFrame) override;
    // Stores the four values first, then runs the base: a rectangle the
    // parent refuses still moves and sizes the meter, but Right and Bottom
    // keep their old values.
    bool SetBounds(int left, int top, int width, int height) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;

    // Value := MaxValue when above it, then MinValue when below that.
    void ClampValue();
    QPoint Pivot() const;
    // The needle angle in whole degrees; none when MaxValue equals MinValue.
    std::optional<int> NeedleAngle() const;
    // The needle's end relative to the pivot; none when MaxValue equals
    // MinValue.
    std::optional<QPoint> NeedleOffset() const;

    PnFill Fill;
    PnStroke Stroke;
    PnStroke ArrowStroke;
    PnPicture Background; // over the body and the design frame when not empty
    int CornerRadius = 0;
    int Value = 50; // never saved
    int StartEngle = 0;
    int ArcLength = 90;
    int MaxValue = 100;
    int MinValue = 0;
    int CenterOffsetX = 0;
    int CenterOffsetY = 0;
    int ArrowLength = 60; // the drawn needle is ArrowLength * sqrt(2) long
    int ArrowWidth = 2;   // stored only; the needle's width is ArrowStroke's
    QString Variable;
};

void RegisterPnVuMeterObject();

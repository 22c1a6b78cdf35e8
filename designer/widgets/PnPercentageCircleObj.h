#pragma once
// The percentage circle: a grey track arc, a coloured value arc whose sweep
// follows Value's place between MinValue and MaxValue, and three centred
// texts (caption, value, unit). Angles are degrees clockwise from the
// positive x axis.
#include "designer/model/PnCustomObject.h"

#include <optional>

class TPnPercentageCircleObject : public TPnCustomObject {
public:
    explicit TPnPercentageCircleObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnPercentageCircleObject"); }
    void Assign(const TPnCustomObject *source) override;
    // With MaxValue equal to MinValue nothing is drawn and a division error
    // is thrown for the container to report. Other failures show
    // "Painting PCircle -> Error ".
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    // The whole percent of the range still above Value; none when MaxValue
    // equals MinValue.
    std::optional<qint64> PercentAbove() const;
    // The value arc's sweep in whole degrees; none when MaxValue equals
    // MinValue.
    std::optional<int> ValueSweep() const;

    QString Text = QStringLiteral("Value");
    pn::Argb TextColor = 0xFFFFFFFF;
    pn::Argb ValueColor = 0xFFFFFFFF;
    pn::Argb BarColor = 0xFF008000;
    PnFill Fill;
    int StartEngle = 120;
    int EndAngle = 300; // the track's sweep
    PnFont Font;
    PnFont ValueFont;
    int Thickness = 15; // of both arcs, and the inset of their radius
    int MaxValue = 100;
    int MinValue = 0;
    int Value = 50; // never saved
    int CornerRadius = 0;
    QString ValueUnit = QStringLiteral("%");
    QString Variable;
    PnStroke Stroke;
    PnStroke ArcStroke; // the track's; the value arc uses it in BarColor
};

void RegisterPnPercentageCircleObject();

#pragma once
// The progress bar: an integer value shown as a bar growing inside a track,
// from the left (Style 1) or from the bottom (any other Style), in one of
// three colours chosen by two thresholds. No pointer behaviour.
#include "designer/model/PnCustomObject.h"

#include <optional>

class TPnProgressObject : public TPnCustomObject {
public:
    explicit TPnProgressObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnProgressObject"); }
    void Assign(const TPnCustomObject *source) override;
    // Errors while painting end this object's drawing silently.
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    // The track, inset by MarginBar on every side.
    QRectF TrackRect() const;
    // The bar: from the track's start over Value / Max of its length, not
    // clamped. None when Max is 0, where the length is undefined.
    std::optional<QRectF> BarRect() const;
    // HighValueColor above HighValue, else MedValueColor above MediumValue,
    // else LowValueColor.
    pn::Argb CurrentBarColor() const;

    PnPicture Background; // replaces Fill and Stroke when not empty
    int Max = 100;
    int Min = 0;          // stored only; the scale runs from 0 to Max
    int Value = 75;       // never saved
    int MediumValue = 60;
    int HighValue = 80;
    int MarginBar = 20;
    int BarOffsetX = 0;   // stored only
    int BarOffsetY = 0;   // stored only
    int Style = 0;        // 1 horizontal, anything else vertical
    int CornerRadius = 0;
    pn::Argb BarColor = 0xFF363636;
    pn::Argb LowValueColor = 0xFF008000;
    pn::Argb MedValueColor = 0xFFC9BB1F;
    pn::Argb HighValueColor = 0xFFFF0000;
    PnFill Fill;
    PnStroke Stroke;
    QString Variable;
};

void RegisterPnProgressObject();

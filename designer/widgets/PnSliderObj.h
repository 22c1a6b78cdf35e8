#pragma once
// The slider: drawn like a progress bar, with a round knob and three grip
// lines at the bar's end. In test run a press starts a drag, and every move
// of the drag turns the pointer position into a value between Min and Max,
// stores it and sets the slider's variable through the project data.
#include "designer/model/PnCustomObject.h"

#include <optional>

class TPnSliderObject : public TPnCustomObject {
public:
    explicit TPnSliderObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnSliderObject"); }
    void Assign(const TPnCustomObject *source) override;
    // Errors while painting end this object's drawing silently.
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;
    void MouseDown(int x, int y) override;
    void MouseMove(int x, int y) override;
    void MouseUp() override;

    QRectF TrackRect() const;
    // The bar, unclamped; none when Max is 0.
    std::optional<QRectF> BarRect() const;
    // The knob's centre at the bar's end; none when Max is 0.
    std::optional<QPoint> KnobCenter() const;
    pn::Argb CurrentBarColor() const;
    // The value a drag move to (x, y) sets, clamped to Max and then Min.
    int ValueAt(int x, int y) const;

    PnPicture Background;  // under the body when not empty
    PnPicture SliderImage; // stored only
    int Style = 1;         // 1 horizontal, anything else vertical
    int Max = 100;
    int Min = 0;           // lowest value a drag sets; no part in drawing
    int Value = 20;        // never saved
    int MediumValue = 60;
    int HighValue = 80;
    int MarginBar = 20;
    int BarOffsetX = 0; // stored only
    int BarOffsetY = 0; // stored only
    bool Dragging = false;
    pn::Argb BarColor = 0xFF383838;
    pn::Argb LowValueColor = 0xFF008000;
    pn::Argb MedValueColor = 0xFFFFFF00;
    pn::Argb HighValueColor = 0xFFFF0000;
    pn::Argb LinesColor = 0xFF5A666E;
    PnFill Fill;
    PnStroke Stroke;
    PnFill FillSlider;
    PnStroke StrokeSlider;
    int CornerRadius = 0;
    int CornerRadiusSlider = 5; // stored only
    QString Variable;
};

void RegisterPnSliderObject();

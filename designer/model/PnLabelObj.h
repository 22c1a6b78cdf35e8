#pragma once
// A text in a box with an optional fill, frame and rounded corners. "{name}"
// placeholders in the text show the project variable's current value.
#include "designer/model/PnCustomObject.h"

class TPnLabelObject : public TPnCustomObject {
public:
    explicit TPnLabelObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnLabelObject"); }
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    PnFont Font; // the family is written but never read back
    TPnTextAlign TextHorzAlign = TPnTextAlign::Center;
    TPnTextAlign TextVertzAlign = TPnTextAlign::Center;
    QString Text = QStringLiteral("Add Text");
    pn::Argb TextColor = 0xFFFFFF00;
    PnFill Fill;
    PnStroke Stroke;
    bool WrapText = false;
    int CornerRadius = 0;
};

void RegisterLabelObject();

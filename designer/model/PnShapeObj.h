#pragma once
// A simple figure in the object's rectangle: a line along its top edge, a
// rectangle with optionally rounded corners, or the ellipse that fills it.
#include "designer/model/PnCustomObject.h"

class TPnShapeObject : public TPnCustomObject {
public:
    enum : int { stLine = 0, stRectangle = 1, stCircle = 2 }; // any other code draws nothing

    explicit TPnShapeObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnShapeObject"); }
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    PnFill Fill;
    PnStroke Stroke;
    int ShapeType = stRectangle;
    int CornerRadius = 0;
};

void RegisterShapeObject();

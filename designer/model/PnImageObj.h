#pragma once
// A picture stretched over the object's rectangle, on an optional fill and
// frame. Without a picture a yellow dotted cross keeps the area visible.
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnKindSupport.h"

class TPnImageObject : public TPnCustomObject {
public:
    explicit TPnImageObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnImageObject"); }
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    int CornerRadius = 0;
    PnFill Fill;
    PnStroke Stroke;
    PnPicture Bitmap;

    // The picture as last drawn; exposed so its reuse can be checked.
    const pn::PnStretchedPicture &StretchCache() const { return m_stretched; }

private:
    pn::PnStretchedPicture m_stretched;
};

void RegisterImageObject();

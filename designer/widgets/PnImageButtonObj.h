#pragma once
// The image button: a button drawn from an off and an on picture over a
// rounded body, with no caption. Without an off picture it shows a red
// dotted cross instead.
#include "designer/widgets/PnButtonCore.h"

class TPnImageButtonObject : public TPnButtonCore {
public:
    explicit TPnImageButtonObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnImageButtonObject"); }
    // Copies only from another image button.
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    // BUTTONON, BLINK, FILL.* and STROKE.*, then the base words.
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    PnFill Fill;
    PnStroke Stroke;
    PnPicture BitmapOff;
    PnPicture BitmapOn;
    bool Stretch = true; // saved only; the picture always fills the button
    int CornerRadius = 0;
};

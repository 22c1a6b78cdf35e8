#pragma once
// The text button: a rounded rectangle with a caption, momentary or toggle,
// with an off and an on look.
#include "designer/widgets/PnButtonCore.h"

class TPnButtonObject : public TPnCaptionButton {
public:
    explicit TPnButtonObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnButtonObject"); }
    // Copies only from another text button; see AssignCaption for the list.
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
};

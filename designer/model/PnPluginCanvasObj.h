#pragma once
// An area of the panel reserved for the pictures a server listener sends
// while the panel runs on a device. Name is the canvas name the pictures
// are addressed to; the designer has no picture and shows LoadingText.
#include "designer/model/PnCustomObject.h"

class TPnPluginCanvas : public TPnCustomObject {
public:
    explicit TPnPluginCanvas(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnPluginCanvas"); }
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    // Takes the new position and size even when the base refuses them (the
    // result is the base's); Right and Bottom then keep their old values.
    bool SetBounds(int left, int top, int width, int height) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;

    QString LoadingText = QStringLiteral("Loading...");
    bool AspectRatio = false; // travels to the devices; unused here
};

void RegisterPluginCanvas();

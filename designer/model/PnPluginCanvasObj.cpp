/*
 * Draws a canvas placeholder as a dotted white frame with LoadingText centred in it, and stores it
 * in the project file. Placement and the shared keys go through the TPnCustomObject helpers, so
 * little more than the text and the aspect flag is handled here. RegisterPluginCanvas has to run
 * before a project is loaded, because the object list reader skips class names that are not
 * registered.
 */
#include "designer/model/PnPluginCanvasObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"

#include <exception>

TPnPluginCanvas::TPnPluginCanvas(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Canvas");
}

void TPnPluginCanvas::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnPluginCanvas>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    LoadingText = s->LoadingText;
}

void TPnPluginCanvas::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        const QRectF r(Left, Top, Width, Height);
        PnStroke frame;
        frame.Kind = TPnBrushKind::Solid;
        frame.Color = 0xFFFFFFFF;
        frame.Thickness = 1;
        frame.Dash = TPnDash::Dot;
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(pn::makePen(frame, r));
        canvas.drawRect(r);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        PnFont font;
        font.Size = 14;
        canvas.setFont(pn::makeFont(font));
        canvas.setPen(QColor::fromRgba(0xFFFFFFFF));
        // The text stays on one line and, when wider than the canvas, runs past its edges instead
        // of being cut.
        canvas.drawText(r, Qt::AlignCenter | Qt::TextDontClip | Qt::TextSingleLine, LoadingText);
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting Canvas -> Error "));
    }
}

bool TPnPluginCanvas::SetBounds(int left, int top, int width, int height)
{
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    return TPnCustomObject::SetBounds(left, top, width, height);
}

void TPnPluginCanvas::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys({}, [&](pn::Json &k) {
        k["aspect_ratio"] = AspectRatio;
    });
    b["loading_text"] = pn::toJson(LoadingText);
    AppendElement(objects, std::move(b));
}

void TPnPluginCanvas::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // The base gets each key first. A key neither side knows is ignored, and a missing one
        // leaves the field as it was.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "aspect_ratio") AspectRatio = pn::jsonBool(v);
        else if (k == "loading_text") LoadingText = pn::jsonString(v);
    }
    // Keys may come in any order, so the edges are updated only after the last one is read.
    UpdateEdges();
}

void RegisterPluginCanvas()
{
    RegisterPnObjectClass<TPnPluginCanvas>(QStringLiteral("TPnPluginCanvas"));
}

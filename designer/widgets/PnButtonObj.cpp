/*
 * Draws, copies, saves and loads the plain caption button, leaving nearly all the work to
 * TPnCaptionButton. Drawing applies the actions, then paints the look and the caption over it.
 * Saving writes the head and tail keys back to back, with no keys of its own in between.
 */
#include "designer/widgets/PnButtonObj.h"
#include "designer/model/PnFileValues.h"

TPnButtonObject::TPnButtonObject(TProjectDataObject *projectData) : TPnCaptionButton(projectData)
{
    Name = QStringLiteral("Button");
}

void TPnButtonObject::Assign(const TPnCustomObject *source)
{
    // Any caption button registered under this class name will do.
    if (const auto *button = AssignSource<TPnCaptionButton>(source))
        AssignCaption(*button);
}

void TPnButtonObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    const QRectF rect(Left, Top, Width, Height);
    try {
        const bool onLook = DrawLook(canvas, rect, designFrame);
        DrawCaption(canvas, rect, onLook);
    } catch (...) {
        ShowPaintError();
    }
}

void TPnButtonObject::SaveToJSON(pn::Json &objects)
{
    pn::Json body = pn::Json::object();
    WriteHeadKeys(body);
    WriteTailKeys(body);
    AppendElement(objects, std::move(body));
}

void TPnButtonObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it)
        ReadCaptionKey(it.key(), it.value());
    // Position and size keys can come in any order, so the edges are updated once, after the loop.
    UpdateEdges();
}

/*
 * Paints a picture, or a placeholder cross, over a filled and outlined box, and saves and loads
 * both. Draw passes the picture to m_stretched, which holds a scaled copy between paints and
 * notices by itself when the picture or size has changed. At run time RunFunction changes the fill
 * and stroke by words, then hands the same words to the base class.
 */
#include "designer/model/PnImageObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"

#include <exception>

TPnImageObject::TPnImageObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Image");
}

void TPnImageObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnImageObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign);
    Fill = s->Fill;
    Stroke = s->Stroke;
    // The scaled copy in m_stretched needs no reset: the next cached draw compares the picture's
    // cache key and size and rescales if either differs.
    Bitmap = s->Bitmap;
}

void TPnImageObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    // The pen and brush set below are not restored here; drawObjectList saves and restores the
    // painter around each child.
    try {
        const QRectF r(Left, Top, Width, Height);
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        if (Bitmap.isEmpty()) {
            PnStroke cross;
            cross.Color = 0xFFFFFF00;
            cross.Kind = TPnBrushKind::Solid;
            cross.Thickness = 2;
            cross.Dash = TPnDash::Dot;
            canvas.setPen(pn::makePen(cross, r));
            canvas.drawLine(QPointF(Left, Top), QPointF(Right, Bottom));
            canvas.drawLine(QPointF(Right, Top), QPointF(Left, Bottom));
        } else {
            // Between the stored edges, as the cross is.
            m_stretched.draw(canvas, QRectF(QPointF(Left, Top), QPointF(Right, Bottom)), Bitmap.image());
        }
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting Image -> Error "));
    }
}

void TPnImageObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["corner_radius"] = CornerRadius;
    });
    b["image_data"] = pn::pictureJson(Bitmap);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    AppendElement(objects, std::move(b));
}

void TPnImageObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // Base keys are taken first; unknown keys are skipped and missing ones leave their fields
        // alone.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "image_data") pn::pictureFromJson(v, Bitmap);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    // Waits for the end of the loop because the keys may come in any order.
    UpdateEdges();
}

void TPnImageObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    // applyLookWord matches upper-case words only, hence the conversion; the object name must
    // match exactly, case included. Only Failed shows the message: a word that is not about fill
    // or stroke gives NotMatched and passes quietly to the base call below.
    if (objectName == Name
        && pn::applyLookWord(property.toUpper(), subProperty.toUpper(), value, &Fill, &Stroke) == pn::LookWord::Failed)
        PnShowMessage(pn::kPropertyValueError);
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterImageObject()
{
    RegisterPnObjectClass<TPnImageObject>(QStringLiteral("TPnImageObject"));
}

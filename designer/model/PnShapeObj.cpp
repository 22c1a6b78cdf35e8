/*
 * Draws one figure in the object's rectangle and carries its look through copying, JSON and
 * run-time words. Draw, SaveToJSON, LoadFromJSON and RunFunction meet only in four fields: Fill,
 * Stroke, CornerRadius and ShapeType. Base-class helpers handle placement and the common keys, so
 * each method here adds just what a shape has beyond them.
 */
#include "designer/model/PnShapeObj.h"
#include "common/NumberText.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"

#include <exception>

TPnShapeObject::TPnShapeObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Shape");
    // Opaque red, with alpha in the top byte.
    Fill.Color = 0xFFFF0000;
    Stroke.Kind = TPnBrushKind::Solid;
}

void TPnShapeObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnShapeObject>(source);
    // Leaves before the first write, so a refused source changes nothing in this object.
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    Fill = s->Fill;
    Stroke = s->Stroke;
    CornerRadius = s->CornerRadius;
    ShapeType = s->ShapeType;
}

void TPnShapeObject::Draw(QPainter &canvas, bool)
{
    // Must come before r is built and ShapeType is read, so that whatever the actions change
    // counts in this same paint.
    ApplyActions();
    try {
        const QRectF r(Left, Top, Width, Height);
        switch (ShapeType) {
        case stCircle:
            canvas.setBrush(pn::makeBrush(Fill, r));
            canvas.setPen(pn::makePen(Stroke, r));
            canvas.drawEllipse(r);
            break;
        case stRectangle:
            pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
            break;
        // Height plays no part in the line: Left 10, Top 20 and Right 110 give a stroke from
        // (10,20) to (110,20).
        case stLine:
            canvas.setPen(pn::makePen(Stroke, r));
            canvas.drawLine(QPointF(Left, Top), QPointF(Right, Top));
            break;
        // LoadFromJSON and RunFunction store the code without a range check, so a 7 arrives here,
        // paints nothing and is saved again as 7.
        default:
            break;
        }
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting Shape -> Error "));
    }
}

void TPnShapeObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["corner_radius"] = CornerRadius;
        k["shape_type"] = ShapeType;
    });
    // The gradient goes with the fill: the designer edits it for shapes too.
    b["fill"] = pn::fillToJson(Fill, pn::FillKeys::Full);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    AppendElement(objects, std::move(b));
}

void TPnShapeObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // A key taken by the base class skips the chain below. A key absent from the body leaves
        // its field at the present value.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "shape_type") ShapeType = pn::jsonInt32(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    // Waits for the end of the loop because the keys may come in any order.
    UpdateEdges();
}

void TPnShapeObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        bool failed = false;
        if (word == QLatin1String("TYPE")) {
            // Text that does not parse leaves ShapeType alone and raises the message below; "2"
            // selects the ellipse.
            if (const auto type = pn::parseInt32(value, pn::HexPrefix::Accepted))
                ShapeType = *type;
            else
                failed = true;
        } else {
            failed = pn::applyLookWord(word, subProperty.toUpper(), value, &Fill, &Stroke) == pn::LookWord::Failed;
        }
        if (failed)
            PnShowMessage(pn::kPropertyValueError);
    }
    // Reached for every call, including other objects' names and words already handled above.
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterShapeObject()
{
    RegisterPnObjectClass<TPnShapeObject>(QStringLiteral("TPnShapeObject"));
}

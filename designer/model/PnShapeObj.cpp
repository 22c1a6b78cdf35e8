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
    Fill.Color = 0xFFFF0000;
    Stroke.Kind = TPnBrushKind::Solid;
}

void TPnShapeObject::Assign(const TPnCustomObject *source)
{
    if (!source || source->ClassName() != ClassName())
        return;
    const auto &s = static_cast<const TPnShapeObject &>(*source);
    TPnCustomObject::Assign(source);
    Align = s.Align;
    Group = s.Group;
    Lock = s.Lock;
    MarginTop = s.MarginTop;
    MarginLeft = s.MarginLeft;
    MarginRight = s.MarginRight;
    MarginBottom = s.MarginBottom;
    Fill = s.Fill;
    Stroke = s.Stroke;
    CornerRadius = s.CornerRadius;
    ShapeType = s.ShapeType;
}

void TPnShapeObject::Draw(QPainter &canvas, bool)
{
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
        case stLine:
            canvas.setPen(pn::makePen(Stroke, r));
            canvas.drawLine(QPointF(Left, Top), QPointF(Right, Top));
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting Shape -> Error "));
    }
}

void TPnShapeObject::SaveToJSON(pn::Json &objects)
{
    if (ProjectData)
        ++ProjectData->TotalObjectsCount;
    pn::Json b = pn::Json::object();
    b["name"] = pn::toJson(Name);
    b["top"] = Top;
    b["left"] = Left;
    b["height"] = Height;
    b["width"] = Width;
    b["corner_radius"] = CornerRadius;
    b["shape_type"] = ShapeType;
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    // The gradient goes with the fill: the designer edits it for shapes too.
    b["fill"] = pn::fillToJson(Fill, pn::FillKeys::Full);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    objects.push_back(pn::Json::object({{"TPnShapeObject", std::move(b)}}));
}

void TPnShapeObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (k == "name") Name = pn::jsonString(v);
        else if (k == "top") Top = pn::jsonInt32(v);
        else if (k == "left") Left = pn::jsonInt32(v);
        else if (k == "width") Width = pn::jsonInt32(v);
        else if (k == "height") Height = pn::jsonInt32(v);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "shape_type") ShapeType = pn::jsonInt32(v);
        else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
        else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
        else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
        else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
        else if (k == "align") Align = pn::jsonInt32(v);
        else if (k == "enabled") Enabled = pn::jsonBool(v);
        else if (k == "visible") Visible = pn::jsonBool(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    UpdateEdges();
}

void TPnShapeObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        bool failed = false;
        if (word == QLatin1String("TYPE")) {
            if (const auto type = pn::parseInt32(value, pn::HexPrefix::Accepted))
                ShapeType = *type;
            else
                failed = true;
        } else {
            failed = pn::applyLookWord(word, subProperty.toUpper(), value, &Fill, &Stroke) == pn::LookWord::Failed;
        }
        if (failed)
            PnShowMessage(QStringLiteral("#287, Object Propertie Value Error: "));
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterShapeObject()
{
    RegisterPnObjectClass<TPnShapeObject>(QStringLiteral("TPnShapeObject"));
}

#include "designer/model/PnImageObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"

#include <climits>
#include <exception>

TPnImageObject::TPnImageObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Image");
}

void TPnImageObject::Assign(const TPnCustomObject *source)
{
    if (!source || source->ClassName() != ClassName())
        return;
    const auto &s = static_cast<const TPnImageObject &>(*source);
    TPnCustomObject::Assign(source);
    Align = s.Align;
    MarginTop = s.MarginTop;
    MarginLeft = s.MarginLeft;
    MarginRight = s.MarginRight;
    MarginBottom = s.MarginBottom;
    Fill = s.Fill;
    Stroke = s.Stroke;
    Bitmap = s.Bitmap;
}

void TPnImageObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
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
            const qint64 w = qint64(Right) - Left;
            const qint64 h = qint64(Bottom) - Top;
            if (w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX)
                m_stretched.draw(canvas, QRect(Left, Top, int(w), int(h)), Bitmap.image());
        }
    } catch (const std::exception &) {
        PnShowMessage(QStringLiteral("Painting Image -> Error "));
    }
}

void TPnImageObject::SaveToJSON(pn::Json &objects)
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
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["image_data"] = pn::toJson(BitmapToString(Bitmap));
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    objects.push_back(pn::Json::object({{"TPnImageObject", std::move(b)}}));
}

void TPnImageObject::LoadFromJSON(const pn::Json &body)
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
        else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
        else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
        else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
        else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
        else if (k == "align") Align = pn::jsonInt32(v);
        else if (k == "enabled") Enabled = pn::jsonBool(v);
        else if (k == "visible") Visible = pn::jsonBool(v);
        else if (k == "image_data") StringToBitmap(Bitmap, pn::jsonString(v));
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    UpdateEdges();
}

void TPnImageObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    if (objectName == Name
        && pn::applyLookWord(property.toUpper(), subProperty.toUpper(), value, &Fill, &Stroke) == pn::LookWord::Failed)
        PnShowMessage(QStringLiteral("#287, Object Propertie Value Error: "));
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterImageObject()
{
    RegisterPnObjectClass<TPnImageObject>(QStringLiteral("TPnImageObject"));
}

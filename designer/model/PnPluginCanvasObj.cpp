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
    if (!source || source->ClassName() != ClassName())
        return;
    const auto &s = static_cast<const TPnPluginCanvas &>(*source);
    TPnCustomObject::Assign(source);
    Group = s.Group;
    Lock = s.Lock;
    Align = s.Align;
    LoadingText = s.LoadingText;
    MarginTop = s.MarginTop;
    MarginLeft = s.MarginLeft;
    MarginRight = s.MarginRight;
    MarginBottom = s.MarginBottom;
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
    if (ProjectData)
        ++ProjectData->TotalObjectsCount;
    pn::Json b = pn::Json::object();
    b["name"] = pn::toJson(Name);
    b["top"] = Top;
    b["left"] = Left;
    b["height"] = Height;
    b["width"] = Width;
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
    b["aspect_ratio"] = AspectRatio;
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["loading_text"] = pn::toJson(LoadingText);
    objects.push_back(pn::Json::object({{"TPnPluginCanvas", std::move(b)}}));
}

void TPnPluginCanvas::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (k == "name") Name = pn::jsonString(v);
        else if (k == "top") Top = pn::jsonInt32(v);
        else if (k == "left") Left = pn::jsonInt32(v);
        else if (k == "width") Width = pn::jsonInt32(v);
        else if (k == "height") Height = pn::jsonInt32(v);
        else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
        else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
        else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
        else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
        else if (k == "aspect_ratio") AspectRatio = pn::jsonBool(v);
        else if (k == "align") Align = pn::jsonInt32(v);
        else if (k == "enabled") Enabled = pn::jsonBool(v);
        else if (k == "visible") Visible = pn::jsonBool(v);
        else if (k == "loading_text") LoadingText = pn::jsonString(v);
    }
    UpdateEdges();
}

void RegisterPluginCanvas()
{
    RegisterPnObjectClass<TPnPluginCanvas>(QStringLiteral("TPnPluginCanvas"));
}

#include "designer/model/PnLabelObj.h"
#include "common/LogFile.h"
#include "common/NumberText.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"

#include <exception>

TPnLabelObject::TPnLabelObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Label");
    Font.Size = 16;
}

void TPnLabelObject::Assign(const TPnCustomObject *source)
{
    if (!source || source->ClassName() != ClassName())
        return;
    const auto &s = static_cast<const TPnLabelObject &>(*source);
    TPnCustomObject::Assign(source);
    Align = s.Align;
    MarginTop = s.MarginTop;
    MarginLeft = s.MarginLeft;
    MarginRight = s.MarginRight;
    MarginBottom = s.MarginBottom;
    Fill = s.Fill;
    Stroke = s.Stroke;
    Font = s.Font;
    TextColor = s.TextColor;
    TextVertzAlign = s.TextVertzAlign;
    TextHorzAlign = s.TextHorzAlign;
    Text = s.Text;
    CornerRadius = s.CornerRadius;
}

void TPnLabelObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        const QRectF r(Left, Top, Width, Height);
        QString shown = ProjectData ? ProjectData->ReplaceVariables(Text) : QString();
        if (shown.isEmpty())
            shown = Text;
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        canvas.setFont(pn::makeFont(Font));
        canvas.setPen(QColor::fromRgba(TextColor));
        const int flags = pn::textAlignFlags(TextHorzAlign, TextVertzAlign) | Qt::TextDontClip
                          | (WrapText ? Qt::TextWordWrap : 0);
        canvas.drawText(r, flags, shown);
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("Label Canvas ") + QString::fromUtf8(e.what()));
    }
}

void TPnLabelObject::SaveToJSON(pn::Json &objects)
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
    b["text"] = pn::toJson(Text);
    b["textcolor"] = pn::colorJson(TextColor);
    b["texthorzalign"] = pn::toJson(TextAlignToString(TextHorzAlign));
    b["textvertalign"] = pn::toJson(TextAlignToString(TextVertzAlign));
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["wrap"] = WrapText;
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    b["font"] = pn::fontToJson(Font);
    objects.push_back(pn::Json::object({{"TPnLabelObject", std::move(b)}}));
}

void TPnLabelObject::LoadFromJSON(const pn::Json &body)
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
        else if (k == "text") Text = pn::jsonString(v);
        else if (k == "textcolor") TextColor = pn::jsonColor(v);
        else if (k == "texthorzalign") TextHorzAlign = StringToTextAlign(pn::jsonString(v));
        else if (k == "textvertalign") TextVertzAlign = StringToTextAlign(pn::jsonString(v));
        else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
        else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
        else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
        else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
        else if (k == "align") Align = pn::jsonInt32(v);
        else if (k == "enabled") Enabled = pn::jsonBool(v);
        else if (k == "visible") Visible = pn::jsonBool(v);
        else if (k == "wrap") WrapText = pn::jsonBool(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "font") pn::fontFromJson(v, Font);
    }
    UpdateEdges();
}

void TPnLabelObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        bool failed = false;
        if (word == QLatin1String("TEXTCOLOR")) {
            if (const auto color = pn::colorFromText(value))
                TextColor = *color;
            else
                failed = true;
        } else if (word == QLatin1String("TEXT")) {
            Text = value;
        } else if (word == QLatin1String("FONT") && sub == QLatin1String("SIZE")) {
            if (const auto size = pn::parseInt32(value, pn::HexPrefix::Accepted))
                Font.Size = float(*size);
            else
                failed = true;
        } else if (word == QLatin1String("FONT") && sub == QLatin1String("STYLE")) {
            Font.Style = StringToFontStyle(value);
        } else {
            failed = pn::applyLookWord(word, sub, value, &Fill, &Stroke) == pn::LookWord::Failed;
        }
        if (failed)
            PnShowMessage(QStringLiteral("#287, Object Propertie Value Error: "));
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterLabelObject()
{
    RegisterPnObjectClass<TPnLabelObject>(QStringLiteral("TPnLabelObject"));
}

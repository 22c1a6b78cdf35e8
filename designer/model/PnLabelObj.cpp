/*
 * Paints a text in a box and lets the same fields be changed by copying, by project JSON and by
 * action lines. Draw calls ApplyActions before it reads any field, so a change made there shows in
 * the same paint. SaveToJSON and LoadFromJSON are a pair: a key renamed in one must be renamed in
 * the other. RegisterLabelObject makes the class available to the factory by name.
 */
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
    const auto *s = AssignSource<TPnLabelObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign);
    Fill = s->Fill;
    Stroke = s->Stroke;
    Font = s->Font;
    TextColor = s->TextColor;
    TextVertzAlign = s->TextVertzAlign;
    TextHorzAlign = s->TextHorzAlign;
    Text = s->Text;
    CornerRadius = s->CornerRadius;
}

void TPnLabelObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    try {
        const QRectF r(Left, Top, Width, Height);
        // Without project data the string stays empty and the test below falls back to the raw
        // Text. The same happens when the replacement comes back empty, so "{name}" itself is then
        // shown.
        QString shown = ProjectData ? ProjectData->ReplaceVariables(Text) : QString();
        if (shown.isEmpty())
            shown = Text;
        // Painting order matters: the box goes first, then the design frame, and the text last so
        // that the fill cannot cover it.
        pn::drawBox(canvas, r, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        canvas.setFont(pn::makeFont(Font));
        canvas.setPen(QColor::fromRgba(TextColor));
        // TextDontClip lets a text larger than the box run past its edges instead of being cut
        // off; lines break at words only when WrapText is on.
        const int flags = pn::textAlignFlags(TextHorzAlign, TextVertzAlign) | Qt::TextDontClip
                          | (WrapText ? Qt::TextWordWrap : 0);
        canvas.drawText(r, flags, shown);
    } catch (const std::exception &e) {
        // A standard exception ends here as a log line, so one bad label does not break off the
        // caller's paint.
        PnLog().WriteLine(QStringLiteral("Label Canvas ") + QString::fromUtf8(e.what()));
    }
}

void TPnLabelObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["corner_radius"] = CornerRadius;
        k["text"] = pn::toJson(Text);
        k["textcolor"] = pn::colorJson(TextColor);
        k["texthorzalign"] = pn::toJson(TextAlignToString(TextHorzAlign));
        k["textvertalign"] = pn::toJson(TextAlignToString(TextVertzAlign));
    });
    b["wrap"] = WrapText;
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    b["font"] = pn::fontToJson(Font);
    AppendElement(objects, std::move(b));
}

void TPnLabelObject::LoadFromJSON(const pn::Json &body)
{
    // Base keys get the first try. A key that matches nothing is ignored, and a field whose key is
    // absent keeps the value it had.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "text") Text = pn::jsonString(v);
        else if (k == "textcolor") TextColor = pn::jsonColor(v);
        else if (k == "texthorzalign") TextHorzAlign = StringToTextAlign(pn::jsonString(v));
        else if (k == "textvertalign") TextVertzAlign = StringToTextAlign(pn::jsonString(v));
        else if (k == "wrap") WrapText = pn::jsonBool(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "font") pn::fontFromJson(v, Font);
    }
    // Runs once after the loop, when every placement key has been read, whatever their order in
    // the file.
    UpdateEdges();
}

void TPnLabelObject::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                 const QString &value)
{
    // The object name must match in letter case, while the property words do not: "textcolor"
    // works, but "label" does not reach an object named "Label".
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        bool failed = false;
        if (word == QLatin1String("TEXTCOLOR")) {
            // A value that is no colour leaves the old one in place and only sets the flag, so the
            // message is raised in one place below.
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
            // Every other word ends here, including FONT with a sub-property other than SIZE or
            // STYLE.
            failed = pn::applyLookWord(word, sub, value, &Fill, &Stroke) == pn::LookWord::Failed;
        }
        if (failed)
            PnShowMessage(pn::kPropertyValueError);
    }
    // Called for every line, also when the name belongs to another object or the value above was
    // refused.
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void RegisterLabelObject()
{
    RegisterPnObjectClass<TPnLabelObject>(QStringLiteral("TPnLabelObject"));
}

/*
 * Paints a button from one of two pictures on top of a filled and outlined body, and stores and
 * loads its settings as JSON. Draw runs the actions, lets ChooseOnLook pick the look, then draws
 * the body, the design frame and the picture in that order. RunFunction and LoadFromJSON change
 * fields that Draw reads, so their changes show at the next paint.
 */
#include "designer/widgets/PnImageButtonObj.h"
#include "designer/model/PnFileValues.h"

TPnImageButtonObject::TPnImageButtonObject(TProjectDataObject *projectData)
    : TPnButtonCore(projectData, BlinkStart::Never, 0)
{
    Name = QStringLiteral("ImageButton");
}

void TPnImageButtonObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnImageButtonObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    Toggle = s->Toggle;
    CommandKey = s->CommandKey;
    Fill = s->Fill;
    Stroke = s->Stroke;
    BitmapOn = s->BitmapOn;
    BitmapOff = s->BitmapOff;
}

void TPnImageButtonObject::Draw(QPainter &canvas, bool designFrame)
{
    // The actions run before the fields are read, so what they change on this button already
    // counts in this paint.
    ApplyActions();
    const QRectF rect(Left, Top, Width, Height);
    try {
        const bool onLook = ChooseOnLook();
        DrawBody(canvas, rect, Fill, Stroke, CornerRadius);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
        // The body takes its size from Width and Height, the picture from Right and Bottom, so the
        // edges have to be brought up to date whenever the size changes.
        const QRectF edges(QPointF(Left, Top), QPointF(Right, Bottom));
        // The off picture is the required one: without it the cross is drawn and the method ends,
        // even when an on picture is loaded and the on look is chosen.
        if (BitmapOff.isEmpty()) {
            PnStroke cross;
            cross.Color = 0xFFFF0000;
            cross.Kind = TPnBrushKind::Solid;
            cross.Thickness = 2;
            cross.Dash = TPnDash::Dot;
            canvas.setOpacity(1);
            canvas.setPen(pn::makePen(cross, edges));
            canvas.drawLine(edges.topLeft(), edges.bottomRight());
            canvas.drawLine(edges.topRight(), edges.bottomLeft());
            return;
        }
        // With no on picture the off picture serves both looks.
        const PnPicture &picture = onLook && !BitmapOn.isEmpty() ? BitmapOn : BitmapOff;
        canvas.setOpacity(1);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.drawImage(edges, picture.image());
    } catch (...) {
        ShowPaintError();
    }
}

void TPnImageButtonObject::RunFunction(const QString &objectName, const QString &property,
                                       const QString &subProperty, const QString &value)
{
    // Name must match exactly, while the property words are compared in upper case. The base call
    // below runs whether or not the name matched, and gets the words as they were passed.
    if (objectName == Name) {
        const QString word = property.toUpper();
        const QString sub = subProperty.toUpper();
        if (word == QLatin1String("FILL"))
            RunFillWord(Fill, sub, value);
        else if (word == QLatin1String("STROKE"))
            RunStrokeWord(Stroke, sub, value);
        else
            RunStateWord(word, value);
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void TPnImageButtonObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = pn::Json::object();
    SaveSizeKeys(b);
    SaveMarginKeys(b);
    b["align"] = Align;
    b["stretch"] = Stretch;
    b["system_menu"] = SystemMenu;
    b["commandkey"] = pn::toJson(CommandKey);
    b["commandkey_off"] = pn::toJson(CommandKeyOff);
    b["actions_on"] = pn::toJson(ActionsOn);
    b["actions_off"] = pn::toJson(ActionsOff);
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["blink_on"] = Blink;
    b["blink_interval"] = BlinkInterval;
    b["corner_radius"] = CornerRadius;
    b["group"] = Group;
    b["toggle_type"] = Toggle;
    b["bitmap_on"] = pn::pictureJson(BitmapOn);
    b["bitmap_off"] = pn::pictureJson(BitmapOff);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
    AppendElement(objects, std::move(b));
}

void TPnImageButtonObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadButtonKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "stretch") Stretch = pn::jsonBool(v);
        else if (k == "bitmap_on") pn::pictureFromJson(v, BitmapOn);
        else if (k == "bitmap_off") pn::pictureFromJson(v, BitmapOff);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    }
    // Position and size keys may come in any order, so the edges are worked out once, after the
    // loop.
    UpdateEdges();
}

/*
 * Draws, copies, saves and loads a caption button that also shows an icon, with one picture for
 * each state. IconLayout splits the button between icon and caption according to IconPos, and Draw
 * paints the base look, then the icon, then the caption into those two areas. The caption settings
 * are left to TPnCaptionButton; only the icon keys and pictures are handled here.
 */
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/model/PnFileValues.h"

namespace {

constexpr qint64 kIconGap = 5;

// Edges come from sums of file values that may leave the int range.
QRectF edges(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    return QRectF(QPointF(double(left), double(top)), QPointF(double(right), double(bottom)));
}

} // namespace

TPnIconButtonObject::TPnIconButtonObject(TProjectDataObject *projectData) : TPnCaptionButton(projectData)
{
    Name = QStringLiteral("Icon Button");
    TextColor = 0xFF008000;
}

void TPnIconButtonObject::Assign(const TPnCustomObject *source)
{
    const auto *button = AssignSource<TPnIconButtonObject>(source);
    if (!button)
        return;
    AssignCaption(*button);
    BitmapOff = button->BitmapOff;
    BitmapOn = button->BitmapOn;
}

// Puts the icon flush against one side, centred along it, and gives the caption what remains after
// a gap. With ipLeft, a 100 by 40 button at 0, 0 and a 32 by 32 icon, the icon spans 0 to 32
// across and 4 to 36 down, and the caption starts at 37.
TPnIconButtonObject::Layout TPnIconButtonObject::IconLayout() const
{
    const qint64 l = Left, t = Top, w = Width, h = Height, r = Right, b = Bottom;
    const qint64 iw = IconWidth, ih = IconHeight;
    qint64 iconLeft = 0, iconTop = 0;
    QRectF caption;
    switch (IconPos) {
    case ipLeft:
        iconLeft = l;
        iconTop = t + (h - ih) / 2;
        caption = edges(l + iw + kIconGap, t, r, b);
        break;
    case ipBottom:
        iconLeft = l + (w - iw) / 2;
        iconTop = t + h - ih;
        caption = edges(l, t, r, b - ih - kIconGap);
        break;
    case ipRight:
        iconLeft = l + w - iw;
        iconTop = t + (h - ih) / 2;
        caption = edges(l, t, r - iw - kIconGap, b);
        break;
    // Any other value, including an unknown number from a file, puts the icon at the top.
    default:
        iconLeft = l + (w - iw) / 2;
        iconTop = t;
        caption = edges(l, t + ih + kIconGap, r, b);
        break;
    }
    return {edges(iconLeft, iconTop, iconLeft + iw, iconTop + ih), caption};
}

void TPnIconButtonObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    const QRectF rect(Left, Top, Width, Height);
    try {
        const bool onLook = DrawLook(canvas, rect, designFrame);
        const Layout layout = IconLayout();
        // The icon follows the on state, not the blink phase.
        const PnPicture &icon = ButtonOn ? BitmapOn : BitmapOff;
        // The layout does not depend on the picture, so a button without one still keeps the
        // icon's space free.
        if (!icon.isEmpty()) {
            // The painter is shared with DrawLook, so the opacity is set here rather than relying
            // on what that call left behind.
            canvas.setOpacity(1);
            canvas.setRenderHint(QPainter::SmoothPixmapTransform);
            canvas.drawImage(layout.Icon, icon.image());
        }
        DrawCaption(canvas, layout.Caption, onLook);
    } catch (...) {
        ShowPaintError();
    }
}

void TPnIconButtonObject::SaveToJSON(pn::Json &objects)
{
    pn::Json body = pn::Json::object();
    WriteHeadKeys(body);
    body["icon_pos"] = IconPos;
    body["icon_height"] = IconHeight;
    body["icon_width"] = IconWidth;
    WriteTailKeys(body);
    body["bitmap_on"] = pn::pictureJson(BitmapOn);
    body["bitmap_off"] = pn::pictureJson(BitmapOff);
    AppendElement(objects, std::move(body));
}

void TPnIconButtonObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = pn::jsonObject(body).begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // Keys the caption button takes are finished here; the rest are tried as icon keys, and
        // unknown ones are ignored.
        if (ReadCaptionKey(k, v))
            continue;
        if (k == "icon_pos") IconPos = pn::jsonInt32(v);
        else if (k == "icon_height") IconHeight = pn::jsonInt32(v);
        else if (k == "icon_width") IconWidth = pn::jsonInt32(v);
        else if (k == "bitmap_on") pn::pictureFromJson(v, BitmapOn);
        else if (k == "bitmap_off") pn::pictureFromJson(v, BitmapOff);
    }
    UpdateEdges();
}

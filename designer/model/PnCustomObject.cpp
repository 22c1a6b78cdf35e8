/*
 * Holds the common behaviour of the objects on a panel: geometry, hit testing, tree items, JSON
 * keys, actions addressed by name, and the text forms of brushes, fonts, positions and pictures.
 * Each object owns its children and points back to its parent, and positions are absolute, so the
 * relative accessors subtract or add the parent's origin. Right and Bottom are stored beside
 * position and size; loading and the relative writers leave them alone, so UpdateEdges has to
 * follow before children are checked against them. Several methods are empty here and have no
 * effect. The free functions at the end reorder a list of objects and lay it out by alignment
 * code.
 */
#include "designer/model/PnCustomObject.h"
#include "common/LogFile.h"
#include "common/NumberText.h"
#include "common/TextUtil.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnPictureDecodeAhead.h"
#include "designer/model/PnTree.h"

#include <QBuffer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

namespace {

const QString kImageError = QStringLiteral("#205, Can't convert image from file! error in project file.");

// A value of 101 with factor 1.5 gives 151.5 and so 151; -101 gives -151. A product that is
// infinite or not a number gives 0, as that test comes before saturation.
int scaled(int value, float factor)
{
    // Single precision, truncated toward zero; out-of-range results saturate.
    const float r = float(value) * factor;
    if (!std::isfinite(r))
        return 0;
    // As a float this limit is 2147483648, the first value an int can't hold. The conversion below
    // is undefined for such values, so they have to be caught here.
    if (r >= 2147483647.0f)
        return 2147483647;
    if (r <= -2147483648.0f)
        return -2147483647 - 1;
    return int(r);
}

std::optional<float> parseCoordinate(const QString &text)
{
    // The bound lies just below the largest float, about 3.4e38, so narrowing the double can't
    // overflow.
    auto v = pn::parseDecimal(pn::trimBlanks(text), true);
    if (!v || std::fabs(*v) > 3.0e38)
        return std::nullopt;
    return float(*v);
}

QString coordinateText(double v)
{
    // Shortest text that reads back as the same single-precision value.
    char buf[32];
    // Narrowing to float first keeps the text short: a double that came from the float 0.1 prints
    // as 0.1 and not as 0.10000000149011612. to_chars ignores the locale and writes no terminator,
    // so the length comes from the end pointer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, float(v));
    if (ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buf, end - buf);
}

} // namespace

// The project may be null; ApplyActions then does nothing and AppendElement skips its count.
TPnCustomObject::TPnCustomObject(TProjectDataObject *projectData) : ProjectData(projectData) {}

TPnCustomObject::~TPnCustomObject()
{
    // The tree item can stay behind after the object is gone, so its tag must not keep pointing
    // here.
    if (TreeItem)
        TreeItem->SetTag(nullptr);
    // Destroys the children one by one in list order, while this object's own members still exist.
    for (auto &child : Children)
        child.reset();
    Children.clear();
}

QString TPnCustomObject::ClassName() const
{
    return QStringLiteral("TPnCustomObject");
}

// Runs the project's actions against this object; RunFunction ignores those that name another one.
// Null entries are skipped. The first exception is logged and ends the run: earlier actions stay
// applied, later ones are not tried.
void TPnCustomObject::ApplyActions()
{
    if (!ProjectData)
        return;
    for (int i = 0; i < ProjectData->ActionsCount(); ++i) {
        const TObjAction *action = ProjectData->ActionsItems(i);
        if (!action)
            continue;
        try {
            RunFunction(action->ObjectName, action->Property, action->SubProperty, action->Value);
        } catch (const std::exception &e) {
            PnLog().Error(QStringLiteral("Action Update Error: ") + QString::fromUtf8(e.what()));
            return;
        }
    }
}

// The vertical factor comes first. Each value is truncated on its own and the edges are then
// rebuilt from the results: Left 3 and Width 3 at 1.5 become 4 and 4, so Right is 8, although the
// old edge 6 would scale to 9. Children are not scaled here.
void TPnCustomObject::Scale(float vertical, float horizontal)
{
    Top = scaled(Top, vertical);
    Height = scaled(Height, vertical);
    MarginTop = scaled(MarginTop, vertical);
    MarginBottom = scaled(MarginBottom, vertical);
    Width = scaled(Width, horizontal);
    Left = scaled(Left, horizontal);
    MarginLeft = scaled(MarginLeft, horizontal);
    MarginRight = scaled(MarginRight, horizontal);
    UpdateEdges();
}

// Copies the geometry alone, without a check against the parent; name, margins and children stay
// as they are. A null source changes nothing.
void TPnCustomObject::Assign(const TPnCustomObject *source)
{
    if (!source)
        return;
    Left = source->Left;
    Top = source->Top;
    Width = source->Width;
    Height = source->Height;
    Right = source->Right;
    Bottom = source->Bottom;
}

void TPnCustomObject::AssignPlacement(const TPnCustomObject &source, unsigned extras)
{
    // The qualified call copies just the six geometry values, even where an object has an Assign
    // of its own that copies more. The margins follow unconditionally, alignment and group with
    // lock only when their bit is set in extras.
    TPnCustomObject::Assign(&source);
    MarginTop = source.MarginTop;
    MarginLeft = source.MarginLeft;
    MarginRight = source.MarginRight;
    MarginBottom = source.MarginBottom;
    if (extras & asAlign)
        Align = source.Align;
    if (extras & asGroupLock) {
        Group = source.Group;
        Lock = source.Lock;
    }
}

void TPnCustomObject::SetDesignMode(bool on)
{
    DesignMode = on;
}

void TPnCustomObject::SetButtonState(bool) {}

// Returns the deepest object under the point, or null. Children are tried in list order and the
// first hit wins; a hidden or disabled child is skipped with everything inside it. The flags of
// the object the search starts from are not tested.
TPnCustomObject *TPnCustomObject::ObjectAtPoint(QPointF p)
{
    // The edges themselves don't count: Left 10 and Width 20 match x above 10 and below 30. A
    // child reaching outside this rectangle can't be hit there. Adding in double avoids integer
    // overflow.
    if (!(Left < p.x() && p.x() < double(Left) + Width && Top < p.y() && p.y() < double(Top) + Height))
        return nullptr;
    for (auto &child : Children) {
        if (!child->Visible || !child->Enabled)
            continue;
        if (TPnCustomObject *hit = child->ObjectAtPoint(p))
            return hit;
    }
    return this;
}

void TPnCustomObject::Draw(QPainter &, bool) {}

// All or nothing: a rectangle that doesn't fit in the parent returns false and changes no field.
// Children are not moved.
bool TPnCustomObject::SetBounds(int left, int top, int width, int height)
{
    if (!FitsInParent(left, top, width, height))
        return false;
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    // The sum is made in 64 bits and then limited to the int range, so a huge left plus width
    // can't overflow.
    Right = pn::saturateInt(qint64(left) + width);
    Bottom = pn::saturateInt(qint64(top) + height);
    return true;
}

// Like SetBounds but given the edges, so the size is the derived part: left 10 and right 30 give
// Width 20. Refusal by the parent again leaves the object as it was.
bool TPnCustomObject::SetBoundsRect(int left, int top, int right, int bottom)
{
    if (Parent && (left < Parent->Left || top < Parent->Top || right > Parent->Right || bottom > Parent->Bottom))
        return false;
    Left = left;
    Top = top;
    Width = pn::saturateInt(qint64(right) - left);
    Height = pn::saturateInt(qint64(bottom) - top);
    Right = right;
    Bottom = bottom;
    return true;
}

void TPnCustomObject::AlignChildren() {}

void TPnCustomObject::AddToTree(TPnTreeNode *parentItem)
{
    if (!parentItem)
        return;
    TPnTreeNode *item = parentItem->AddChild(Name);
    item->SetTag(this);
    if (!Visible)
        item->SetTextColor(0xFF656565);
    // Kept so that the destructor can clear the item's tag.
    TreeItem = item;
    for (auto &child : Children)
        child->AddToTree(item);
    // Expanded once the child items have been added.
    if (!Children.empty())
        item->Expand();
}

void TPnCustomObject::SaveToJSON(pn::Json &) {}

// Takes four geometry keys and ignores the others. Right and Bottom are not recomputed here.
void TPnCustomObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &key = it.key();
        if (key == "top")
            Top = pn::jsonInt32(it.value());
        else if (key == "left")
            Left = pn::jsonInt32(it.value());
        else if (key == "width")
            Width = pn::jsonInt32(it.value());
        else if (key == "height")
            Height = pn::jsonInt32(it.value());
    }
}

// Fixes the order of the keys in the file, since the JSON object keeps insertion order. The two
// callbacks let a caller place its own keys after the size and after the margins; an empty
// callback is skipped.
pn::Json TPnCustomObject::SaveBaseKeys(const KeyWriter &afterSize, const KeyWriter &afterMargins) const
{
    pn::Json b = pn::Json::object();
    SaveSizeKeys(b);
    if (afterSize)
        afterSize(b);
    SaveMarginKeys(b);
    if (afterMargins)
        afterMargins(b);
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    return b;
}

void TPnCustomObject::SaveSizeKeys(pn::Json &b) const
{
    b["name"] = pn::toJson(Name);
    b["top"] = Top;
    b["left"] = Left;
    b["height"] = Height;
    b["width"] = Width;
}

void TPnCustomObject::SaveMarginKeys(pn::Json &b) const
{
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
}

// Returns false for a key that isn't one of the common ones, so the caller can try its own keys
// next. Keys may come in any order, because the edges are not derived here.
bool TPnCustomObject::LoadBaseKey(const std::string &k, const pn::Json &v)
{
    if (k == "name") Name = pn::jsonString(v);
    else if (k == "top") Top = pn::jsonInt32(v);
    else if (k == "left") Left = pn::jsonInt32(v);
    else if (k == "width") Width = pn::jsonInt32(v);
    else if (k == "height") Height = pn::jsonInt32(v);
    else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
    else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
    else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
    else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
    else if (k == "align") Align = pn::jsonInt32(v);
    else if (k == "enabled") Enabled = pn::jsonBool(v);
    else if (k == "visible") Visible = pn::jsonBool(v);
    else return false;
    return true;
}

void TPnCustomObject::AppendElement(pn::Json &objects, pn::Json body) const
{
    if (ProjectData)
        ++ProjectData->TotalObjectsCount;
    // Wraps the body in an object with a single member named after the class, as in
    // {"TPnCustomObject": {...}}, so the type can be read back from the element.
    objects.push_back(pn::Json::object({{ClassName().toStdString(), std::move(body)}}));
}

// The object name must match in case, the property word need not. The sub-property is ignored, and
// an unknown property does nothing.
void TPnCustomObject::RunFunction(const QString &objectName, const QString &property,
                                  const QString &, const QString &value)
{
    if (objectName != Name)
        return;
    const QString word = property.toUpper();
    int *intField = word == QLatin1String("TOP")      ? &Top
                    : word == QLatin1String("LEFT")   ? &Left
                    : word == QLatin1String("RIGHT")  ? &Right
                    : word == QLatin1String("BOTTOM") ? &Bottom
                                                      : nullptr;
    // Writes one field alone: a new TOP leaves Height and Bottom as they are, and no check against
    // the parent takes place.
    if (intField) {
        pn::wordToInt(value, *intField);
        return;
    }
    bool *boolField = word == QLatin1String("VISIBLE")   ? &Visible
                      : word == QLatin1String("ENABLED") ? &Enabled
                                                         : nullptr;
    if (boolField)
        pn::wordToBool(value, *boolField);
}

void TPnCustomObject::MouseDown(int, int) {}
void TPnCustomObject::MouseMove(int, int) {}
void TPnCustomObject::MouseUp() {}
void TPnCustomObject::ReleaseGroup(int) {}

// Touching the parent's edge still fits: in a parent from 0 to 100, left 80 with width 20 is
// accepted and width 21 is not. An object without a parent fits anywhere.
bool TPnCustomObject::FitsInParent(int left, int top, int width, int height) const
{
    if (!Parent)
        return true;
    return left >= Parent->Left && top >= Parent->Top && qint64(left) + width <= Parent->Right
           && qint64(top) + height <= Parent->Bottom;
}

// Needed after Left, Top, Width or Height were written directly; SetBounds and SetBoundsRect keep
// the edges in step themselves.
void TPnCustomObject::UpdateEdges()
{
    Bottom = pn::saturateInt(qint64(Top) + Height);
    Right = pn::saturateInt(qint64(Left) + Width);
}

// With the parent's Left at 100, a Left of 130 reads as 30; without a parent the absolute value is
// returned.
int TPnCustomObject::RelLeft() const
{
    return Parent ? pn::saturateInt(qint64(Left) - Parent->Left) : Left;
}

int TPnCustomObject::RelTop() const
{
    return Parent ? pn::saturateInt(qint64(Top) - Parent->Top) : Top;
}

// The inverse of RelLeft: writing 30 under a parent at 100 stores 130. Only Left changes, so Right
// still needs UpdateEdges.
void TPnCustomObject::WriteRelLeft(int value)
{
    Left = Parent ? pn::saturateInt(qint64(value) + Parent->Left) : value;
}

void TPnCustomObject::WriteRelTop(int value)
{
    Top = Parent ? pn::saturateInt(qint64(value) + Parent->Top) : value;
}

void TPnCustomObject::DrawDesignFrame(QPainter &canvas, TPnDash dash) const
{
    PnStroke frame;
    frame.Color = FrameColor;
    frame.Kind = TPnBrushKind::Solid;
    frame.Thickness = 1;
    frame.Dash = dash;
    const QRectF r(Left, Top, Width, Height);
    canvas.save();
    // No fill, so that what is already drawn inside the frame stays visible; save and restore keep
    // the caller's pen and brush.
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(pn::makePen(frame, r));
    canvas.drawRect(r);
    canvas.restore();
}

// The number of ancestors, 0 for an object without a parent.
int TPnCustomObject::Depth() const
{
    int depth = 0;
    for (const TPnCustomObject *p = Parent; p; p = p->Parent)
        ++depth;
    return depth;
}

// The walk starts at the object itself, so an object counts as within itself. A null ancestor
// gives false, because the loop ends before null is compared.
bool TPnCustomObject::IsWithin(const TPnCustomObject *ancestor) const
{
    for (const TPnCustomObject *p = this; p; p = p->Parent)
        if (p == ancestor)
            return true;
    return false;
}

// ---- text encoders ----

QString TPnCustomObject::BrushKindToString(TPnBrushKind kind)
{
    switch (kind) {
    case TPnBrushKind::None: return QStringLiteral("None");
    case TPnBrushKind::Gradient: return QStringLiteral("Gradient");
    case TPnBrushKind::Bitmap: return QStringLiteral("Bitmap");
    default: return QStringLiteral("Solid");
    }
}

// Matching is exact, including case: "gradient" or any unknown text becomes Solid, so a file can't
// produce an invalid kind.
TPnBrushKind TPnCustomObject::StringToBrushKind(const QString &text)
{
    if (text == QLatin1String("None"))
        return TPnBrushKind::None;
    if (text == QLatin1String("Gradient"))
        return TPnBrushKind::Gradient;
    if (text == QLatin1String("Bitmap"))
        return TPnBrushKind::Bitmap;
    return TPnBrushKind::Solid;
}

QString TPnCustomObject::DashToString(TPnDash dash)
{
    switch (dash) {
    case TPnDash::Dash: return QStringLiteral("Dash");
    case TPnDash::Dot: return QStringLiteral("Dot");
    case TPnDash::DashDot: return QStringLiteral("DashDot");
    case TPnDash::DashDotDot: return QStringLiteral("DashDotDot");
    default: return QStringLiteral("Solid");
    }
}

// The inverse of DashToString, with Solid for any text it doesn't know.
TPnDash TPnCustomObject::StringToDash(const QString &text)
{
    if (text == QLatin1String("Dash"))
        return TPnDash::Dash;
    if (text == QLatin1String("Dot"))
        return TPnDash::Dot;
    if (text == QLatin1String("DashDot"))
        return TPnDash::DashDot;
    if (text == QLatin1String("DashDotDot"))
        return TPnDash::DashDotDot;
    return TPnDash::Solid;
}

QString TPnCustomObject::GradientStyleToString(TPnGradientStyle style)
{
    return style == TPnGradientStyle::Radial ? QStringLiteral("Radial") : QStringLiteral("Linear");
}

TPnGradientStyle TPnCustomObject::StringToGradientStyle(const QString &text)
{
    return text == QLatin1String("Radial") ? TPnGradientStyle::Radial : TPnGradientStyle::Linear;
}

QString TPnCustomObject::TextAlignToString(TPnTextAlign align)
{
    switch (align) {
    case TPnTextAlign::Leading: return QStringLiteral("Leading");
    case TPnTextAlign::Trailing: return QStringLiteral("Trailing");
    default: return QStringLiteral("Center");
    }
}

// Unknown text becomes Center, the same fallback the encoder uses for a value outside its cases.
TPnTextAlign TPnCustomObject::StringToTextAlign(const QString &text)
{
    if (text == QLatin1String("Leading"))
        return TPnTextAlign::Leading;
    if (text == QLatin1String("Trailing"))
        return TPnTextAlign::Trailing;
    return TPnTextAlign::Center;
}

// Letters come in a fixed order, so equal styles give equal text: bold with underline is "BU". No
// style at all is the empty text.
QString TPnCustomObject::FontStyleToString(int style)
{
    QString s;
    if (style & fsBold)
        s += QLatin1Char('B');
    if (style & fsItalic)
        s += QLatin1Char('I');
    if (style & fsUnderline)
        s += QLatin1Char('U');
    if (style & fsStrikeOut)
        s += QLatin1Char('O');
    return s;
}

// Looks for each letter anywhere in the text, so "UB" reads like "BU"; other characters are
// ignored.
int TPnCustomObject::StringToFontStyle(const QString &text)
{
    int style = 0;
    if (text.contains(QLatin1Char('B')))
        style |= fsBold;
    if (text.contains(QLatin1Char('I')))
        style |= fsItalic;
    if (text.contains(QLatin1Char('U')))
        style |= fsUnderline;
    if (text.contains(QLatin1Char('O')))
        style |= fsStrikeOut;
    return style;
}

// The point 0.5, 1 becomes "0.5:1".
QString TPnCustomObject::PositionToString(QPointF point)
{
    return coordinateText(point.x()) + QLatin1Char(':') + coordinateText(point.y());
}

// All or nothing: without a colon, or when either half isn't a usable number, the point keeps its
// old value.
void TPnCustomObject::StringToPosition(const QString &text, QPointF &point)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    auto x = parseCoordinate(text.left(colon));
    auto y = parseCoordinate(text.mid(colon + 1));
    if (!x || !y)
        return;
    point = QPointF(*x, *y);
}

QString TPnCustomObject::BitmapToString(const PnPicture &picture)
{
    return QString::fromLatin1(BitmapToBase64(picture));
}

QByteArray TPnCustomObject::BitmapToBase64(const PnPicture &picture)
{
    if (picture.isEmpty())
        return {};
    // A picture that came in as PNG text gives that same text back, so saving it unchanged keeps
    // its bytes and costs no new encoding.
    if (!picture.pngBase64().isEmpty())
        return picture.pngBase64();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding throws, so the caller can't mistake it for the empty text that stands for
    // an empty picture.
    if (!picture.image().save(&buffer, "PNG"))
        throw std::runtime_error("can't encode a picture as PNG");
    return bytes.toBase64();
}

bool TPnCustomObject::DecodePicture(const QString &text, PnPicture &picture)
{
    // Any character past Latin-1 is no base64 and stays one.
    return DecodePicture(QByteArrayView(text.toLatin1()), picture);
}

bool TPnCustomObject::DecodePicture(QByteArrayView base64, PnPicture &picture)
{
    // A result decoded in advance for this text is used when there is one; otherwise decoding
    // happens here. Either way a failure returns false before the picture is touched.
    std::optional<pn::DecodedPicture> decoded;
    if (pn::PictureDecodeAhead *ahead = pn::PictureDecodeAhead::current())
        decoded = ahead->take(base64);
    if (!decoded)
        decoded = pn::decodePictureText(base64);
    if (!decoded->ok)
        return false;
    // The text is kept only for PNG, because BitmapToBase64 hands it out as PNG. Pictures in
    // another format keep just the image and are encoded when saved.
    if (decoded->png)
        picture.setImageWithPngBase64(std::move(decoded->image), base64.toByteArray());
    else
        picture.setImage(std::move(decoded->image));
    return true;
}

// Empty text keeps the present picture without a message; text that can't be decoded keeps it too,
// but shows the error.
void TPnCustomObject::StringToBitmap(PnPicture &picture, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!DecodePicture(text, picture))
        PnShowMessage(kImageError);
}

void TPnCustomObject::StringToBitmap(PnPicture &picture, QByteArrayView base64)
{
    if (base64.isEmpty())
        return;
    if (!DecodePicture(base64, picture))
        PnShowMessage(kImageError);
}

// ---- list helpers ----

namespace pn {

// The codes are 1 for the front, 2 one place towards it, 3 one place towards the end and 4 for the
// end; another code moves nothing. False means only that the object isn't in the list; one already
// at its target gives true.
bool moveObjectInList(TPnObjectList &list, const TPnCustomObject *object, int how)
{
    const auto it = std::find_if(list.begin(), list.end(), [object](const auto &p) { return p.get() == object; });
    if (it == list.end())
        return false;
    const size_t i = size_t(it - list.begin());
    const size_t n = list.size();
    size_t to = i;
    switch (how) {
    case 1: to = 0; break;
    case 2: to = i == 0 ? 0 : i - 1; break;
    case 3: to = i + 1 >= n ? i : i + 1; break;
    case 4: to = n - 1; break;
    default: break;
    }
    if (to == i)
        return true;
    // The object is moved out first, so that erase drops an empty slot and not the object.
    // Inserting at the target index after the erase gives the final place: B in A, B, C, D sent to
    // index 3 leaves A, C, D and lands behind D.
    auto moving = std::move(list[i]);
    list.erase(list.begin() + qsizetype(i));
    list.insert(list.begin() + qsizetype(to), std::move(moving));
    return true;
}

// Lays out in fixed passes: top and bottom take full-width strips, left and right share the height
// between them, and alAll gets the rest. In a 100 by 100 area without margins, a top object 20
// high and a left one 30 wide leave alAll a 70 by 80 rectangle at 30,20.
void alignObjectList(TPnObjectList &list, int left, int top, int right, int bottom, const QString &messagePrefix)
{
    // 64-bit running values: hostile margins must not overflow; the objects
    // get the saturated results.
    qint64 usedTop = top;
    qint64 remainingBottom = bottom;
    qint64 usedLeft = left;
    qint64 remainingRight = right;
    const qint64 width = qint64(right) - left;
    auto s = [](qint64 v) { return pn::saturateInt(v); };

    // Handles the visible objects of one code in list order, so that order decides the stacking;
    // hidden ones take no room. An exception from one object is reported and the pass goes on with
    // the next.
    auto pass = [&](int code, auto place) {
        for (auto &p : list) {
            TPnCustomObject &o = *p;
            if (!o.Visible || o.Align != code)
                continue;
            try {
                place(o);
            } catch (const std::exception &) {
                PnShowMessage(messagePrefix + QString::number(code) + QLatin1Char(' '));
            }
        }
    };
    pass(alTop, [&](TPnCustomObject &o) {
        o.SetBounds(s(qint64(left) + o.MarginLeft), s(usedTop + o.MarginTop),
                    s(width - o.MarginLeft - o.MarginRight), o.Height);
        usedTop += qint64(o.Height) + o.MarginTop + o.MarginBottom;
    });
    // Stacks upwards from the lower edge, so the first bottom object in the list lies lowest.
    pass(alBottom, [&](TPnCustomObject &o) {
        o.SetBounds(s(qint64(left) + o.MarginLeft), s(remainingBottom - o.Height - o.MarginBottom),
                    s(width - o.MarginLeft - o.MarginRight), o.Height);
        remainingBottom -= qint64(o.Height) + o.MarginTop + o.MarginBottom;
    });
    pass(alLeft, [&](TPnCustomObject &o) {
        o.SetBounds(s(usedLeft + o.MarginLeft), s(usedTop + o.MarginTop), o.Width,
                    s(remainingBottom - usedTop - o.MarginTop - o.MarginBottom));
        usedLeft += qint64(o.Width) + o.MarginLeft + o.MarginRight;
    });
    pass(alRight, [&](TPnCustomObject &o) {
        o.SetBounds(s(remainingRight - o.Width - o.MarginRight), s(usedTop + o.MarginTop), o.Width,
                    s(remainingBottom - usedTop - o.MarginTop - o.MarginBottom));
        remainingRight -= qint64(o.Width) + o.MarginLeft + o.MarginRight;
    });
    // Takes nothing from the remaining area, so several such objects get the same rectangle, apart
    // from their margins.
    pass(alAll, [&](TPnCustomObject &o) {
        o.SetBounds(s(usedLeft + o.MarginLeft), s(usedTop + o.MarginTop),
                    s(remainingRight - usedLeft - o.MarginLeft - o.MarginRight),
                    s(remainingBottom - usedTop - o.MarginTop - o.MarginBottom));
    });
    // Objects without alignment keep their place; they are only asked to arrange their own
    // children.
    pass(alNone, [&](TPnCustomObject &o) { o.AlignChildren(); });
}

} // namespace pn

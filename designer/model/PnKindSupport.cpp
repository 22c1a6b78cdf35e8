/*
 * Holds the number conversions, painting steps and tree walks that panel objects share. Pictures
 * are drawn either from a cached scaled copy or by stretching just the visible part, depending on
 * the target and the painter's transform. Searches for nested objects look through one list, then
 * ask each container in it, whose own RemoveObject or MoveObject can call the same helper one
 * level down. Container helpers call the base class by qualified name, since the overrides
 * themselves lead back here. Exceptions thrown while children are drawn or moved are caught per
 * child, so the siblings still get their turn.
 */
#include "designer/model/PnKindSupport.h"
#include "common/NumberText.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnProjectContainer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace pn {

const QString kPropertyValueError = QStringLiteral("#287, Object Propertie Value Error: ");

int truncToInt(double value)
{
    // NaN fails both range tests below and would reach the cast, where the conversion is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Both limits are exact as doubles, and infinities stop at these tests too. Only values
    // strictly between them reach the cast: 2147483646.9 gives 2147483646.
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return int(value);
}

int roundToInt(double value)
{
    // Rounds first and saturates after: 2.5 gives 3, -2.5 gives -3, and 2147483646.6 rounds up to
    // the int maximum.
    return truncToInt(std::isfinite(value) ? std::round(value) : value);
}

int saturateInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QRectF edgeRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    // The size is worked out in double: edges at -2000000000 and 2000000000 give a width of
    // 4000000000, which int cannot hold.
    return QRectF(QPointF(double(left), double(top)), QPointF(double(right), double(bottom)));
}

void drawBox(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int radius)
{
    // The brush and pen stay set on the painter afterwards, so a caller that needs the old ones
    // has to save the state.
    canvas.setBrush(makeBrush(fill, rect));
    canvas.setPen(makePen(stroke, rect));
    if (radius > 0)
        canvas.drawRoundedRect(rect, radius, radius);
    else
        canvas.drawRect(rect);
}

QRectF paintedArea(const QPainter &canvas)
{
    const QPaintDevice *device = canvas.device();
    if (!device) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return QRectF(QPointF(-inf, -inf), QPointF(inf, inf));
    }
    // Maps the device's corners back through the transform: on a device 800 wide, with the painter
    // moved right by 100, the visible x range is -100 to 700.
    return canvas.worldTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
}

namespace {

// Only the part of the stretched picture that lies on the canvas: the
// painter would otherwise work in coordinates far outside what it can hold.
void drawShownPart(QPainter &canvas, const QRectF &target, const QImage &picture)
{
    // Written as "not greater than 0" so that a NaN size is turned away too; a test for "0 or
    // less" would let it through.
    if (picture.isNull() || !(target.width() > 0) || !(target.height() > 0))
        return;
    const QRectF shown = target & paintedArea(canvas);
    if (shown.isEmpty())
        return;
    // Picture pixels per target unit. A picture 200 wide stretched over x from -500 to 500 has a
    // factor of 0.2; if the canvas starts at 0, the shown half begins 500 units in, so the source
    // starts at pixel 100 and is 100 wide.
    const double sx = picture.width() / target.width();
    const double sy = picture.height() / target.height();
    const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy, shown.width() * sx,
                        shown.height() * sy);
    canvas.drawImage(shown, picture, source);
}

} // namespace

void drawStretched(QPainter &canvas, const QRectF &rect, const PnPicture &picture)
{
    if (picture.isEmpty())
        return;
    // Keeps the smoothing hint from outlasting this call.
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    drawShownPart(canvas, rect, picture.image());
    canvas.restore();
}

void PnStretchedPicture::draw(QPainter &canvas, const QRectF &target, const QImage &picture)
{
    if (picture.isNull() || !(target.width() > 0) || !(target.height() > 0))
        return;
    // A scaled copy only pays when it is drawn 1:1 and is of a sane size;
    // otherwise the painter stretches the part that shows.
    constexpr double kMaxCachedPixels = 4096.0 * 4096.0;
    // Under a scale or rotation the copy would be resampled a second time, so the cache is used
    // only with no transform or a plain shift.
    const bool plain = canvas.transform().type() <= QTransform::TxTranslate;
    // Whole pixels well inside the int range: the cached copy sits there 1:1.
    constexpr double kMaxCoordinate = 1 << 30;
    // Comparing with std::trunc tests for whole numbers. NaN and infinite values fail the range
    // comparisons, so they never reach the int casts below.
    const bool whole = std::fabs(target.left()) < kMaxCoordinate && std::fabs(target.top()) < kMaxCoordinate
                       && target.width() < kMaxCoordinate && target.height() < kMaxCoordinate
                       && target.left() == std::trunc(target.left()) && target.top() == std::trunc(target.top())
                       && target.width() == std::trunc(target.width())
                       && target.height() == std::trunc(target.height());
    // A target of 5000 x 3000 (15000000 pixels) is cached, one of 5000 x 4000 (20000000) is not.
    // This path leaves m_scaled alone, so a later paint that qualifies can still reuse it.
    if (!plain || !whole || target.width() * target.height() > kMaxCachedPixels) {
        drawShownPart(canvas, target, picture);
        return;
    }
    const QSize size(int(target.width()), int(target.height()));
    // A null copy covers the first draw and the one after clear(). The cache key stands for the
    // picture's content: copies of a QImage that share data share the key, while a changed image
    // gets a new one.
    if (m_scaled.isNull() || m_sourceKey != picture.cacheKey() || m_scaled.size() != size) {
        m_scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_sourceKey = picture.cacheKey();
        ++m_rescales;
    }
    canvas.drawImage(QPoint(int(target.left()), int(target.top())), m_scaled);
}

bool wordToInt(const QString &value, int &field)
{
    const auto v = parseInt32(value, HexPrefix::Accepted);
    if (!v) {
        PnShowMessage(kPropertyValueError);
        return false;
    }
    field = *v;
    return true;
}

bool wordToColor(const QString &value, Argb &field)
{
    const auto c = colorFromText(value);
    if (!c) {
        PnShowMessage(kPropertyValueError);
        return false;
    }
    field = *c;
    return true;
}

bool wordToWholeFloat(const QString &value, float &field)
{
    // Parsed into a local, so a refused text leaves the field alone; wordToInt has already shown
    // the message. Above 16777216 a float cannot hold every whole number, so 16777217 is stored as
    // 16777216.
    int v = 0;
    if (!wordToInt(value, v))
        return false;
    field = float(v);
    return true;
}

bool wordToBool(const QString &value, bool &field)
{
    const auto v = boolFromWord(value);
    if (!v) {
        PnShowMessage(kPropertyValueError);
        return false;
    }
    field = *v;
    return true;
}

std::optional<bool> boolFromWord(const QString &text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Integers are tried first, which also takes in the hex forms. A decimal is compared with
    // zero, not truncated, so "0.5" is true and "0.0" is false.
    if (auto n = parseInteger(text, HexPrefix::Accepted))
        return *n != 0;
    if (auto d = parseDecimal(text))
        return *d != 0;
    return std::nullopt;
}

LookWord applyFillWord(const QString &sub, const QString &value, PnFill &fill)
{
    if (sub == QLatin1String("COLOR")) {
        const auto color = colorFromText(value);
        if (!color)
            return LookWord::Failed;
        fill.Color = *color;
        return LookWord::Applied;
    }
    if (sub == QLatin1String("KIND")) {
        // Reports Applied for whatever text comes in, since StringToBrushKind returns a kind and
        // no sign of failure to test.
        fill.Kind = TPnCustomObject::StringToBrushKind(value);
        return LookWord::Applied;
    }
    return LookWord::NotMatched;
}

LookWord applyStrokeWord(const QString &sub, const QString &value, PnStroke &stroke)
{
    if (sub == QLatin1String("COLOR")) {
        const auto color = colorFromText(value);
        if (!color)
            return LookWord::Failed;
        stroke.Color = *color;
        return LookWord::Applied;
    }
    if (sub == QLatin1String("KIND")) {
        stroke.Kind = TPnCustomObject::StringToBrushKind(value);
        return LookWord::Applied;
    }
    if (sub == QLatin1String("THICKNESS")) {
        // Whole numbers only, though the field is a float. Unlike wordToWholeFloat this shows no
        // message; the caller decides that from Failed.
        const auto thickness = parseInt32(value, HexPrefix::Accepted);
        if (!thickness)
            return LookWord::Failed;
        stroke.Thickness = float(*thickness);
        return LookWord::Applied;
    }
    return LookWord::NotMatched;
}

LookWord applyLookWord(const QString &property, const QString &sub, const QString &value, PnFill *fill,
                       PnStroke *stroke)
{
    if (property == QLatin1String("FILL") && fill)
        return applyFillWord(sub, value, *fill);
    if (property == QLatin1String("STROKE") && stroke)
        return applyStrokeWord(sub, value, *stroke);
    return LookWord::NotMatched;
}

namespace {

TPnObjectHolder *holderOf(TPnCustomObject &object)
{
    // A cast across the hierarchy: a container such as TPnGridLayoutObject derives from both
    // classes, which are otherwise unrelated. Objects that are not holders give null, which the
    // tree walks use to pass over them.
    return dynamic_cast<TPnObjectHolder *>(&object);
}

} // namespace

void setDesignModeOfList(TPnObjectList &list, bool on)
{
    for (auto &child : list)
        child->SetDesignMode(on);
}

void drawContainerBox(QPainter &canvas, const TPnCustomObject &object, const PnFill &fill, const PnStroke &stroke,
                      int radius, bool designFrame, float frameThickness, const QString &message)
{
    canvas.save();
    try {
        const QRectF r(object.Left, object.Top, object.Width, object.Height);
        drawBox(canvas, r, fill, stroke, radius);
        if (designFrame && object.DesignMode) {
            PnStroke frame;
            frame.Color = object.FrameColor;
            frame.Kind = TPnBrushKind::Solid;
            frame.Thickness = frameThickness;
            frame.Dash = TPnDash::Dash;
            // Without this the rectangle would be painted over with the fill brush again. The
            // design frame has square corners even when the box is rounded.
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(makePen(frame, r));
            canvas.drawRect(r);
        }
    } catch (const std::exception &) {
        PnShowMessage(message);
    }
    // Placed after the catch, so the save above is matched when painting throws as well.
    canvas.restore();
}

void scaleContainer(TPnCustomObject &container, float vertical, float horizontal)
{
    for (auto &child : container.Children)
        child->Scale(vertical, horizontal);
    // The qualified name bypasses virtual dispatch. A plain call would enter the container's
    // override, which calls this function again without end.
    container.TPnCustomObject::Scale(vertical, horizontal);
}

bool setContainerBounds(TPnCustomObject &container, int left, int top, int width, int height)
{
    // Asked before anything moves, so a refusal leaves the container and its children untouched.
    if (!container.FitsInParent(left, top, width, height))
        return false;
    // The whole step, even one past the int range: narrowed, it would move
    // the children the wrong way.
    moveObjectList(container.Children, qint64(left) - container.Left, qint64(top) - container.Top);
    // Must follow the move of the children: the offset is taken from the old Left and Top, and
    // after this line it would come out as 0. Going from Left 10 to 30 moves the children by 20.
    container.TPnCustomObject::SetBounds(left, top, width, height);
    container.AlignChildren();
    return true;
}

bool setContainerBoundsRect(TPnCustomObject &container, int left, int top, int right, int bottom)
{
    if (!container.TPnCustomObject::SetBoundsRect(left, top, right, bottom))
        return false;
    container.AlignChildren();
    return true;
}

Json objectListJson(TPnObjectList &list)
{
    Json objects = Json::array();
    // Each child appends its own element, so the array keeps the list order.
    for (auto &child : list)
        child->SaveToJSON(objects);
    return objects;
}

void backgroundToJson(Json &body, const char *key, const PnPicture &picture)
{
    if (!picture.isEmpty())
        body[key] = pictureJson(picture);
}

void backgroundFromJson(const Json &value, PnPicture &picture, const char *error)
{
    if (!decodePictureJson(value, picture))
        throw std::runtime_error(error);
}

bool removeFromObjectTree(TPnObjectList &list, TPnCustomObject *object)
{
    // Compares addresses only and never looks inside `object`, so a pointer that is not in this
    // list is simply not found.
    const auto it = std::find_if(list.begin(), list.end(), [object](const auto &p) { return p.get() == object; });
    if (it != list.end()) {
        // Taken out of the list before it is freed, so nothing reaches a
        // half-destroyed object through the list.
        std::unique_ptr<TPnCustomObject> gone = std::move(*it);
        // Erases a slot the move has already emptied. The object itself is freed when `gone` goes
        // out of scope at the return, after which the caller's pointer is dangling.
        list.erase(it);
        return true;
    }
    // Goes through the virtual RemoveObject, not straight to the child's list, so that a container
    // can react; the grid realigns its cells there.
    for (auto &child : list)
        if (TPnObjectHolder *holder = holderOf(*child); holder && holder->RemoveObject(object))
            return true;
    return false;
}

bool moveInObjectTree(TPnObjectList &list, TPnCustomObject *object, int how)
{
    if (moveObjectInList(list, object, how))
        return true;
    // As with removal, a nested container does the move itself; the walk stops at the first one
    // that reports the object found.
    for (auto &child : list)
        if (TPnObjectHolder *holder = holderOf(*child); holder && holder->MoveObject(object, how))
            return true;
    return false;
}

void drawObjectList(QPainter &canvas, TPnObjectList &list, bool designFrame, const QString &message)
{
    for (auto &child : list) {
        // Skips everything nested in a hidden object as well, since only its own Draw would reach
        // that.
        if (!child->Visible)
            continue;
        // Each child starts from the same painter state, whatever the one before it set. The
        // restore stands after the catch, so it also runs when Draw throws.
        canvas.save();
        try {
            child->Draw(canvas, designFrame);
            // Reached only when Draw returns normally; a throw goes to ChildPaintFailed instead.
            TPnProjectContainer::ChildPainted(child.get());
        } catch (const std::exception &) {
            TPnProjectContainer::ChildPaintFailed(child.get(), message);
        }
        canvas.restore();
    }
}

void moveObjectList(TPnObjectList &list, std::int64_t dx, std::int64_t dy)
{
    // Adds in 64 bits and clamps afterwards: 2147483000 moved by 1000 stops at 2147483647, where
    // an int sum would overflow.
    auto moved = [](int v, std::int64_t d) { return saturateInt(std::int64_t(v) + d); };
    for (auto &child : list) {
        try {
            // The size is passed on unchanged. A nested container's SetBounds moves its own
            // children in turn, so this loop handles one level only.
            child->SetBounds(moved(child->Left, dx), moved(child->Top, dy), child->Width, child->Height);
        } catch (const std::exception &) {
            PnShowMessage(QStringLiteral("Error updating ogbject position."));
        }
    }
}

int countObjectTree(const TPnCustomObject &object)
{
    // Starts at 1 for the object itself: a grid with three childless objects gives 4.
    int n = 1;
    for (const auto &child : object.Children)
        n += countObjectTree(*child);
    return n;
}

} // namespace pn

#pragma once
// Pieces every panel kind shares: number conversions that never overflow,
// the rounded box painted behind the content, picture stretching, the
// run-time FILL and STROKE words and word values, and the walks that reach
// objects nested in containers.
#include "designer/model/PnCustomObject.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <optional>

namespace pn {

// Truncates toward zero. Out-of-range results saturate at the int limits and
// NaN counts as 0, so a degenerate size or a zero divisor can never become
// an undefined conversion.
int truncToInt(double value);
// Nearest integer, halves away from zero; saturating like truncToInt.
int roundToInt(double value);
// A 64-bit intermediate narrowed to int, saturating.
int saturateInt(std::int64_t value);

// The rectangle from (left, top) to (right, bottom); the edges may come from
// sums that would overflow int, so they are taken as 64-bit values.
QRectF edgeRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// The part of the canvas's device that shows, in the painter's current
// coordinates; unbounded when the painter has no device.
QRectF paintedArea(const QPainter &canvas);

// Fills the rectangle with `fill` and outlines it with `stroke`, both with
// `radius` on all four corners; a radius of 0 or less draws square corners.
void drawBox(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int radius);

// Draws `picture` stretched over `rect`, smoothly scaled, every time.
void drawStretched(QPainter &canvas, const QRectF &rect, const PnPicture &picture);

// A picture stretched to one size, kept between paints so a repaint at the
// same size draws the scaled copy instead of rescaling. A new picture or a
// new size rescales once.
class PnStretchedPicture {
public:
    // Draws the whole picture stretched into `target`, smooth, fully opaque.
    // The target may lie anywhere, even where int coordinates would
    // overflow; then only the part on the canvas is drawn.
    void draw(QPainter &canvas, const QRectF &target, const QImage &picture);
    void clear() { m_scaled = QImage(); }
    // Number of rescales so far.
    int rescaleCount() const { return m_rescales; }

private:
    QImage m_scaled;
    qint64 m_sourceKey = 0;
    int m_rescales = 0;
};

// The message of a run-time word whose value does not convert.
extern const QString kPropertyValueError;

// Run-time word values. Each returns false, after showing
// kPropertyValueError, when the text does not convert; the field then keeps
// its value.
bool wordToInt(const QString &value, int &field);
bool wordToColor(const QString &value, Argb &field);
// A whole number kept in a float field (stroke thickness, font size).
bool wordToWholeFloat(const QString &value, float &field);
bool wordToBool(const QString &value, bool &field);

// The truth value of a run-time word: "true" or "false" in any case, else
// any integer ($/0x hex too) or decimal number, true when not zero.
std::optional<bool> boolFromWord(const QString &text);

enum class LookWord { NotMatched, Applied, Failed };

// The sub-words of a fill (COLOR, KIND) and of a stroke (COLOR, KIND,
// THICKNESS); `sub` is already upper case. Failed: the value did not
// convert and nothing changed; nothing is shown.
LookWord applyFillWord(const QString &sub, const QString &value, PnFill &fill);
LookWord applyStrokeWord(const QString &sub, const QString &value, PnStroke &stroke);
// The run-time words FILL.* and STROKE.* as above; `property` is already
// upper case. A null fill or stroke leaves its words unmatched.
LookWord applyLookWord(const QString &property, const QString &sub, const QString &value, PnFill *fill,
                       PnStroke *stroke);

// ---- containers (layout, page control, grid) ----

// Passes the design mode to every object of a list.
void setDesignModeOfList(TPnObjectList &list, bool on);
// Draws the container frame: the rounded fill and outline, then the dashed
// design frame when asked. The painter's state is kept; a failure shows
// `message` (each container has its own) and the caller goes on.
void drawContainerBox(QPainter &canvas, const TPnCustomObject &object, const PnFill &fill, const PnStroke &stroke,
                      int radius, bool designFrame, float frameThickness, const QString &message);
// Scales every child, then the container itself.
void scaleContainer(TPnCustomObject &container, float vertical, float horizontal);
// A container's SetBounds: refused when the parent does not hold the new
// rectangle; otherwise moves the children by the offset while the old
// rectangle still holds (a child that would leave it stays), takes the
// rectangle and realigns.
bool setContainerBounds(TPnCustomObject &container, int left, int top, int width, int height);
// A container's SetBoundsRect: the base's, then a realignment.
bool setContainerBoundsRect(TPnCustomObject &container, int left, int top, int right, int bottom);
// The "objects" array of a list.
Json objectListJson(TPnObjectList &list);
// A container's background key: the picture, or nothing when it is empty.
void backgroundToJson(Json &body, const char *key, const PnPicture &picture);
// Reads a background; an empty text leaves the picture as it is, a text
// that is not a picture throws std::runtime_error(error).
void backgroundFromJson(const Json &value, PnPicture &picture, const char *error);

// Removes and frees the object when it is in `list` or held deeper by any
// container in it; true when found.
bool removeFromObjectTree(TPnObjectList &list, TPnCustomObject *object);
// Changes the drawing order of the object among its siblings, in `list` or
// deeper; true when found.
bool moveInObjectTree(TPnObjectList &list, TPnCustomObject *object, int how);
// Draws the visible objects of a list in order; an object whose drawing
// fails shows `message` and the next one is drawn.
void drawObjectList(QPainter &canvas, TPnObjectList &list, bool designFrame, const QString &message);
// Moves every object by (dx, dy) through its own SetBounds; a failure shows
// "Error updating ogbject position." and the next is moved.
void moveObjectList(TPnObjectList &list, std::int64_t dx, std::int64_t dy);
// Number of objects in the subtree, the object included.
int countObjectTree(const TPnCustomObject &object);

} // namespace pn

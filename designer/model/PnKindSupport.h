#pragma once
// Pieces the static and container kinds share: the rounded box they paint
// behind their content, the stretched-picture cache, the run-time FILL and
// STROKE words, and the walks that reach objects nested in containers.
#include "designer/model/PnCustomObject.h"

#include <QImage>
#include <QPainter>
#include <QRect>

namespace pn {

// Fills the rectangle with `fill` and outlines it with `stroke`, both with
// `radius` on all four corners.
void drawBox(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int radius);

// A picture stretched to one size, kept between paints so a repaint at the
// same size draws the scaled copy instead of rescaling. A new picture or a
// new size rescales once.
class PnStretchedPicture {
public:
    // Draws the whole picture stretched into `target`, smooth, fully opaque.
    void draw(QPainter &canvas, const QRect &target, const QImage &picture);
    void clear() { m_scaled = QImage(); }
    // Number of rescales so far.
    int rescaleCount() const { return m_rescales; }

private:
    QImage m_scaled;
    qint64 m_sourceKey = 0;
    int m_rescales = 0;
};

enum class LookWord { NotMatched, Applied, Failed };

// The run-time words FILL.COLOR, FILL.KIND, STROKE.COLOR, STROKE.KIND and
// STROKE.THICKNESS; `property` and `sub` are already upper case. A null fill
// or stroke leaves its words unmatched. Failed: the value did not convert
// and nothing changed.
LookWord applyLookWord(const QString &property, const QString &sub, const QString &value, PnFill *fill,
                       PnStroke *stroke);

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
void moveObjectList(TPnObjectList &list, int dx, int dy);
// Number of objects in the subtree, the object included.
int countObjectTree(const TPnCustomObject &object);

} // namespace pn

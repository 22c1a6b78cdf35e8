/*
 * Draws the designer's icons with QPainter instead of loading picture files. Each picture is a
 * small painting function that works in fixed pixel coordinates; drawn() gives it a transparent
 * pixmap and wraps the result as an icon. The public functions pick the painting function by kind
 * code or button name, and nothing is cached, so a call paints afresh. Painter state carries over
 * between steps: helpers leave their own pen and brush set, so code that goes on drawing after one
 * must set its own. Later shapes cover earlier ones, which makes the order of the calls part of
 * the picture.
 */
#include "designer/workbench/PnIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace {

const QColor kInk(0xEC, 0xEC, 0xEC);     // outlines, like the captions
const QColor kAccent(0x26, 0xBA, 0xF4);  // the part that makes the kind
const QColor kFaint(0x5A, 0x66, 0x6E);   // tracks, backgrounds
const QColor kWarm(0xF4, 0xB4, 0x26);

// Round caps reach half the pen width past both end points, so a line of width 2 is 2 pixels
// longer than its coordinates say. The arcs of the circle and VU meter icons build flat-capped
// pens of their own, because their ends have to stop exactly at an angle.
QPen ink(qreal width = 2.0, const QColor &colour = kInk)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The painting functions use absolute coordinates inside the 42-pixel square and nothing here
// scales them. Another kPaletteIconSize would therefore crop the drawings or leave a margin until
// their numbers are changed as well.
QIcon drawn(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(kPaletteIconSize, kPaletteIconSize);
    // A new pixmap has undefined contents; without the fill, leftover pixels would show around the
    // drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    return QIcon(pixmap);
}

// Places each point as a fraction of r, so that the same landscape fits frames of different sizes.
// In the 24 by 18 frame at (9, 12) the first peak lies at (17.4, 18.3). It ends with no pen and a
// warm brush set, so callers choose a new pen before they draw on.
void mountain(QPainter &p, const QRectF &r)
{
    QPainterPath hills;
    hills.moveTo(r.left(), r.bottom());
    hills.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.35);
    hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    hills.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.5);
    hills.lineTo(r.right(), r.bottom());
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(hills);
    p.setBrush(kWarm);
    // The sun's radius is 16% of the width and its centre lies 1.3 radii in from the right and
    // top, which leaves a gap of 0.3 radius. At a width of 24 the radius is 3.84 and the centre
    // 4.99 pixels in.
    const qreal sun = r.width() * 0.16;
    p.drawEllipse(QPointF(r.right() - sun * 1.3, r.top() + sun * 1.3), sun, sun);
}

// Walks ten points around the centre, alternating between the outer radius and 45% of it, which
// gives five tips. The pen is left switched off afterwards.
void star(QPainter &p, QPointF c, qreal outer)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? outer * 0.45 : outer;
        // Starts at -90 degrees, which is straight up because y grows downwards, and goes on in
        // steps of 36 degrees. With centre (21, 17) and outer radius 10, point 0 is the tip (21,
        // 7) and point 5 the notch (21, 21.5).
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        // The first point has to open the outline with moveTo; a lineTo there would draw from the
        // path's origin at (0, 0).
        i ? path.lineTo(point) : path.moveTo(point);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kWarm);
    p.drawPath(path);
}

// One seven-segment digit 8 in a box; segments stop short of each other.
void ledDigit(QPainter &p, const QRectF &r)
{
    const qreal mid = r.top() + r.height() / 2;
    const QPointF a(r.left(), r.top()), b(r.right(), r.top()), c(r.left(), mid), d(r.right(), mid),
        e(r.left(), r.bottom()), f(r.right(), r.bottom());
    p.setPen(ink(3, QColor(0xFF, 0x45, 0x45)));
    // Three horizontal segments, then four vertical ones. Only the first pair spells out its type;
    // the braces after it take theirs from that one.
    for (auto [from, to] : {std::pair{a, b}, {c, d}, {e, f}, {a, c}, {b, d}, {c, e}, {d, f}}) {
        // A vector 2.5 pixels long in the direction of the segment, used to shorten both ends. In
        // a box 12 wide the top bar from x = 6 to 18 becomes 8.5 to 15.5. The box needs a width
        // and a height, since a segment of length zero would divide by zero.
        const QPointF step = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y()) * 2.5;
        p.drawLine(from + step, to - step);
    }
}

// The three blocks fill the square from 9 to 33 inside the frame with gaps of 3 pixels: the top
// one ends at y = 16 and the lower two start at 19, split between x = 17 and 20.
void layoutIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 5, 32, 32), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(9, 9, 24, 7));   // aligned Top
    p.setBrush(kFaint);
    p.drawRect(QRectF(9, 19, 8, 14));  // aligned Left
    p.setBrush(kAccent.darker(130));
    p.drawRect(QRectF(20, 19, 13, 14)); // the rest
}

void labelIcon(QPainter &p)
{
    QFont f(QStringLiteral("Roboto"));
    // Sized in pixels, not points, so the letters keep their proportion to the fixed 42-pixel
    // picture whatever the screen's resolution.
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(2, 2, 38, 30), Qt::AlignCenter, QStringLiteral("Aa"));
    p.setPen(ink(2, kAccent));
    p.drawLine(QPointF(7, 36), QPointF(35, 36));
}

void buttonIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(QColor(0x3C, 0x5D, 0x77));
    p.drawRoundedRect(QRectF(3, 11, 36, 20), 8, 8);
    QFont f(QStringLiteral("Roboto"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    // Text is drawn in the pen's colour; the brush that filled the plate plays no part in it.
    p.setPen(kInk);
    p.drawText(QRectF(3, 11, 36, 20), Qt::AlignCenter, QStringLiteral("OK"));
}

void imageButtonIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(QColor(0x2A, 0x3A, 0x47));
    p.drawRoundedRect(QRectF(3, 7, 36, 28), 8, 8);
    // The landscape frame, 9 to 33 by 12 to 30, lies inside the plate, so the plate's outline
    // stays visible all round. It has to come after the plate, whose fill would cover it.
    mountain(p, QRectF(9, 12, 24, 18));
}

void iconButtonIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(QColor(0x2A, 0x3A, 0x47));
    p.drawRoundedRect(QRectF(5, 3, 32, 36), 8, 8);
    star(p, QPointF(21, 17), 10);
    // star() has switched the pen off, so without a new one the line below it would not appear.
    p.setPen(ink(2));
    p.drawLine(QPointF(13, 32), QPointF(29, 32));
}

void circleIcon(QPainter &p)
{
    const QRectF ring(6, 6, 30, 30);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kFaint, 5, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    p.setPen(QPen(kAccent, 5, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree, from three o'clock and anticlockwise. This
    // starts at twelve o'clock and runs 270 degrees clockwise to nine o'clock, so the faint ring
    // beneath shows only in the upper left quarter.
    p.drawArc(ring, 90 * 16, -270 * 16);
    QFont f(QStringLiteral("Roboto"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(ring, Qt::AlignCenter, QStringLiteral("%"));
}

void shapeIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(kAccent);
    p.drawRect(QRectF(5, 15, 18, 18));
    p.setBrush(QColor(0xE0, 0x4F, 0x4F));
    // Drawn after the square so that it covers the square's upper right corner and the two read as
    // overlapping shapes.
    p.drawEllipse(QRectF(17, 6, 20, 20));
    p.setPen(ink(2.5));
    p.drawLine(QPointF(6, 38), QPointF(36, 33));
}

void gridIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // A chequerboard: tiles whose row and column add up to an even number take the accent
            // colour, five of the nine. Tiles are 9 wide at a pitch of 11, so 2 pixels stay free
            // between them.
            p.setBrush((row + col) % 2 ? kFaint : kAccent);
            p.drawRoundedRect(QRectF(5 + col * 11, 5 + row * 11, 9, 9), 1.5, 1.5);
        }
}

void imageIcon(QPainter &p)
{
    p.setPen(ink());
    p.setBrush(QColor(0x16, 0x19, 0x1B));
    p.drawRect(QRectF(4, 7, 34, 28));
    mountain(p, QRectF(7, 11, 28, 22));
}

void pageControlIcon(QPainter &p)
{
    p.setPen(ink(1.5));
    p.setBrush(kFaint);
    p.drawRect(QRectF(19, 6, 12, 8));
    p.setBrush(kAccent);
    p.drawRect(QRectF(5, 5, 13, 9));
    p.setBrush(Qt::NoBrush);
    p.setPen(ink());
    // Both tabs end at y = 14, where this frame begins, so its top line closes them off. The
    // accent tab starts one pixel higher than the faint one and looks like the tab in front.
    p.drawRect(QRectF(5, 14, 32, 23));
    p.setPen(ink(1.5, kFaint.lighter(150)));
    for (int y : {21, 26, 31})
        p.drawLine(QPointF(10, y), QPointF(31, y));
}

void progressIcon(QPainter &p)
{
    p.setPen(ink(1.5));
    p.setBrush(kFaint);
    p.drawRoundedRect(QRectF(3, 15, 36, 12), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0xB8, 0x5C));
    // The bar starts 2 pixels inside the track and ends at x = 27 of a possible 37, which shows
    // about 69% done.
    p.drawRoundedRect(QRectF(5, 17, 22, 8), 2, 2);
}

void sliderIcon(QPainter &p)
{
    p.setPen(QPen(kFaint.lighter(140), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 21), QPointF(37, 21));
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 21), QPointF(24, 21));
    p.setPen(ink());
    p.setBrush(QColor(0x16, 0x19, 0x1B));
    // The handle spans x = 20 to 29 and hides the rounded end of the accent line at 24, so it must
    // be drawn last.
    p.drawRoundedRect(QRectF(20, 11, 9, 20), 2, 2);
}

void canvasIcon(QPainter &p)
{
    // A picture frame fed by a plug: the plug-in draws into it.
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 4, 26, 22));
    p.setPen(ink(2, kAccent));
    p.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(13, 13), QPointF(18, 18), QPointF(25, 9)}));
    p.setPen(ink(2, kWarm));
    p.drawLine(QPointF(30, 15), QPointF(34, 15));
    p.drawLine(QPointF(34, 15), QPointF(34, 30));
    p.setBrush(kWarm);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(28, 30, 12, 8), 2, 2);
    // The pen was off for the plug's body and is needed again for its two pins. They end at y = 41
    // and the round cap adds one more pixel, which uses up the picture's full height.
    p.setPen(ink(2, kWarm));
    p.drawLine(QPointF(31, 38), QPointF(31, 41));
    p.drawLine(QPointF(37, 38), QPointF(37, 41));
}

void ledIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x10, 0x10));
    p.drawRoundedRect(QRectF(2, 6, 38, 30), 3, 3);
    // Both digits are 12 by 22 pixels inside the dark panel, at x = 6 to 18 and 24 to 36.
    ledDigit(p, QRectF(6, 10, 12, 22));
    ledDigit(p, QRectF(24, 10, 12, 22));
}

void vuMeterIcon(QPainter &p)
{
    const QRectF dial(4, 8, 34, 34);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2E, 0xB8, 0x5C), 4, Qt::SolidLine, Qt::FlatCap));
    // The three arcs join end to end: green from 150 to 80 degrees, yellow from 80 to 50, red from
    // 50 to 25. Negative spans run clockwise, and flat caps keep one colour from running into the
    // next.
    p.drawArc(dial, 150 * 16, -70 * 16);
    p.setPen(QPen(kWarm, 4, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(dial, 80 * 16, -30 * 16);
    p.setPen(QPen(QColor(0xE0, 0x4F, 0x4F), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(dial, 50 * 16, -25 * 16);
    p.setPen(ink(2));
    // The needle turns about (21, 33), 8 pixels below the dial's own centre at (21, 25). Its tip
    // stays just inside the yellow arc without touching it.
    p.drawLine(QPointF(21, 33), QPointF(29, 14));
    p.setBrush(kInk);
    p.drawEllipse(QPointF(21, 33), 2.5, 2.5);
}

void graphIcon(QPainter &p)
{
    p.setPen(ink(1.5));
    p.drawLine(QPointF(5, 4), QPointF(5, 37));
    p.drawLine(QPointF(5, 37), QPointF(38, 37));
    p.setPen(ink(2, kAccent));
    // A polyline is not filled, so the curves need no brush reset.
    p.drawPolyline(QPolygonF({QPointF(7, 30), QPointF(14, 22), QPointF(20, 26), QPointF(27, 12), QPointF(36, 16)}));
    p.setPen(ink(2, QColor(0xE0, 0x4F, 0x4F)));
    p.drawPolyline(QPolygonF({QPointF(7, 34), QPointF(15, 31), QPointF(23, 32), QPointF(36, 25)}));
}

} // namespace

// The codes have to match the rows of the object kind table; each of its sixteen kinds has a case
// here. The numbers 108 and 112 belong to no kind and get the plain tile.
QIcon PnKindIcon(int kindCode)
{
    switch (kindCode) {
    case 101: return drawn(labelIcon);
    case 102: return drawn(imageIcon);
    case 103: return drawn(imageButtonIcon);
    case 104: return drawn(buttonIcon);
    case 105: return drawn(sliderIcon);
    case 106: return drawn(shapeIcon);
    case 107: return drawn(layoutIcon);
    case 109: return drawn(circleIcon);
    case 110: return drawn(pageControlIcon);
    case 111: return drawn(gridIcon);
    case 113: return drawn(progressIcon);
    case 114: return drawn(iconButtonIcon);
    case 115: return drawn(canvasIcon);
    case 116: return drawn(ledIcon);
    case 117: return drawn(vuMeterIcon);
    case 118: return drawn(graphIcon);
    // Reached for any code without a case; PnToolbarIcon passes 0 to get this tile on purpose.
    default:
        return drawn([](QPainter &p) {
            p.setPen(ink());
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(5, 5, 32, 32), 6, 6);
        });
    }
}

QIcon PnObjectsIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(ink(1.5));
        p.setBrush(kAccent);
        p.drawRect(QRectF(4, 4, 15, 15));
        p.setBrush(QColor(0xE0, 0x4F, 0x4F));
        p.drawEllipse(QRectF(23, 4, 15, 15));
        p.setBrush(kWarm);
        // The tip at x = 11.5 is the middle of the square above it, which keeps the two columns in
        // line.
        p.drawPolygon(QPolygonF({QPointF(11.5, 23), QPointF(19, 38), QPointF(4, 38)}));
        p.setBrush(QColor(0x2E, 0xB8, 0x5C));
        p.drawRoundedRect(QRectF(23, 23, 15, 15), 4, 4);
    });
}

namespace {

// A sheet of paper with a folded corner.
void page(QPainter &p, const QRectF &r)
{
    // The corner is cut by the same amount across and down, 30% of the width: 7.2 pixels on a
    // sheet 24 wide.
    const qreal fold = r.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(ink());
    p.setBrush(QColor(0x2A, 0x2F, 0x31));
    p.drawPath(sheet);
    // The crease runs down and then right from the cut's two ends; together with the slanted edge
    // of the outline it forms the folded flap.
    p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                              QPointF(r.right(), r.top() + fold)}));
}

// Only heights scale with r. The corner cut and the side margins are fixed in pixels, so r must be
// wider than 16, or the upper label would have no width. At 30 pixels that label is 14 wide and
// the lower one 20.
void floppy(QPainter &p, const QRectF &r)
{
    p.setPen(ink());
    p.setBrush(QColor(0x2A, 0x3A, 0x47));
    QPainterPath body;
    body.moveTo(r.topLeft());
    body.lineTo(r.right() - 6, r.top());
    body.lineTo(r.right(), r.top() + 6);
    body.lineTo(r.bottomRight());
    body.lineTo(r.bottomLeft());
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.left() + 6, r.top() + 2, r.width() - 16, r.height() * 0.3));
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left() + 5, r.center().y() + 3, r.width() - 10, r.height() * 0.35));
}

void folder(QPainter &p, bool open)
{
    p.setPen(ink());
    p.setBrush(kWarm.darker(140));
    QPainterPath back;
    back.moveTo(4, 10);
    back.lineTo(15, 10);
    back.lineTo(18, 14);
    back.lineTo(36, 14);
    back.lineTo(36, 35);
    back.lineTo(4, 35);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kWarm);
    // The open front is a slanted sheet of constant width, 9 to 40 at the top and 4 to 35 at the
    // bottom; the closed one is an upright rectangle. Either covers the lower part of the back, so
    // the tab stays in view.
    if (open)
        p.drawPolygon(QPolygonF({QPointF(9, 20), QPointF(40, 20), QPointF(35, 35), QPointF(4, 35)}));
    else
        p.drawRect(QRectF(4, 18, 32, 17));
}

void gear(QPainter &p, QPointF c, qreal outer)
{
    QPainterPath teeth;
    for (int i = 0; i < 16; ++i) {
        // Points go in pairs: 0 and 1 lie on the outer radius, 2 and 3 on 78% of it, 4 and 5
        // outside again. Sixteen points thus give four flat teeth with four gaps.
        const qreal radius = (i / 2) % 2 ? outer * 0.78 : outer;
        const qreal angle = i * M_PI / 8 + M_PI / 16;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i ? teeth.lineTo(point) : teeth.moveTo(point);
    }
    teeth.closeSubpath();
    // The circle goes into the same path because a path's default odd-even fill leaves a shape
    // inside another one empty, which makes it the hole. For an outer radius of 17 it measures
    // 5.44.
    teeth.addEllipse(c, outer * 0.32, outer * 0.32);
    p.setPen(ink(1.5));
    p.setBrush(QColor(0x5A, 0x66, 0x6E));
    p.drawPath(teeth);
}

} // namespace

// Names are compared exactly, case included, so a renamed button silently falls through to the
// plain tile at the end. Each match paints a new icon.
QIcon PnToolbarIcon(const QString &buttonName)
{
    const QString n = buttonName;
    if (n == QLatin1String("btn_New"))
        return drawn([](QPainter &p) {
            page(p, QRectF(8, 4, 24, 32));
            p.setPen(ink(3, kAccent));
            p.drawLine(QPointF(30, 28), QPointF(30, 40));
            p.drawLine(QPointF(24, 34), QPointF(36, 34));
        });
    if (n == QLatin1String("btn_brows_library"))
        return drawn([](QPainter &p) {
            // Panels on a shelf.
            p.setPen(ink(1.5));
            p.setBrush(kAccent);
            p.drawRect(QRectF(5, 8, 8, 26));
            p.setBrush(kWarm);
            p.drawRect(QRectF(15, 12, 8, 22));
            p.setBrush(QColor(0x2E, 0xB8, 0x5C));
            // The tilt is kept between save and restore; otherwise the shelf line drawn afterwards
            // would be shifted and turned too. The panel turns about its own upper left corner,
            // since translate moved the origin there.
            p.save();
            p.translate(28, 13);
            p.rotate(15);
            p.drawRect(QRectF(0, 0, 8, 21));
            p.restore();
            p.setPen(ink(2.5));
            p.drawLine(QPointF(3, 36), QPointF(39, 36));
        });
    if (n == QLatin1String("btn_open"))
        return drawn([](QPainter &p) { folder(p, true); });
    if (n == QLatin1String("btn_save"))
        return drawn([](QPainter &p) { floppy(p, QRectF(6, 6, 30, 30)); });
    if (n == QLatin1String("btn_save_as"))
        return drawn([](QPainter &p) {
            floppy(p, QRectF(3, 3, 28, 28));
            // A pencil: save under a new name.
            p.save();
            // The pencil is described upright around the origin with its tip at (0, 19). The turn
            // of 45 degrees swings the tip to the lower left, to about (19.6, 37.4), over the
            // disk's lower edge.
            p.translate(33, 24);
            p.rotate(45);
            p.setPen(ink(1.5));
            p.setBrush(kWarm);
            p.drawRect(QRectF(-3, -2, 6, 16));
            p.setBrush(kInk);
            p.drawPolygon(QPolygonF({QPointF(-3, 14), QPointF(3, 14), QPointF(0, 19)}));
            p.restore();
        });
    if (n == QLatin1String("btn_export"))
        return drawn([](QPainter &p) {
            p.setPen(ink());
            p.setBrush(QColor(0x16, 0x19, 0x1B));
            p.drawRect(QRectF(4, 12, 26, 24));
            mountain(p, QRectF(7, 17, 20, 16));
            // mountain() leaves no pen set, so the arrow needs its own before it is drawn across
            // the picture's frame.
            p.setPen(ink(3, QColor(0x2E, 0xB8, 0x5C)));
            p.drawLine(QPointF(22, 20), QPointF(37, 5));
            p.drawPolyline(QPolygonF({QPointF(27, 5), QPointF(37, 5), QPointF(37, 15)}));
        });
    if (n == QLatin1String("btn_test_run"))
        return drawn([](QPainter &p) {
            p.setPen(ink(2));
            p.setBrush(QColor(0x2E, 0xB8, 0x5C));
            p.drawPolygon(QPolygonF({QPointF(11, 6), QPointF(35, 21), QPointF(11, 36)}));
        });
    if (n == QLatin1String("btn_project"))
        return drawn([](QPainter &p) {
            // A panel's window with its size marks.
            p.setPen(ink());
            p.setBrush(QColor(0x16, 0x19, 0x1B));
            p.drawRect(QRectF(4, 6, 34, 28));
            p.setBrush(kAccent);
            p.drawRect(QRectF(4, 6, 34, 6));
            p.setPen(ink(2, kWarm));
            p.drawLine(QPointF(10, 18), QPointF(32, 18));
            p.drawLine(QPointF(10, 24), QPointF(26, 24));
            p.drawLine(QPointF(10, 30), QPointF(20, 30));
        });
    if (n == QLatin1String("btn_select"))
        return drawn([](QPainter &p) {
            p.setPen(ink(2));
            p.setBrush(QColor(0x16, 0x19, 0x1B));
            p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(12, 34), QPointF(19, 27), QPointF(24, 38),
                                     QPointF(29, 36), QPointF(24, 25), QPointF(33, 25)}));
        });
    if (n == QLatin1String("btn_Objects"))
        return PnObjectsIcon();
    if (n == QLatin1String("bnt_actions"))
        return drawn([](QPainter &p) {
            // Script lines and the spark they fire.
            p.setPen(ink(2));
            for (int y : {10, 18, 26, 34})
                p.drawLine(QPointF(4, y), QPointF(y == 34 ? 14 : 20, y));
            p.setPen(ink(1.5));
            p.setBrush(kWarm);
            p.drawPolygon(QPolygonF({QPointF(31, 3), QPointF(22, 22), QPointF(29, 22), QPointF(25, 39),
                                     QPointF(38, 17), QPointF(31, 17), QPointF(36, 3)}));
        });
    if (n == QLatin1String("btn_settings"))
        return drawn([](QPainter &p) { gear(p, QPointF(21, 21), 17); });
    if (n == QLatin1String("btn_close"))
        return drawn([](QPainter &p) {
            // A door and the way out.
            p.setPen(ink());
            p.setBrush(QColor(0x2A, 0x3A, 0x47));
            p.drawRect(QRectF(5, 4, 20, 34));
            p.setBrush(kInk);
            p.drawEllipse(QPointF(20, 22), 1.8, 1.8);
            p.setPen(ink(3, QColor(0xE0, 0x4F, 0x4F)));
            p.drawLine(QPointF(22, 21), QPointF(38, 21));
            p.drawPolyline(QPolygonF({QPointF(32, 15), QPointF(38, 21), QPointF(32, 27)}));
        });
    return PnKindIcon(0);
}

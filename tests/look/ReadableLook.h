#pragma once
// Checks a window as a reader sees it: a picture of the window is taken
// and every visible text in it (labels, buttons, check boxes, edits, combo
// boxes, list, tree and table items, headers, tabs, menu items) is
// measured on the pixels, against what is behind it.
//
// Measuring one text: in the box where the text is drawn, the most common
// colour is the background and the pixel that stands out most from it is
// the text's own colour (antialiasing only lightens edges, so the strongest
// pixel is the glyph's core). A text that draws nothing gives 1:1.
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace pntest::look {

inline constexpr double kMinimumContrast = 4.5;
inline const QSize kLaptopScreen(1366, 768);

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b);
// The contrast of the text in one area of a picture (window coordinates).
double measuredContrast(const QImage &picture, const QRect &area);

struct MeasuredText {
    QString where; // class and object name of the widget, the item's row
    QString text;
    double contrast = 0;
    QRect box; // where it was measured, in window coordinates
};

// The most common colour of an area: what its texts stand on.
QColor backgroundOf(const QImage &picture, const QRect &area);

// What is drawn in an area, apart from its background, in patches: pixels
// unlike the background, joined into words (gaps of up to 3 pixels across,
// 1 down). Each patch's contrast is that of its strongest pixel.
struct InkPatch {
    QRect box; // picture coordinates
    double contrast = 1.0;
};
QList<InkPatch> inkPatches(const QImage &picture, const QRect &area);
// The rows of an area that hold ink, joined into bands: its lines of text,
// top to bottom.
QList<QRect> inkLines(const QImage &picture, const QRect &area);
// Whether the ink of an area (one line of text) ends at its right in three
// dots side by side on one baseline, as a text cut with "…" does.
bool endsInEllipsis(const QImage &picture, const QRect &area);
// How a box stands out from what surrounds it: its outermost ring of pixels
// (a frame, or its fill) against the pixels 2 to 3 outside it, each taken
// at its most common colour.
double edgeContrast(const QImage &picture, const QRect &box);

// The texts a view draws itself (owner-drawn rows), found as ink patches
// on each visible row and measured against that row's background. Lines
// (patches at most 2 pixels high) are left out; text is the row's text.
QList<MeasuredText> measureDrawnRows(QWidget *window, const QAbstractItemView *view);

// Every visible, enabled text of the window, measured on a fresh grab.
// Disabled controls are left out, as readability rules exempt them.
QList<MeasuredText> measureTexts(QWidget *window);

// Adds a test failure for each text under 4.5:1, for a window larger than
// 1366 x 768 and for a window without any text; name says which window.
// Returns how many texts were measured.
int expectReadable(QWidget *window, const QString &name);

// Saves the window's picture as <dir>/<name>.png when PN_LOOK_SHOTS names
// a folder (scripts/screenshot-*.sh set it).
void saveShot(QWidget *window, const QString &name);

} // namespace pntest::look

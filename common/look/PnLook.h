#pragma once
// One look per program, set once on the application at start: a style and
// a palette that every window, dialog, message box, file dialog, menu and
// list inherits, wherever it is opened from. Areas that a form colours
// itself get a palette of their own, never a style sheet that would leak
// into the dialogs they own.
#include <QColor>
#include <QPalette>
#include <QSize>

class QWidget;

namespace pn::look {

// The colours a palette is made from. Disabled text is derived.
struct Scheme {
    QColor window;     // dialog and window backgrounds
    QColor windowText; // labels, check box and radio captions
    QColor base;       // edits, lists, trees, menus
    QColor text;       // text on base
    QColor button;
    QColor buttonText;
    QColor highlight;  // selected rows, hovered menu items
    QColor highlightedText;
    QColor disabledText;
    // Outline of edit fields, framed lists and drop-downs, for a dark scheme
    // where the style's own outline (a shade of the window) can't be seen.
    // Unset: the style's own.
    QColor fieldFrame = QColor();
};

QPalette makePalette(const Scheme &scheme);

// The Fusion style and the palette for the whole application. Message
// boxes, file dialogs and menus take them from here.
void applyApplicationLook(const Scheme &scheme);

// Gives one area of a form its own background and text colour. Child
// widgets inherit it; child windows (dialogs the area opens) do not.
void paintArea(QWidget *area, const QColor &background, const QColor &text);

// Gives a widget (and its children) a whole scheme: a light dialog inside a
// dark program.
void applyScheme(QWidget *widget, const Scheme &scheme);

// The size a window may take on its screen: the available area less room
// for the window manager's frame.
QSize usableScreenSize(const QWidget *window);

// Sizes a window to its designed size, no larger than its screen allows;
// its layout scrolls or shrinks what does not fit.
void resizeToFit(QWidget *window, QSize designed);

} // namespace pn::look

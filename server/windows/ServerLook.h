#pragma once
// PnServer's look: set on the application when the tray window is made at
// start, so every window, dialog, message box, file dialog and menu the
// tray window leads to shares it. Forms colour their bars and areas with
// palettes (pn::look::paintArea); style sheets only where a control needs
// a shape a palette can't give.
#include "common/look/PnLook.h"

#include <QFont>

namespace pn::serverlook {

// Colours the Parts name for the server's windows.
inline const QColor kBar(0x15, 0x1B, 0x20);      // button bars (colour 2104085)
inline const QColor kArea(0x1F, 0x28, 0x30);     // lists and input areas (3155999)
inline const QColor kDialog(0x29, 0x29, 0x29);   // Listeners Manager, UI Manager
inline const QColor kLine(0x51, 0x68, 0x7D);     // separator lines
inline const QColor kText(0xFF, 0xFF, 0xFF);

// Owner-drawn list rows. A selected row is light, so it stands out from the
// dark list, and its texts turn dark; the state colours keep their meaning
// on both, each readable at 4.5:1 or more.
inline const QColor kSelectedRow(0xCF, 0xDD, 0xEA);
inline const QColor kSelectedText(0x10, 0x17, 0x1D);
inline const QColor kGood(0x00, 0xFF, 0x40);         // on kArea
inline const QColor kBad(0xFF, 0x6B, 0x6B);          // on kArea
inline const QColor kSelectedGood(0x00, 0x66, 0x1C); // on kSelectedRow
inline const QColor kSelectedBad(0xB0, 0x00, 0x00);  // on kSelectedRow
// Outline of edit fields, lists and drop-downs: an empty field must show
// where it is on a dark form.
inline const QColor kFieldFrame(0x8A, 0x9B, 0xA8);

const pn::look::Scheme &scheme();
// Fusion and the scheme for the whole application; once is enough, later
// calls change nothing.
void applyServerLook();

QFont arialPixels(int pixels, bool bold = false);

} // namespace pn::serverlook

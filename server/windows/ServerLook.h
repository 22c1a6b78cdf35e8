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

const pn::look::Scheme &scheme();
// Fusion and the scheme for the whole application; once is enough, later
// calls change nothing.
void applyServerLook();

QFont arialPixels(int pixels, bool bold = false);

} // namespace pn::serverlook

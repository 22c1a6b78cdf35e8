#pragma once
// The designer's look. Made once at start-up, before the main window: it
// gives the whole application its style and dark palette, so every dialog,
// message box, file dialog and menu is readable wherever it is opened from.
// The forms colour their own areas with palettes (pn::look::paintArea);
// StyleBookPn only shapes the toolbar and palette buttons.
#include "common/look/PnLook.h"

#include <QString>

class TDataModuleStyle {
public:
    TDataModuleStyle();
    // Style sheet of the toolbar and the object palette: flat tiles whose
    // fill shows under the pointer. Set on those two areas only.
    QString StyleBookPn;
};

namespace pn::designerlook {

// Colours the Parts give the main window's areas.
inline const QColor kWindowBack(0x5A, 0x66, 0x6E);   // main form, blue strip
inline const QColor kBarBack(0x1F, 0x23, 0x25);      // toolbar, palette, right column
inline const QColor kCenterBack(0x52, 0x52, 0x52);   // around the canvas
inline const QColor kSectionBack(0x19, 0x19, 0x19);  // property panel headings
inline const QColor kHover(0x3C, 0x5D, 0x77);
inline const QColor kLightText(0xEC, 0xEC, 0xEC);
inline const QColor kLightDialogBack(0xDB, 0xDB, 0xD6); // project and editor settings

// The program's palette: dark, light text.
const pn::look::Scheme &darkScheme();
// For the dialogs the Parts give a light grey background: dark text.
const pn::look::Scheme &lightScheme();

} // namespace pn::designerlook

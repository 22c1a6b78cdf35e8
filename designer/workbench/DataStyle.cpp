/*
 * Supplies the designer's dark and light colour schemes and applies the dark one to the whole
 * application. Constructing the style object does that at once, so the application object must
 * exist by then; the button style sheet is only stored for others to set.
 */
#include "designer/workbench/DataStyle.h"

namespace pn::designerlook {

const pn::look::Scheme &darkScheme()
{
    // Built on the first call and then shared, so the returned reference stays valid while the
    // program runs. The light scheme works the same way.
    static const pn::look::Scheme scheme{
        .window = QColor(0x2A, 0x2F, 0x31),
        .windowText = kLightText,
        .base = QColor(0x16, 0x19, 0x1B),
        .text = kLightText,
        .button = QColor(0x3A, 0x42, 0x46),
        .buttonText = kLightText,
        .highlight = kHover,
        .highlightedText = QColor(0xFF, 0xFF, 0xFF),
        .disabledText = QColor(0x9A, 0xA0, 0xA3),
    };
    return scheme;
}

const pn::look::Scheme &lightScheme()
{
    static const pn::look::Scheme scheme{
        .window = kLightDialogBack,
        .windowText = QColor(0x1F, 0x23, 0x25),
        .base = QColor(0xFF, 0xFF, 0xFF),
        .text = QColor(0x1F, 0x23, 0x25),
        .button = QColor(0xEE, 0xEE, 0xEA),
        .buttonText = QColor(0x1F, 0x23, 0x25),
        .highlight = kHover,
        .highlightedText = QColor(0xFF, 0xFF, 0xFF),
        .disabledText = QColor(0x57, 0x5B, 0x5E),
    };
    return scheme;
}

} // namespace pn::designerlook

TDataModuleStyle::TDataModuleStyle()
{
    pn::look::applyApplicationLook(pn::designerlook::darkScheme());
    StyleBookPn = QStringLiteral(R"(
QToolButton { color: #ECECEC; font: 11px "Roboto"; border: none; background: transparent; }
QToolButton:hover { background: #3C5D77; }
QToolButton:disabled { color: #9AA0A3; }
)");
}

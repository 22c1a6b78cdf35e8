/*
 * Supplies the server's colour scheme, applies it to the application once, and builds the Arial
 * fonts its windows use.
 */
#include "server/windows/ServerLook.h"

namespace pn::serverlook {

const pn::look::Scheme &scheme()
{
    // Built at the first call and kept to the program's end, so the returned reference stays
    // valid.
    static const pn::look::Scheme s{
        .window = kArea,
        .windowText = kText,
        .base = kBar,
        .text = kText,
        .button = QColor(0x2C, 0x3A, 0x46),
        .buttonText = kText,
        .highlight = QColor(0x3C, 0x5D, 0x77),
        .highlightedText = kText,
        .disabledText = QColor(0x9A, 0xA7, 0xB0),
        .fieldFrame = kFieldFrame,
    };
    return s;
}

void applyServerLook()
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    pn::look::applyApplicationLook(scheme());
}

QFont arialPixels(int pixels, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    // Pixels rather than points, so the size doesn't follow the screen's font resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace pn::serverlook

#pragma once
// Colour text: a 32-bit ARGB value as a name from the colour table, or "#"
// and eight upper-case hex digits AARRGGBB. The one home of the table; the
// project file, the property panels, the colour dialog and the clipboard
// all go through here.
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

namespace pn {

using Argb = quint32;

struct ColorName {
    const char16_t *name;
    Argb value;
};

// "Null" followed by the 147 extended colour keywords in alphabetical order.
std::span<const ColorName> colorNameTable();

QString colorToText(Argb color);
// Accepts a table name in any case, with or without the prefix "cla",
// "#" with eight or six hex digits (six: opaque), "$"/"0x" hex, a decimal
// number, and the empty text (0). Anything else gives nullopt.
std::optional<Argb> colorFromText(QStringView text);

} // namespace pn

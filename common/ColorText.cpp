/*
 * Translates between 32-bit ARGB values and text in both directions, working from one static name
 * table. Two hash indexes over that table are built together on first use and only read
 * afterwards. Writing looks the value up and falls back to hex digits. Reading tries the empty
 * text, then a name, then "#" hex, then a number, and the first form that applies decides.
 * Whatever colorToText writes, colorFromText reads back to the same value.
 */
#include "common/ColorText.h"
#include "common/NumberText.h"

#include <QHash>

namespace pn {

// Order matters where two names share a value: the earlier one is what colorToText writes.
// 0xFF00FFFF comes out as Aqua, not Cyan, and 0xFF808080 as Gray, not Grey, though both names can
// be read. "Null" is the one entry whose alpha is zero.
static const ColorName kColorNames[] = {
    {u"Null", 0x00000000u},
    {u"Aliceblue", 0xFFF0F8FFu},
    {u"Antiquewhite", 0xFFFAEBD7u},
    {u"Aqua", 0xFF00FFFFu},
    {u"Aquamarine", 0xFF7FFFD4u},
    {u"Azure", 0xFFF0FFFFu},
    {u"Beige", 0xFFF5F5DCu},
    {u"Bisque", 0xFFFFE4C4u},
    {u"Black", 0xFF000000u},
    {u"Blanchedalmond", 0xFFFFEBCDu},
    {u"Blue", 0xFF0000FFu},
    {u"Blueviolet", 0xFF8A2BE2u},
    {u"Brown", 0xFFA52A2Au},
    {u"Burlywood", 0xFFDEB887u},
    {u"Cadetblue", 0xFF5F9EA0u},
    {u"Chartreuse", 0xFF7FFF00u},
    {u"Chocolate", 0xFFD2691Eu},
    {u"Coral", 0xFFFF7F50u},
    {u"Cornflowerblue", 0xFF6495EDu},
    {u"Cornsilk", 0xFFFFF8DCu},
    {u"Crimson", 0xFFDC143Cu},
    {u"Cyan", 0xFF00FFFFu},
    {u"Darkblue", 0xFF00008Bu},
    {u"Darkcyan", 0xFF008B8Bu},
    {u"Darkgoldenrod", 0xFFB8860Bu},
    {u"Darkgray", 0xFFA9A9A9u},
    {u"Darkgreen", 0xFF006400u},
    {u"Darkgrey", 0xFFA9A9A9u},
    {u"Darkkhaki", 0xFFBDB76Bu},
    {u"Darkmagenta", 0xFF8B008Bu},
    {u"Darkolivegreen", 0xFF556B2Fu},
    {u"Darkorange", 0xFFFF8C00u},
    {u"Darkorchid", 0xFF9932CCu},
    {u"Darkred", 0xFF8B0000u},
    {u"Darksalmon", 0xFFE9967Au},
    {u"Darkseagreen", 0xFF8FBC8Fu},
    {u"Darkslateblue", 0xFF483D8Bu},
    {u"Darkslategray", 0xFF2F4F4Fu},
    {u"Darkslategrey", 0xFF2F4F4Fu},
    {u"Darkturquoise", 0xFF00CED1u},
    {u"Darkviolet", 0xFF9400D3u},
    {u"Deeppink", 0xFFFF1493u},
    {u"Deepskyblue", 0xFF00BFFFu},
    {u"Dimgray", 0xFF696969u},
    {u"Dimgrey", 0xFF696969u},
    {u"Dodgerblue", 0xFF1E90FFu},
    {u"Firebrick", 0xFFB22222u},
    {u"Floralwhite", 0xFFFFFAF0u},
    {u"Forestgreen", 0xFF228B22u},
    {u"Fuchsia", 0xFFFF00FFu},
    {u"Gainsboro", 0xFFDCDCDCu},
    {u"Ghostwhite", 0xFFF8F8FFu},
    {u"Gold", 0xFFFFD700u},
    {u"Goldenrod", 0xFFDAA520u},
    {u"Gray", 0xFF808080u},
    {u"Green", 0xFF008000u},
    {u"Greenyellow", 0xFFADFF2Fu},
    {u"Grey", 0xFF808080u},
    {u"Honeydew", 0xFFF0FFF0u},
    {u"Hotpink", 0xFFFF69B4u},
    {u"Indianred", 0xFFCD5C5Cu},
    {u"Indigo", 0xFF4B0082u},
    {u"Ivory", 0xFFFFFFF0u},
    {u"Khaki", 0xFFF0E68Cu},
    {u"Lavender", 0xFFE6E6FAu},
    {u"Lavenderblush", 0xFFFFF0F5u},
    {u"Lawngreen", 0xFF7CFC00u},
    {u"Lemonchiffon", 0xFFFFFACDu},
    {u"Lightblue", 0xFFADD8E6u},
    {u"Lightcoral", 0xFFF08080u},
    {u"Lightcyan", 0xFFE0FFFFu},
    {u"Lightgoldenrodyellow", 0xFFFAFAD2u},
    {u"Lightgray", 0xFFD3D3D3u},
    {u"Lightgreen", 0xFF90EE90u},
    {u"Lightgrey", 0xFFD3D3D3u},
    {u"Lightpink", 0xFFFFB6C1u},
    {u"Lightsalmon", 0xFFFFA07Au},
    {u"Lightseagreen", 0xFF20B2AAu},
    {u"Lightskyblue", 0xFF87CEFAu},
    {u"Lightslategray", 0xFF778899u},
    {u"Lightslategrey", 0xFF778899u},
    {u"Lightsteelblue", 0xFFB0C4DEu},
    {u"Lightyellow", 0xFFFFFFE0u},
    {u"Lime", 0xFF00FF00u},
    {u"Limegreen", 0xFF32CD32u},
    {u"Linen", 0xFFFAF0E6u},
    {u"Magenta", 0xFFFF00FFu},
    {u"Maroon", 0xFF800000u},
    {u"Mediumaquamarine", 0xFF66CDAAu},
    {u"Mediumblue", 0xFF0000CDu},
    {u"Mediumorchid", 0xFFBA55D3u},
    {u"Mediumpurple", 0xFF9370DBu},
    {u"Mediumseagreen", 0xFF3CB371u},
    {u"Mediumslateblue", 0xFF7B68EEu},
    {u"Mediumspringgreen", 0xFF00FA9Au},
    {u"Mediumturquoise", 0xFF48D1CCu},
    {u"Mediumvioletred", 0xFFC71585u},
    {u"Midnightblue", 0xFF191970u},
    {u"Mintcream", 0xFFF5FFFAu},
    {u"Mistyrose", 0xFFFFE4E1u},
    {u"Moccasin", 0xFFFFE4B5u},
    {u"Navajowhite", 0xFFFFDEADu},
    {u"Navy", 0xFF000080u},
    {u"Oldlace", 0xFFFDF5E6u},
    {u"Olive", 0xFF808000u},
    {u"Olivedrab", 0xFF6B8E23u},
    {u"Orange", 0xFFFFA500u},
    {u"Orangered", 0xFFFF4500u},
    {u"Orchid", 0xFFDA70D6u},
    {u"Palegoldenrod", 0xFFEEE8AAu},
    {u"Palegreen", 0xFF98FB98u},
    {u"Paleturquoise", 0xFFAFEEEEu},
    {u"Palevioletred", 0xFFDB7093u},
    {u"Papayawhip", 0xFFFFEFD5u},
    {u"Peachpuff", 0xFFFFDAB9u},
    {u"Peru", 0xFFCD853Fu},
    {u"Pink", 0xFFFFC0CBu},
    {u"Plum", 0xFFDDA0DDu},
    {u"Powderblue", 0xFFB0E0E6u},
    {u"Purple", 0xFF800080u},
    {u"Red", 0xFFFF0000u},
    {u"Rosybrown", 0xFFBC8F8Fu},
    {u"Royalblue", 0xFF4169E1u},
    {u"Saddlebrown", 0xFF8B4513u},
    {u"Salmon", 0xFFFA8072u},
    {u"Sandybrown", 0xFFF4A460u},
    {u"Seagreen", 0xFF2E8B57u},
    {u"Seashell", 0xFFFFF5EEu},
    {u"Sienna", 0xFFA0522Du},
    {u"Silver", 0xFFC0C0C0u},
    {u"Skyblue", 0xFF87CEEBu},
    {u"Slateblue", 0xFF6A5ACDu},
    {u"Slategray", 0xFF708090u},
    {u"Slategrey", 0xFF708090u},
    {u"Snow", 0xFFFFFAFAu},
    {u"Springgreen", 0xFF00FF7Fu},
    {u"Steelblue", 0xFF4682B4u},
    {u"Tan", 0xFFD2B48Cu},
    {u"Teal", 0xFF008080u},
    {u"Thistle", 0xFFD8BFD8u},
    {u"Tomato", 0xFFFF6347u},
    {u"Turquoise", 0xFF40E0D0u},
    {u"Violet", 0xFFEE82EEu},
    {u"Wheat", 0xFFF5DEB3u},
    {u"White", 0xFFFFFFFFu},
    {u"Whitesmoke", 0xFFF5F5F5u},
    {u"Yellow", 0xFFFFFF00u},
    {u"Yellowgreen", 0xFF9ACD32u},
};

// The span points at static storage, so it stays valid for the whole run; names that share a value
// each appear.
std::span<const ColorName> colorNameTable()
{
    return kColorNames;
}

namespace {
struct Lookup {
    QHash<Argb, QString> byValue;
    // Keys are lower case, so the text to find must be lowered first.
    QHash<QString, Argb> byLowerName;
    Lookup()
    {
        for (const ColorName &c : kColorNames) {
            const QString name = QString::fromUtf16(c.name);
            // insert overwrites, which would leave the last of two names for a value; this check
            // keeps the first.
            if (!byValue.contains(c.value))
                byValue.insert(c.value, name);
            byLowerName.insert(name.toLower(), c.value);
        }
    }
};
const Lookup &lookup()
{
    // Built on the first call. The language runs this initialiser once even when threads arrive
    // together, and the const table needs no lock after that.
    static const Lookup table;
    return table;
}
} // namespace

QString colorToText(Argb color)
{
    const auto &t = lookup();
    auto it = t.byValue.constFind(color);
    if (it != t.byValue.constEnd())
        return *it;
    // Padded to eight digits so that the alpha survives: 0x00000001 becomes "#00000001". Six
    // digits would be read back as opaque.
    return QStringLiteral("#") + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> colorFromText(QStringView text)
{
    // Not an error: the result equals the value of "Null".
    if (text.isEmpty())
        return Argb(0);
    // The prefix is cut from a copy, so the "#" and number branches below still see the text as
    // given. No table name starts with "cla", so the cut can't spoil one; "claRed" is looked up as
    // "red".
    QString lower = text.toString().toLower();
    if (lower.startsWith(QLatin1String("cla")))
        lower.remove(0, 3);
    const auto &t = lookup();
    auto it = t.byLowerName.constFind(lower);
    if (it != t.byLowerName.constEnd())
        return *it;
    // A text with "#" stands or falls as hex: a malformed one gives nullopt and is not tried as a
    // number.
    if (text.startsWith(u'#')) {
        const QStringView hex = text.mid(1);
        if (hex.size() != 8 && hex.size() != 6)
            return std::nullopt;
        // toUInt skips surrounding spaces, so "#  FF00" would pass the length check and still
        // parse; hence the test of each character first.
        for (QChar c : hex) {
            const char16_t u = c.unicode();
            if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
                return std::nullopt;
        }
        bool ok = false;
        const Argb v = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // "#00FF00" becomes 0xFF00FF00, while eight digits keep their own alpha: "#0000FF00" stays
        // 0x0000FF00, fully transparent.
        return hex.size() == 6 ? (v | 0xFF000000u) : v;
    }
    auto n = parseInteger(text, HexPrefix::Accepted);
    // Takes the signed and the unsigned range of 32 bits together, -2147483648 to 4294967295.
    // Beyond it the cast below would silently drop high bits.
    if (!n || *n < INT32_MIN || *n > qint64(UINT32_MAX))
        return std::nullopt;
    // The cast wraps modulo 2^32, so -1 becomes 0xFFFFFFFF. No alpha is added here: 255 gives
    // 0x000000FF.
    return Argb(quint32(*n));
}

} // namespace pn

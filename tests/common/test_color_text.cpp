/*
 * Checks the conversion between 32-bit ARGB values and their text. The name table is checked for
 * size and order, then writing, which prefers a name and falls back to eight hex digits, then
 * reading, which also takes a cla prefix, other letter case and decimal numbers. The last test
 * joins both directions.
 */
#include "common/ColorText.h"

#include <gtest/gtest.h>

using namespace pn;

TEST(ColorText, TableShape)
{
    const auto table = colorNameTable();
    ASSERT_EQ(table.size(), 148u);
    EXPECT_EQ(QString::fromUtf16(table[0].name), QStringLiteral("Null"));
    EXPECT_EQ(table[0].value, 0u);
    // Starts at 2 because Null stands first, outside the alphabetical order; the strict comparison
    // also rules out duplicate names.
    for (size_t i = 2; i < table.size(); ++i)
        EXPECT_LT(QString::fromUtf16(table[i - 1].name), QString::fromUtf16(table[i].name));
}

TEST(ColorText, ToText)
{
    struct Case { Argb value; const char *text; };
    const Case cases[] = {
        {0xFF000000, "Black"},
        {0xFFFFFFFF, "White"},
        {0x00000000, "Null"},
        {0xFF00FFFF, "Aqua"},        // not Cyan
        {0xFF808080, "Gray"},        // not Grey
        {0xFFFF00FF, "Fuchsia"},     // not Magenta
        {0xFF9ACD32, "Yellowgreen"},
        {0xFFF0F8FF, "Aliceblue"},
        {0x80FF0000, "#80FF0000"},
        {0xFF123456, "#FF123456"},
        {0x0000000A, "#0000000A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorToText(c.value), QLatin1String(c.text));
}

TEST(ColorText, FromText)
{
    struct Case { const char16_t *text; std::optional<Argb> value; };
    // Six hex digits get alpha FF, so #ff0000 reads as 0xFFFF0000. A negative decimal wraps to 32
    // bits: 2^32 - 16777216 = 4278190080 = 0xFF000000. Empty text gives 0, but a bare cla is
    // refused.
    const Case cases[] = {
        {u"Black", 0xFF000000},
        {u"black", 0xFF000000},
        {u"claBlack", 0xFF000000},
        {u"CLAWHITE", 0xFFFFFFFF},
        {u"Cyan", 0xFF00FFFF},
        {u"grey", 0xFF808080},
        {u"Null", 0u},
        {u"", 0u},
        {u"#80FF0000", 0x80FF0000},
        {u"#ff0000", 0xFFFF0000},
        {u"$FF00FF00", 0xFF00FF00},
        {u"-16777216", 0xFF000000},
        {u"4278190080", 0xFF000000},
        {u"#12345", std::nullopt},
        {u"#GG000000", std::nullopt},
        {u"Blackish", std::nullopt},
        {u"cla", std::nullopt},
        {u" Black", std::nullopt},
        {u"99999999999", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorFromText(c.text), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(ColorText, RoundTripsEveryValueForm)
{
    for (Argb v : {0xFF000000u, 0x12345678u, 0xFFFFFFFEu, 0u, 0xFF00FFFFu})
        EXPECT_EQ(colorFromText(colorToText(v)), v);
}

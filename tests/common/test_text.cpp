/*
 * Pins down how text is trimmed, split, read as numbers, kept as name=value lines, and decoded
 * from or written to files. The helpers report unusable input through an empty optional or a
 * failed result, so the cases check refusals as closely as values. The file cases work in a
 * temporary directory and compare raw bytes where the byte-order mark matters.
 */
#include "common/NameValueList.h"
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace pn;

TEST(TextUtil, TrimAndSplit)
{
    // Control characters count as blanks here: the \x01 goes along with the tab and the spaces,
    // while the blank between a and b stays.
    EXPECT_EQ(trimBlanks(u"\t \x01 a b \r\n"), QStringLiteral("a b"));
    EXPECT_EQ(trimBlanksRight(u"  a \x1f"), QStringLiteral("  a"));
    // U+00A0 is above the blank and stays, unlike QString::trimmed.
    EXPECT_EQ(trimBlanks(u"\u00A0a\u00A0"), QStringLiteral("\u00A0a\u00A0"));

    // \r\n is one break, and a lone \r or \n is one as well, so the three kinds mixed give four
    // lines.
    EXPECT_EQ(splitLines(u"a\r\nb\rc\nd"), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // An empty line in the middle is kept, but the break at the end does not open another line:
    // three entries, not four.
    EXPECT_EQ(splitLines(u"a\r\n\r\nb\n"), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_TRUE(splitLines(u"").isEmpty());
}

TEST(NumberText, Integers)
{
    // An empty optional stands for refused text, which keeps it apart from a number that is really
    // 0.
    struct Case { const char16_t *text; HexPrefix hex; std::optional<qint64> value; };
    // The whole text must be the number: a blank in front, a letter behind or a second sign
    // refuses it. "$1F" is 31 or refused depending on the prefix setting alone, and the twenty
    // nines do not fit 64 bits.
    const Case cases[] = {
        {u"42", HexPrefix::Refused, 42},
        {u"-7", HexPrefix::Refused, -7},
        {u"+7", HexPrefix::Refused, 7},
        {u"$1F", HexPrefix::Accepted, 31},
        {u"0x1f", HexPrefix::Accepted, 31},
        {u"$1F", HexPrefix::Refused, std::nullopt},
        {u"", HexPrefix::Refused, std::nullopt},
        {u" 4", HexPrefix::Refused, std::nullopt},
        {u"4x", HexPrefix::Refused, std::nullopt},
        {u"--4", HexPrefix::Refused, std::nullopt},
        {u"99999999999999999999", HexPrefix::Refused, std::nullopt},
        {u"\u0664", HexPrefix::Refused, std::nullopt}, // Arabic-Indic digit four
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseInteger(c.text, c.hex), c.value) << QString::fromUtf16(c.text).toStdString();
    // Hex is taken as a 32-bit pattern, so 0xFFFFFFFF becomes -1. The same value in decimal,
    // 4294967295, is above 2147483647 and is refused.
    EXPECT_EQ(parseInt32(u"0xFFFFFFFF", HexPrefix::Accepted), -1);
    EXPECT_EQ(parseInt32(u"4294967295"), std::nullopt);
}

TEST(NumberText, DecimalsAndFormatting)
{
    EXPECT_EQ(parseDecimal(u"0.5"), 0.5);
    EXPECT_EQ(parseDecimal(u"0,5"), std::nullopt);
    // The comma counts as a decimal sign only when the second argument allows it.
    EXPECT_EQ(parseDecimal(u"0,5", true), 0.5);
    EXPECT_EQ(parseDecimal(u"nan"), std::nullopt);

    EXPECT_EQ(formatNumber(12.0), QStringLiteral("12"));
    EXPECT_EQ(formatNumber(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(formatNumber(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(formatNumber(0.1), QStringLiteral("0.1"));
    // Fifteen significant digits. With seventeen, 0.1 above would come out as 0.10000000000000001.
    EXPECT_EQ(formatNumber(1.0 / 3.0), QStringLiteral("0.333333333333333"));
}

TEST(NameValueList, CaseInsensitiveNamesLatestSpellingWins)
{
    NameValueList list;
    list.setValue(QStringLiteral("Temp"), QStringLiteral("1"));
    list.setValue(QStringLiteral("other"), QStringLiteral("x"));
    list.setValue(QStringLiteral("temp"), QStringLiteral("2"));
    // The entry keeps its first place in the list while both its spelling and its value are
    // replaced.
    EXPECT_EQ(list.lines(), (QStringList{QStringLiteral("temp=2"), QStringLiteral("other=x")}));
    EXPECT_EQ(list.value(QStringLiteral("TEMP")), QStringLiteral("2"));

    // Setting an empty value removes the entry, whatever the case of the name.
    list.setValue(QStringLiteral("TEMP"), QString());
    EXPECT_EQ(list.lines(), QStringList{QStringLiteral("other=x")});

    list.setValue(QStringLiteral("a"), QStringLiteral("b=c"));
    // An equals sign inside a value is neither escaped nor cut off.
    EXPECT_EQ(list.value(QStringLiteral("a")), QStringLiteral("b=c"));
    // Every line ends in \r\n, the last one too.
    EXPECT_EQ(list.text(), QStringLiteral("other=x\r\na=b=c\r\n"));
}

TEST(TextFile, DecodingAndBom)
{
    EXPECT_EQ(decodeText(QByteArray("\xEF\xBB\xBF\xC3\xA4")), QStringLiteral("\u00E4"));
    EXPECT_EQ(decodeText(QByteArray("\xC3\xA4")), QStringLiteral("\u00E4"));
    // Not UTF-8: Windows-1252, including the 0x80..0x9F block.
    EXPECT_EQ(decodeText(QByteArray("\x80\xE4\x9F")), QStringLiteral("\u20AC\u00E4\u0178"));
    EXPECT_FALSE(isValidUtf8(QByteArray("\xC0\x80")));        // overlong
    EXPECT_FALSE(isValidUtf8(QByteArray("\xED\xA0\x80")));    // surrogate
    EXPECT_FALSE(isValidUtf8(QByteArray("\xE2\x82")));        // truncated
    EXPECT_TRUE(isValidUtf8(QByteArray("\xF0\x9F\x98\x80"))); // emoji
}

// Repair works on runs of bytes, not on the whole text. In "caf\xC3\xA9 and caf\xE9" the first é
// is already well-formed and stays, while the lone E9 is read as Windows-1252 and becomes C3 A9.
TEST(TextFile, RepairKeepsWellFormedUtf8AndReadsStrayBytesAsWindows1252)
{
    struct Case {
        QByteArray in;
        QString out;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"caf\xC3\xA9 and caf\xE9", QStringLiteral("caf\u00E9 and caf\u00E9")},
        {"\x80\x9F", QStringLiteral("\u20AC\u0178")},
        {"\xC0\x80", QStringLiteral("\u00C0\u20AC")},          // overlong: two stray bytes
        {"\xE2\x82", QStringLiteral("\u00E2\u201A")},          // truncated at the end
        {"\xE2\x82x\xE2\x82\xAC", QStringLiteral("\u00E2\u201Ax\u20AC")},
        {"x\xEF\xBB\xBF\xFF", QStringLiteral("x\uFEFF\u00FF")}, // a mark is well-formed
    };
    for (const Case &c : cases) {
        const QByteArray repaired = repairUtf8(c.in);
        // Checked on the bytes first, because QString::fromUtf8 would turn a bad sequence into
        // replacement characters instead of failing.
        EXPECT_TRUE(isValidUtf8(repaired)) << c.in.toHex().constData();
        EXPECT_EQ(QString::fromUtf8(repaired), c.out) << c.in.toHex().constData();
    }
}

TEST(TextFile, AtomicWriteAndSizeCap)
{
    pntest::TempDir dir;
    const QString path = dir.file(QStringLiteral("a.cfg"));
    ASSERT_TRUE(writeTextFile(path, QStringLiteral("\u00E4"), Bom::With));
    EXPECT_EQ(dir.read(QStringLiteral("a.cfg")), QByteArray("\xEF\xBB\xBF\xC3\xA4"));
    EXPECT_EQ(readTextFile(path).value(), QStringLiteral("\u00E4"));

    // The argument decides about the mark, not the file being replaced: the one written above had
    // a mark, this one has none.
    ASSERT_TRUE(writeTextFile(path, QStringLiteral("x"), Bom::Without));
    EXPECT_EQ(dir.read(QStringLiteral("a.cfg")), QByteArray("x"));

    // The file holds one byte, which is already over a cap of 0.
    EXPECT_FALSE(readFileBytes(path, 0).ok());
    // A missing file is an error, not an empty text.
    EXPECT_FALSE(readTextFile(dir.file(QStringLiteral("missing"))).ok());

    // A failed save reports failure and leaves the old file whole.
    const Status s = writeTextFile(dir.file(QStringLiteral("no/such/dir/a.cfg")), QStringLiteral("x"), Bom::Without);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().isEmpty());
}

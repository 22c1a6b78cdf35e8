/*
 * Turns text into numbers and back with the charconv functions, which ignore the locale. The
 * parsers first reduce the text to ASCII and then demand that all of it is consumed, so a stray
 * character gives nullopt instead of a partial number. parseInt32 narrows what parseInteger
 * returns.
 */
#include "common/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace pn {

static std::optional<std::string> asciiOnly(QStringView text)
{
    std::string s;
    s.reserve(size_t(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        s.push_back(char(c.unicode()));
    }
    return s;
}

std::optional<qint64> parseInteger(QStringView text, HexPrefix hex)
{
    auto s = asciiOnly(text);
    if (!s || s->empty())
        return std::nullopt;
    const char *p = s->data();
    const char *end = p + s->size();
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (hex == HexPrefix::Accepted) {
        if (p < end && *p == '$') { base = 16; ++p; }
        else if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) { base = 16; p += 2; }
    }
    // Refuses a second sign, as in "+-5" or "$-1", and a text that ends after its sign or prefix.
    if (p == end || *p == '-' || *p == '+')
        return std::nullopt;
    quint64 magnitude = 0;
    auto [ptr, ec] = std::from_chars(p, end, magnitude, base);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    // The magnitude is read unsigned so that the lowest value fits: 2^63 passes, and 0 - magnitude
    // wraps to -2^63 without signed overflow.
    if (negative) {
        if (magnitude > quint64(1) << 63)
            return std::nullopt;
        return qint64(0 - magnitude);
    }
    if (magnitude > quint64(INT64_MAX)) {
        // Hexadecimal texts of the full 64-bit range wrap, as colour and
        // key codes written that way expect.
        if (base != 16)
            return std::nullopt;
        return qint64(magnitude);
    }
    return qint64(magnitude);
}

std::optional<int> parseInt32(QStringView text, HexPrefix hex)
{
    auto v = parseInteger(text, hex);
    if (!v)
        return std::nullopt;
    if (*v >= INT32_MIN && *v <= INT32_MAX)
        return int(*v);
    // "$FFFFFFFF" arrives as 4294967295 and wraps to -1.
    if (hex == HexPrefix::Accepted && *v > 0 && *v <= qint64(UINT32_MAX))
        return int(quint32(*v));
    return std::nullopt;
}

std::optional<double> parseDecimal(QStringView text, bool acceptComma)
{
    auto s = asciiOnly(text);
    if (!s || s->empty())
        return std::nullopt;
    if (acceptComma)
        for (char &c : *s)
            if (c == ',')
                c = '.';
    const char *p = s->data();
    const char *end = p + s->size();
    // from_chars reads a leading minus but no plus.
    if (*p == '+')
        ++p;
    double v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; isfinite turns them away.
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString formatNumber(double value)
{
    // Below 1e15 a whole double converts to qint64 exactly, so 3.0 gives "3"; 1e15 itself takes
    // the other path and gives "1e+15".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buf, end - buf);
}

} // namespace pn

/*
 * Trims and splits by moving indexes over a view and copies text only for the results, so the
 * caller's text is left alone.
 */
#include "common/TextUtil.h"

namespace pn {

// Control characters such as tab and NUL count as blank, but a no-break space (U+00A0) does not.
static bool isBlank(QChar c) { return c.unicode() <= 0x20; }

QString trimBlanks(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return text.mid(b, e - b).toString();
}

QString trimBlanksRight(QStringView text)
{
    qsizetype e = text.size();
    while (e > 0 && isBlank(text[e - 1])) --e;
    return text.left(e).toString();
}

QString trimBlanksLeft(QStringView text)
{
    qsizetype b = 0;
    while (b < text.size() && isBlank(text[b])) ++b;
    return text.mid(b).toString();
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // For "a\r\n\nb" this adds "a", then an empty line; the tail "b" is added after the
            // loop.
            lines.append(text.mid(start, i - start).toString());
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

QString joinCrlf(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace pn

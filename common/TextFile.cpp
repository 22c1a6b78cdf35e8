/*
 * Moves whole files between disk and memory and settles which encoding their bytes are in. Reading
 * goes from a size-capped byte read to decodeText(), which trusts a byte-order mark first, then
 * strict UTF-8 validity, and falls back to Windows-1252, where every byte has a meaning.
 * Validation and repair share one sequence scanner, so they agree on what counts as well formed.
 * Writing encodes to UTF-8 and replaces the file through QSaveFile.
 */
#include "common/TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace pn {

bool hasUtf8Bom(const QByteArray &bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF;
}

namespace {

// Length of the well-formed UTF-8 sequence at p[i], or 0 when the bytes
// there are none (overlong forms, surrogates and values past U+10FFFF count
// as ill-formed).
int utf8SequenceLength(const unsigned char *p, qsizetype i, qsizetype n)
{
    const unsigned char c = p[i];
    if (c < 0x80)
        return 1;
    int len;
    char32_t cp;
    // The lead byte gives the length and the top bits of the code point. A stray continuation byte
    // (0x80 to 0xBF) matches no case and is refused.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    // This must come before the loop, which reads up to p[i + len - 1].
    if (i + len > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends
        // as 0x20AC, the euro sign.
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The shape alone is not enough: C0 80 has the form of a two-byte sequence but yields 0, which
    // belongs in one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)
        || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

// Empty input counts as valid.
bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int len = utf8SequenceLength(p, i, n);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// Copies well-formed stretches in one go and converts the bytes between them singly. For 61 E9 62,
// the bad byte at index 1 first flushes 61, then adds C3 A9; the final append brings 62.
QByteArray repairUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QByteArray out;
    out.reserve(n + n / 8);
    qsizetype run = 0; // start of the well-formed bytes not yet copied
    for (qsizetype i = 0; i < n;) {
        const int len = utf8SequenceLength(p, i, n);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(bytes.constData() + run, i - run);
        out.append(decodeWindows1252(bytes.mid(i, 1)).toUtf8());
        // Scanning resumes at the very next byte, so a broken sequence can't swallow a good
        // character that follows its lead byte.
        run = ++i;
    }
    out.append(bytes.constData() + run, n - run);
    return out;
}

QString decodeWindows1252(const QByteArray &bytes)
{
    // 0x80..0x9F differ from Latin-1; the five unassigned slots map to
    // the C1 control of the same value, as Windows itself does.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        // One byte becomes exactly one QChar, which is why the result can be sized up front. 0x80
        // takes high[0], the euro sign; 0xE9 stays U+00E9.
        d[i] = (c >= 0x80 && c < 0xA0) ? QChar(high[c - 0x80]) : QChar(char16_t(c));
    }
    return out;
}

QString decodeText(const QByteArray &bytes)
{
    if (hasUtf8Bom(bytes))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    // The UTF-16 marks have to be tested before the fallback, since FF FE would also decode as two
    // Windows-1252 characters.
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(bytes.mid(2));
    }
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec(bytes.mid(2));
    }
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return decodeWindows1252(bytes);
}

Result<QByteArray> readFileBytes(const QString &path, qint64 maxBytes)
{
    QFile f(path);
    if (!f.exists())
        return Result<QByteArray>::failure(QStringLiteral("file not found: ") + path);
    if (!f.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(QStringLiteral("can't open ") + path + QStringLiteral(": ") + f.errorString());
    // An early refusal that saves reading; the loop enforces the cap again for files whose size is
    // not told or grows meanwhile.
    if (f.size() > maxBytes)
        return Result<QByteArray>::failure(QStringLiteral("file too large: ") + path);
    // Files of /proc and sysfs tell no size, so read in pieces up to the cap.
    QByteArray bytes;
    bytes.reserve(qsizetype(qMin(f.size(), maxBytes)));
    char chunk[65536];
    for (;;) {
        const qint64 n = f.read(chunk, sizeof chunk);
        // Both the end of the file (0) and a failure (-1) leave the loop; f.error() below tells
        // them apart.
        if (n <= 0)
            break;
        // Checked before the append, so the buffer never passes the cap. A file of exactly
        // maxBytes is accepted.
        if (bytes.size() + n > maxBytes)
            return Result<QByteArray>::failure(QStringLiteral("file too large: ") + path);
        bytes.append(chunk, qsizetype(n));
    }
    if (f.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(QStringLiteral("can't read ") + path + QStringLiteral(": ") + f.errorString());
    return bytes;
}

Result<QString> readTextFile(const QString &path, qint64 maxBytes)
{
    auto bytes = readFileBytes(path, maxBytes);
    if (!bytes)
        return Result<QString>::failure(bytes.error());
    return decodeText(bytes.value());
}

Status writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("can't write ") + path + QStringLiteral(": ") + f.errorString());
    if (f.write(bytes) != bytes.size()) {
        // The reason is fetched before cancelWriting(), which may change the device's error state.
        const QString why = f.errorString();
        f.cancelWriting();
        return Status::failure(QStringLiteral("can't write ") + path + QStringLiteral(": ") + why);
    }
    // The old file stays in place until this succeeds, so a full disk or failed rename does not
    // cost its contents.
    if (!f.commit())
        return Status::failure(QStringLiteral("can't write ") + path + QStringLiteral(": ") + f.errorString());
    return {};
}

Status writeTextFile(const QString &path, const QString &text, Bom bom)
{
    QByteArray bytes;
    if (bom == Bom::With)
        bytes.append("\xEF\xBB\xBF", 3);
    bytes.append(text.toUtf8());
    return writeFileBytes(path, bytes);
}

} // namespace pn

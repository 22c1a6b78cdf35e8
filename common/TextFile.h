#pragma once
// Reading and writing of the text files in the data folder.
//
// Readers skip a UTF-8 byte-order mark and decode the rest as UTF-8; bytes
// that are not valid UTF-8 are taken as Windows-1252 so that files made on
// a Windows PC still load. Writers never truncate the old file first: the
// text goes to a temporary file in the same folder that is renamed over it.
#include "common/Result.h"
#include <QByteArray>
#include <QString>

namespace pn {

inline constexpr qint64 kDefaultMaxTextFileBytes = 64 * 1024 * 1024;

bool hasUtf8Bom(const QByteArray &bytes);
bool isValidUtf8(const QByteArray &bytes);
QString decodeWindows1252(const QByteArray &bytes);
// The bytes as valid UTF-8: well-formed sequences are kept, and every other
// byte is taken as a Windows-1252 character.
QByteArray repairUtf8(const QByteArray &bytes);
// UTF-8 BOM skipped; UTF-16 BOMs honoured; otherwise UTF-8, or
// Windows-1252 when the bytes are not valid UTF-8.
QString decodeText(const QByteArray &bytes);

Result<QByteArray> readFileBytes(const QString &path, qint64 maxBytes = kDefaultMaxTextFileBytes);
Result<QString> readTextFile(const QString &path, qint64 maxBytes = kDefaultMaxTextFileBytes);

enum class Bom { Without, With };

// Atomic replace of the whole file. Creates the file when missing.
Status writeFileBytes(const QString &path, const QByteArray &bytes);
Status writeTextFile(const QString &path, const QString &text, Bom bom);

} // namespace pn

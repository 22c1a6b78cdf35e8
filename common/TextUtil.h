#pragma once
// Small text helpers shared by both programs: trimming in the sense the
// file formats use (every character up to U+0020 counts as blank), line
// splitting that accepts CRLF, CR and LF, and UTF-8 conversions for the
// JSON layer.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <string>

namespace pn {

// Removes every character at or below U+0020 from both ends.
QString trimBlanks(QStringView text);
// Removes every character at or below U+0020 from the end only.
QString trimBlanksRight(QStringView text);
// Removes every character at or below U+0020 from the start only.
QString trimBlanksLeft(QStringView text);

// Splits at CRLF, CR or LF. A trailing line break does not add an empty line.
QStringList splitLines(QStringView text);
// Joins lines with CRLF, the line break of every multi-line text we write.
QString joinCrlf(const QStringList &lines);

inline std::string toStd(const QString &s) { return s.toUtf8().toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace pn

/*
 * Holds the file as a list of raw lines and scans them on each call, with no table of parsed
 * values beside them. Reads and writes find their line through the same two lookups, section
 * header first and then key, so both act on the same line when names repeat. The typed calls only
 * convert to and from text, and changes stay in memory until save.
 */
#include "server/core/IniFile.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QFile>

namespace pn {

namespace {

constexpr qint64 kMaxIniBytes = 1024 * 1024;

// The bracket must end the line, so "[A] ;note" is no header and does not end the section before
// it.
bool isSectionLine(const QString &trimmed)
{
    return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

QString sectionName(const QString &trimmed)
{
    return trimBlanks(QStringView(trimmed).mid(1, trimmed.size() - 2));
}

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(u';');
}

} // namespace

IniFile IniFile::parse(const QString &text)
{
    IniFile ini;
    ini.m_lines = splitLines(text);
    return ini;
}

Result<IniFile> IniFile::load(const QString &path)
{
    auto text = readTextFile(path, kMaxIniBytes);
    if (!text)
        return Result<IniFile>::failure(text.error());
    return parse(text.value());
}

Status IniFile::save(const QString &path) const
{
    Status s = writeTextFile(path, text(), Bom::Without);
    if (s)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return s;
}

QString IniFile::text() const
{
    return joinCrlf(m_lines) + QStringLiteral("\r\n");
}

int IniFile::findSection(const QString &section) const
{
    // The first header with the name wins; keys under a second section of the same name are not
    // found.
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString t = trimBlanks(m_lines[i]);
        if (isSectionLine(t) && sectionName(t).compare(trimBlanks(section), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::findKey(int header, const QString &key) const
{
    for (int i = header + 1; i < m_lines.size(); ++i) {
        const QString t = trimBlanks(m_lines[i]);
        if (isSectionLine(t))
            break;
        if (isComment(t))
            continue;
        const qsizetype eq = t.indexOf(u'=');
        // A position of 0 is refused too, so a line such as "=x" has no key and is passed over.
        if (eq > 0 && trimBlanks(QStringView(t).left(eq)).compare(trimBlanks(key), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const int header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const int line = findKey(header, key);
    if (line < 0)
        return std::nullopt;
    const QString &l = m_lines[line];
    QString v = trimBlanks(QStringView(l).mid(l.indexOf(u'=') + 1));
    // At least two characters are needed, or a lone quote would count as both ends. Blanks inside
    // the quotes survive: "' a '" without its outer pair gives " a ".
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return value(section, key).value_or(def);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    return parseInt32(*v, HexPrefix::Accepted).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    const auto n = parseInt32(*v, HexPrefix::Accepted);
    // Words are not integers, so "true" or "yes" gives def.
    return n ? *n != 0 : def;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    int header = findSection(section);
    if (header < 0) {
        // Sets the new section off with a blank line, unless the list is empty or already ends in
        // one.
        if (!m_lines.isEmpty() && !trimBlanks(m_lines.back()).isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + value);
        return;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        const QString &old = m_lines[line];
        const QString spelling = trimBlanks(QStringView(old).left(old.indexOf(u'=')));
        // The key keeps the file's spelling, not the caller's, but blanks around it and quotes
        // around the old value go: "  Port = 1" written as "PORT" with 2 becomes "Port=2".
        m_lines[line] = spelling + QLatin1Char('=') + value;
        return;
    }
    // After the section's last non-blank line, so a blank line that
    // separates it from the next section stays where it is.
    int insertAt = header + 1;
    for (int i = header + 1; i < m_lines.size(); ++i) {
        const QString t = trimBlanks(m_lines[i]);
        if (isSectionLine(t))
            break;
        // With the header at 0, "a=1" at 1, a blank at 2 and "[B]" at 3, the new key goes in at 2.
        // Comments count as content, so it lands below them.
        if (!t.isEmpty())
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, key + QLatin1Char('=') + value);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace pn

/*
 * Keeps each entry as one raw string and splits it at its first "=" whenever a name or value is
 * asked for, so a value may itself contain "=". Reading, changing and removing by name go through
 * indexOfName and so agree on which line is meant.
 */
#include "common/NameValueList.h"

namespace pn {

int NameValueList::indexOfName(const QString &name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines[i];
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" counts as all name: "abc" is found as abc and has an empty value.
        const QStringView lineName = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (lineName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Gives an empty string for a missing name as well as for a line with nothing after "="; contains
// tells the two apart.
QString NameValueList::value(const QString &name) const
{
    const int i = indexOfName(name);
    return i < 0 ? QString() : valueAt(i);
}

void NameValueList::setValue(const QString &name, const QString &value)
{
    const int i = indexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    const QString line = name + u'=' + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

void NameValueList::remove(const QString &name)
{
    const int i = indexOfName(name);
    if (i >= 0)
        m_lines.removeAt(i);
}

QString NameValueList::nameAt(int index) const
{
    if (index < 0 || index >= m_lines.size())
        return {};
    const QString &line = m_lines[index];
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString NameValueList::valueAt(int index) const
{
    if (index < 0 || index >= m_lines.size())
        return {};
    const QString &line = m_lines[index];
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString NameValueList::text() const
{
    QString out;
    for (const QString &l : m_lines) {
        out += l;
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace pn

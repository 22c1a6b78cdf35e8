#pragma once
// A list of "name=value" lines in insertion order. Names are compared
// without letter case and the first matching line wins; setting a name
// rewrites that line with the name as now spelt; an empty value deletes it.
#include <QString>
#include <QStringList>

namespace pn {

class NameValueList {
public:
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const QStringList &lines() const { return m_lines; }
    void setLines(const QStringList &lines) { m_lines = lines; }
    void clear() { m_lines.clear(); }

    // Index of the first line whose name equals name (any letter case), or -1.
    int indexOfName(const QString &name) const;
    QString value(const QString &name) const;
    bool contains(const QString &name) const { return indexOfName(name) >= 0; }
    void setValue(const QString &name, const QString &value);
    void remove(const QString &name);

    QString nameAt(int index) const;
    QString valueAt(int index) const;

    // Text of the whole list, lines joined with CRLF and a final CRLF.
    QString text() const;

private:
    QStringList m_lines;
};

} // namespace pn

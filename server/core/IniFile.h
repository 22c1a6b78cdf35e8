#pragma once
// A Windows-style INI file that keeps what it does not know. Section and key
// names match without letter case; a value is the text after the first "="
// with surrounding blanks removed and one pair of enclosing quotes dropped.
// Writing a key changes only that key's line (or adds one to its section),
// so comments, unknown keys, unknown sections and values such as
// "SERVERKEY=a,b" stay exactly as they were.
#include "common/Result.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pn {

class IniFile {
public:
    IniFile() = default;
    static IniFile parse(const QString &text);
    // The file as text; a missing or unreadable file is a failure.
    static Result<IniFile> load(const QString &path);
    // Atomic replace; the file is readable by the user alone.
    Status save(const QString &path) const;
    // Lines joined with CRLF and a final CRLF.
    QString text() const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives def.
    int readInteger(const QString &section, const QString &key, int def) const;
    // An integer, 0 false and anything else true; a non-integer gives def.
    bool readBool(const QString &section, const QString &key, bool def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

private:
    // Index of the section header line, or -1.
    int findSection(const QString &section) const;
    // Index of the key's line inside the section starting at header, or -1.
    int findKey(int header, const QString &key) const;

    QStringList m_lines;
};

} // namespace pn

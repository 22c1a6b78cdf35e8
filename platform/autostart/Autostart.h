#pragma once
// Start at login: an XDG autostart entry ("<config>/autostart/<file>.desktop")
// whose Exec line is the program's path, quoted so blanks and special
// characters in it survive.
#include "common/Result.h"

#include <QString>

namespace pn {

class TXdgAutostart {
public:
    // configHome empty: $XDG_CONFIG_HOME, or ~/.config.
    TXdgAutostart(QString entryName, QString fileName, QString configHome = {});

    QString entryPath() const;
    bool exists() const;
    // Writes the entry when there is none; an existing entry is left as it is.
    Status enable(const QString &programPath);
    // Removes the entry when there is one.
    Status disable();

    QString desktopEntry(const QString &programPath) const;
    // The Exec value for a program path without arguments.
    static QString execValue(const QString &programPath);

private:
    QString m_entryName;
    QString m_fileName;
    QString m_configHome;
};

} // namespace pn

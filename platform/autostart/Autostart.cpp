/*
 * Keeps one desktop file in the user's autostart folder, whose presence is the on/off state;
 * nothing about it is cached. The config folder is settled at construction, and entryPath()
 * derives the file from it for the test, the write and the removal alike. Enabling looks for the
 * file, creates the folder, then writes the text desktopEntry() builds around the value from
 * execValue().
 */
#include "platform/autostart/Autostart.h"

#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pn {

TXdgAutostart::TXdgAutostart(QString entryName, QString fileName, QString configHome)
    : m_entryName(std::move(entryName)), m_fileName(std::move(fileName)), m_configHome(std::move(configHome))
{
    if (m_configHome.isEmpty()) {
        m_configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative path in the variable is ignored, as it would depend on the working directory.
        // A configHome passed by the caller skips this test.
        if (m_configHome.isEmpty() || !QDir::isAbsolutePath(m_configHome))
            m_configHome = QDir::homePath() + QStringLiteral("/.config");
    }
}

QString TXdgAutostart::entryPath() const
{
    return QDir(m_configHome).filePath(QStringLiteral("autostart/") + m_fileName);
}

bool TXdgAutostart::exists() const
{
    return QFileInfo::exists(entryPath());
}

// Inside the double quotes of an Exec argument, '"', '`', '$' and '\' take
// a backslash; the desktop file's string escaping then doubles every
// backslash, and "%" is doubled so it is no field code.
QString TXdgAutostart::execValue(const QString &programPath)
{
    // The order of the two passes matters: the backslashes added here must themselves be doubled
    // below. For /a$b the first pass gives /a\$b and the second "/a\\$b"; a literal backslash ends
    // up as four.
    QString quoted;
    for (QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString out = QStringLiteral("\"");
    for (QChar c : quoted) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'%')
            out += QStringLiteral("%%");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out + u'"';
}

QString TXdgAutostart::desktopEntry(const QString &programPath) const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=")
        + m_entryName + QStringLiteral("\nExec=") + execValue(programPath) + QStringLiteral("\n");
}

Status TXdgAutostart::enable(const QString &programPath)
{
    if (exists())
        return {};
    const QString folder = QFileInfo(entryPath()).absolutePath();
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return Status::failure(QStringLiteral("can't create ") + folder);
    return writeFileBytes(entryPath(), desktopEntry(programPath).toUtf8());
}

Status TXdgAutostart::disable()
{
    // A missing entry counts as success, so repeated calls are harmless.
    if (!exists())
        return {};
    if (!QFile::remove(entryPath()))
        return Status::failure(QStringLiteral("can't remove ") + entryPath());
    return {};
}

} // namespace pn

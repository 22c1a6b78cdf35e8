/*
 * Picks the data folder, creates it when absent, and checks plain file names; ensureDataFolder
 * chains the choice and the creation and passes a failure on.
 */
#include "common/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace pn {

QString chooseDataFolder(const QString &appDir)
{
    const QString beside = QDir(appDir).filePath(QStringLiteral("Data"));
    // An empty appDir must not count: QDir would take it as the current directory.
    if (!appDir.isEmpty() && QFileInfo(beside).isDir())
        return QDir::cleanPath(beside);
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, or the folder would depend on the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Panelon"));
}

Status ensureFolder(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        return {};
    if (!QDir().mkpath(path))
        return Status::failure(QStringLiteral("can't create folder ") + path);
    // Reached only for a folder just made; one that existed keeps its rights.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {};
}

Result<QString> ensureDataFolder()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString folder = chooseDataFolder(appDir);
    if (Status s = ensureFolder(folder); !s)
        return Result<QString>::failure(s.error());
    return folder;
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'\0')
            return false;
    return true;
}

} // namespace pn

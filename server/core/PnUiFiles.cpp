/*
 * Turns a device's panel request into a path in the panel folder and reads the text found there.
 */
#include "server/core/PnUiFiles.h"

#include "common/DataFolder.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace pn {

QString panelFilePath(const QString &uiFolder, const QString &requested, const QString &defaultUi)
{
    const QString name = requested.isEmpty() ? defaultUi : requested;
    // The default name is checked too; a refused name gives an empty path, which readServedText
    // reports as a failure.
    if (!isPlainFileName(name))
        return {};
    return QDir(uiFolder).filePath(name);
}

Result<QString> readServedText(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return Result<QString>::failure(QStringLiteral("no such file: ") + path);
    return readTextFile(path);
}

} // namespace pn

#pragma once
// Fixtures beside this file, found from the source path so the tests read
// them however they are started.
#include <QDir>
#include <QFileInfo>

namespace pntest {

inline QString listenerData(const QString &name)
{
    return QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("data/") + name);
}

} // namespace pntest

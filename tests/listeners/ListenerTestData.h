#pragma once
// The listeners' fixtures beside this file; the folder comes from the build,
// so the tests find them whatever folder they are started in.
#include <QDir>

namespace pntest {

inline QString listenerData(const QString &name)
{
    return QDir(QStringLiteral(PN_LISTENER_DATA_DIR)).filePath(name);
}

} // namespace pntest

#pragma once
// The file readers are fuzzed through the path they take in the programs:
// the bytes become a file in a private folder, which the reader opens.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pnfuzz {

// A folder of this run's own, made once, removed at exit. In memory where
// there is such a place: saves sync their files, which a disk makes slow.
inline const QString &folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/pn-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/pn-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

// Writes the input as the file `name` in the folder; returns its path.
inline QString writeInput(const char *name, const uint8_t *data, size_t size)
{
    const QString path = QDir(folder()).filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

} // namespace pnfuzz

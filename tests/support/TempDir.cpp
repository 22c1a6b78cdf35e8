/*
 * Gives tests a private folder to read and write by file name; a failed setup or write throws,
 * while a failed read comes back as empty bytes.
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace pntest {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("can't create a temporary folder");
}

QString TempDir::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

QByteArray TempDir::read(const QString &name) const
{
    return readFile(file(name));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// An existing file of that name is replaced, and a short write throws like a failed open.
void TempDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("can't write test file");
}

QString dataFile(const QString &relative)
{
    return QDir(QStringLiteral(PN_TEST_DATA_DIR)).filePath(relative);
}

} // namespace pntest

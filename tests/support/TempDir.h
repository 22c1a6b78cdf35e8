#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pntest {

// A fresh folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// A file's bytes; empty when it can't be read.
QByteArray readFile(const QString &path);

// A file under tests/data.
QString dataFile(const QString &relative);

} // namespace pntest

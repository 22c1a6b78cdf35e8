/*
 * Sets up plugin folders for tests and reads back what the sample plugin and the log wrote. The
 * library paths are fixed at build time by macros, and installPlugin puts a copy of a library
 * beside its manifest. PluginTrace works through an environment variable, which the whole process
 * shares, so it has to exist before the plugin looks for the variable, and two at once would
 * disturb each other.
 */
#include "PluginTestSupport.h"

#include "common/LogFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pntest {

QString samplePluginPath()
{
    return QString::fromUtf8(PN_SAMPLE_PLUGIN);
}

QString samplePluginWithoutVersionPath()
{
    return QString::fromUtf8(PN_SAMPLE_PLUGIN_NOVERSION);
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The macro also needs the
// void return type.
void installPlugin(const QString &pluginsDir, const QString &name, const QString &library, const QByteArray &manifest)
{
    const QString folder = QDir(pluginsDir).filePath(name);
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!library.isEmpty()) {
        // QFile::copy doesn't overwrite, so installing a library twice under one name fails here.
        ASSERT_TRUE(QFile::copy(library, QDir(folder).filePath(QStringLiteral("libsample.so"))));
    }
    QFile file(QDir(folder).filePath(QStringLiteral("manifest.cfg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manifest);
}

QByteArray sampleManifest(const QString &name)
{
    // The name goes into the JSON text unescaped, so it must not hold quotes or backslashes.
    return QByteArray(R"({"Version": "2.0", "Author": "Tests", "URL": "https://example.org", )"
                      R"("Description": "Echoes commands", "Name": ")") +
           name.toUtf8() + QByteArray(R"(", "File": "libsample.so", "Iconfile": 7})");
}

PluginTrace::PluginTrace(const QString &path) : m_path(path)
{
    QFile::remove(path);
    ::setenv("PN_SAMPLE_PLUGIN_TRACE", QFile::encodeName(path).constData(), 1);
}

PluginTrace::~PluginTrace()
{
    ::unsetenv("PN_SAMPLE_PLUGIN_TRACE");
}

QStringList PluginTrace::lines() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

LogCapture::LogCapture(const QString &path) : m_path(path)
{
    PnLog().setFileName(path);
    PnLog().setDebugEnabled(true);
}

LogCapture::~LogCapture()
{
    PnLog().setFileName(QString());
}

QString LogCapture::text() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace pntest

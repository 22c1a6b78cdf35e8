#pragma once
// Shared by the plug-in host tests: the sample plug-in put into a plug-in
// folder, its call trace, and the server log read back.
#include <QString>
#include <QStringList>

namespace pntest {

// Where the sample plug-ins were built.
QString samplePluginPath();
QString samplePluginWithoutVersionPath();

// Makes pluginsDir/name holding a copy of the library as "libsample.so"
// and a manifest.cfg with that text.
void installPlugin(const QString &pluginsDir, const QString &name, const QString &library, const QByteArray &manifest);
QByteArray sampleManifest(const QString &name = QStringLiteral("Sample plug-in"));

// Points the sample's trace at a new file; the lines written since.
class PluginTrace {
public:
    explicit PluginTrace(const QString &path);
    ~PluginTrace();
    QStringList lines() const;

private:
    QString m_path;
};

// Sends the program log to a file of the test's and reads it back.
class LogCapture {
public:
    explicit LogCapture(const QString &path);
    ~LogCapture();
    QString text() const;
    bool contains(const QString &part) const { return text().contains(part); }

private:
    QString m_path;
};

} // namespace pntest

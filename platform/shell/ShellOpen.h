#pragma once
// Opening a file or a web link with the desktop's default program.
#include <QString>
#include <QStringList>

namespace pn::platform {

class ShellOpen {
public:
    virtual ~ShellOpen() = default;
    // Starts the opener without a shell, so the target can't be read as a
    // command. Returns false when the opener could not be started.
    virtual bool open(const QString &target) = 0;
};

// Runs xdg-open (or another opener program) detached.
class XdgShellOpen final : public ShellOpen {
public:
    explicit XdgShellOpen(QString program = QStringLiteral("xdg-open")) : m_program(std::move(program)) {}
    bool open(const QString &target) override;

private:
    QString m_program;
};

// Remembers what it was asked to open; for tests.
class RecordingShellOpen final : public ShellOpen {
public:
    bool open(const QString &target) override
    {
        opened.append(target);
        return true;
    }
    QStringList opened;
};

// The program-wide opener; XdgShellOpen unless replaced.
ShellOpen &shellOpen();
// Replaces the program-wide opener (not owned); null restores the default.
void setShellOpen(ShellOpen *opener);

} // namespace pn::platform

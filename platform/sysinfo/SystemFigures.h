#pragma once
// Figures of the PC read from /proc: memory in KiB and the processor's busy
// share. The root is settable so tests can point it at a fixture tree.
#include "common/Result.h"
#include <QString>

namespace pn::platform {

struct MemoryFigures {
    quint64 totalKiB = 0;
    quint64 freeKiB = 0; // memory a program can still have without swapping
};

class SystemFigures {
public:
    explicit SystemFigures(QString procRoot = QStringLiteral("/proc"));

    Result<MemoryFigures> memory() const;
    // Busy share of all processors in percent (0..100) since the previous
    // call; the first call measures since boot.
    Result<int> cpuPercent();

    // The computer's short name as old network names have it: the host
    // name up to the first dot, at most 15 characters, upper case.
    static QString computerName();

private:
    QString m_root;
    quint64 m_prevIdle = 0;
    quint64 m_prevTotal = 0;
};

} // namespace pn::platform

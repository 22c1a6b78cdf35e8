/*
 * Reads memory and processor figures from text files under a settable root, and shortens the host
 * name. The memory figures come from a single read, while the processor share is the difference
 * between two reads, so the object keeps the last counters between calls. Nothing locks those
 * counters: calls of cpuPercent on one object must not overlap.
 */
#include "platform/sysinfo/SystemFigures.h"
#include "common/TextFile.h"

#include <QStringList>
#include <unistd.h>

namespace pn::platform {

SystemFigures::SystemFigures(QString procRoot) : m_root(std::move(procRoot)) {}

static constexpr qint64 kMaxProcFileBytes = 1024 * 1024;

Result<MemoryFigures> SystemFigures::memory() const
{
    auto text = readFileBytes(m_root + QStringLiteral("/meminfo"), kMaxProcFileBytes);
    if (!text)
        return Result<MemoryFigures>::failure(text.error());
    MemoryFigures m;
    std::optional<quint64> available, free;
    for (const QByteArray &line : text.value().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const quint64 v = parts[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "MemTotal:")
            m.totalKiB = v;
        else if (parts[0] == "MemAvailable:")
            available = v;
        else if (parts[0] == "MemFree:")
            free = v;
    }
    // A missing total reads as zero and fails here; of the other two figures, one is enough.
    if (m.totalKiB == 0 || (!available && !free))
        return Result<MemoryFigures>::failure(QStringLiteral("no memory figures in ") + m_root + QStringLiteral("/meminfo"));
    m.freeKiB = available ? *available : *free;
    return m;
}

Result<int> SystemFigures::cpuPercent()
{
    auto text = readFileBytes(m_root + QStringLiteral("/stat"), kMaxProcFileBytes);
    if (!text)
        return Result<int>::failure(text.error());
    const QByteArray &bytes = text.value();
    const qsizetype end = bytes.indexOf('\n');
    const QList<QByteArray> fields = bytes.left(end < 0 ? bytes.size() : end).simplified().split(' ');
    if (fields.size() < 5 || fields[0] != "cpu")
        return Result<int>::failure(QStringLiteral("no cpu line in ") + m_root + QStringLiteral("/stat"));
    quint64 total = 0, idle = 0;
    // user nice system idle iowait irq softirq steal; guest times are
    // already part of user and nice.
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        const quint64 v = fields[i].toULongLong(&ok);
        if (!ok)
            return Result<int>::failure(QStringLiteral("bad cpu line in ") + m_root + QStringLiteral("/stat"));
        total += v;
        if (i == 4 || i == 5)
            idle += v;
    }
    // A counter lower than last time can't be subtracted unsigned, so its new value is taken as
    // the whole difference.
    const quint64 dTotal = total >= m_prevTotal ? total - m_prevTotal : total;
    const quint64 dIdle = idle >= m_prevIdle ? idle - m_prevIdle : idle;
    m_prevTotal = total;
    m_prevIdle = idle;
    if (dTotal == 0)
        return 0;
    // Total 1000 to 1200 with idle 800 to 900 gives 200 and 100, so 50 percent. An idle difference
    // above the total's counts as 0 busy.
    const quint64 busy = dTotal > dIdle ? dTotal - dIdle : 0;
    return int(busy * 100 / dTotal);
}

QString SystemFigures::computerName()
{
    // The zeroed buffer and the length one short keep the text terminated even if the name is cut.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    QString name = QString::fromLocal8Bit(buf);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // "workstation-room12.lan" becomes "WORKSTATION-ROO".
    return name.left(15).toUpper();
}

} // namespace pn::platform

/*
 * Turns the hwmon folders of sysfs into hardware items and scaled sensor values. Both hardware()
 * and sensors() take the sorted folders from chipFolders() and fetch each attribute through
 * read(), which waits with poll for the file or the wake descriptor. A file that gives no answer
 * in time is remembered in m_resting, shared by both calls, and is skipped until its rest is over.
 * That map changes without a lock, so calls on one object must not overlap.
 */
#include "platform/hwmon/HwmonSensors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pn::platform {

using Clock = std::chrono::steady_clock;

namespace {

// sysfs attribute files are a line long; anything longer is not one.
constexpr qsizetype kMaxAttributeBytes = 4096;

QString hardwareType(const QString &driver)
{
    static const QStringList cpu = {QStringLiteral("coretemp"), QStringLiteral("k10temp"), QStringLiteral("k8temp"),
                                    QStringLiteral("zenpower"), QStringLiteral("fam15h_power"),
                                    QStringLiteral("via_cputemp"), QStringLiteral("cpu_thermal")};
    if (cpu.contains(driver))
        return QStringLiteral("CPU");
    if (driver == QLatin1String("amdgpu") || driver == QLatin1String("radeon"))
        return QStringLiteral("GpuAti");
    if (driver == QLatin1String("nouveau") || driver == QLatin1String("nvidia"))
        return QStringLiteral("GpuNvidia");
    if (driver == QLatin1String("nvme") || driver == QLatin1String("drivetemp"))
        return QStringLiteral("HDD");
    if (driver == QLatin1String("jc42") || driver == QLatin1String("spd5118"))
        return QStringLiteral("RAM");
    // Chip families are matched by prefix, since the driver name carries the model: nct6775 starts
    // with nct6 and counts as SuperIO.
    for (const char *p : {"it87", "nct6", "w83", "f71"})
        if (driver.startsWith(QLatin1String(p)))
            return QStringLiteral("SuperIO");
    return QStringLiteral("Mainboard");
}

// One row per kind of channel file. The raw integer times scale is the reported value: a temp
// reading of 45500 becomes 45.5, and a pwm of 128 becomes about 50.2.
struct ChannelKind {
    const char *prefix;
    const char *suffix;
    const char *type;
    double scale;
};

constexpr ChannelKind kChannels[] = {
    {"temp", "_input", "Temperature", 1.0 / 1000},
    {"in", "_input", "Voltage", 1.0 / 1000},
    {"fan", "_input", "Fan", 1.0},
    {"power", "_input", "Power", 1.0 / 1000000},
    {"freq", "_input", "Clock", 1.0 / 1000000},
    {"pwm", "", "Control", 100.0 / 255},
};

// hwmon2 before hwmon10, temp2 before temp10.
bool naturalLess(const QString &a, const QString &b)
{
    // Splits a name into leading text, first number and rest. temp2_input and temp10_input share
    // "temp", so 2 and 10 are compared as numbers; with equal numbers the rest decides, which puts
    // in1_input before in1_label. Names with different leading text fall back to plain text order.
    static const QRegularExpression tail(QStringLiteral("^(\\D*)(\\d+)(.*)$"));
    const auto ma = tail.match(a), mb = tail.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1)) {
        const qulonglong na = ma.captured(2).toULongLong(), nb = mb.captured(2).toULongLong();
        if (na != nb)
            return na < nb;
        return ma.captured(3) < mb.captured(3);
    }
    return a < b;
}

} // namespace

// Outcome of one attribute read. Callers that only need the text use value(), which treats Failed,
// Late and Woken alike; sensors() looks at status to tell them apart.
struct HwmonSensors::Read {
    enum class Status { Ok, Failed, Late, Woken };
    Status status = Status::Failed;
    QString text;
    std::optional<QString> value() const { return status == Status::Ok ? std::optional(text) : std::nullopt; }
};

HwmonSensors::HwmonSensors(QString sysRoot, int wakeFd) : m_root(std::move(sysRoot)), m_wakeFd(wakeFd) {}

void HwmonSensors::setLimits(int readLimitMs, int restMs)
{
    // m_resting holds the time a file was given up, not the time its rest ends, so a new restMs
    // also applies to files already resting.
    m_readLimitMs = readLimitMs;
    m_restMs = restMs;
}

HwmonSensors::Read HwmonSensors::read(const QString &path)
{
    using Status = Read::Status;
    const Clock::time_point start = Clock::now();
    // A resting file is reported Late without being opened. With a rest of 10000 ms, a file given
    // up at second 5 is tried again from second 15 on; its entry is dropped then and comes back if
    // the file is late again.
    if (const auto it = m_resting.constFind(path); it != m_resting.cend()) {
        if (start < *it + std::chrono::milliseconds(m_restMs))
            return {Status::Late, {}};
        m_resting.erase(it);
    }
    // Opened without waiting too: a file that stands for a device can hold
    // up its open as much as its read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {Status::Failed, {}};
    // Counted from before the open, so time spent opening uses up the same limit.
    const Clock::time_point deadline = start + std::chrono::milliseconds(m_readLimitMs);
    QByteArray bytes;
    Read result;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The time left is clamped to 0 because poll takes a negative timeout as "wait forever".
        // Without a wake descriptor just the first entry is passed.
        const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, int(std::max<long long>(0, left)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        // Tested before the file, so a wake wins even when data is ready too. Any event counts,
        // including an error or hangup on the wake descriptor. The file isn't put to rest, as it
        // did nothing wrong.
        if (m_wakeFd >= 0 && fds[1].revents != 0) {
            result.status = Status::Woken;
            break;
        }
        if (n == 0) {
            result.status = Status::Late;
            m_resting.insert(path, Clock::now());
            break;
        }
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            break;
        if (got > 0)
            bytes.append(chunk, got);
        // An attribute is one line; a file that stands for a device may
        // give its line and no end.
        if (got == 0 || bytes.contains('\n') || bytes.size() >= kMaxAttributeBytes) {
            // Short reads can overshoot the limit, for instance 4000 bytes plus a chunk of 512,
            // hence the cut. An empty file is Ok with empty text; sensors() then fails to parse it
            // as a number, or falls back to the channel name if it is a label.
            result = {Status::Ok, QString::fromUtf8(bytes.left(kMaxAttributeBytes)).trimmed()};
            break;
        }
    }
    ::close(fd);
    return result;
}

bool HwmonSensors::available(Failure *failure) const
{
    const QString path = m_root + QStringLiteral("/class/hwmon");
    const QFileInfo info(path);
    if (info.isDir() && info.isReadable())
        return true;
    if (failure)
        *failure = {info.exists() ? EACCES : ENOENT, QStringLiteral("can't list ") + path};
    return false;
}

QStringList HwmonSensors::chipFolders() const
{
    const QDir dir(m_root + QStringLiteral("/class/hwmon"));
    QStringList chips = dir.entryList({QStringLiteral("hwmon*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as bare names, before the folder is put in front: naturalLess looks at the first
    // number, and digits in the root's path would otherwise take the place of N.
    std::sort(chips.begin(), chips.end(), naturalLess);
    for (QString &c : chips)
        c = dir.filePath(c);
    return chips;
}

QList<HardwareItem> HwmonSensors::hardware()
{
    QList<HardwareItem> items;
    for (const QString &chip : chipFolders()) {
        // A failed read gives an empty driver, which maps to Mainboard, so the list keeps one item
        // per chip folder whatever can't be read.
        const QString driver = read(chip + QStringLiteral("/name")).value().value_or(QString());
        QString name = read(chip + QStringLiteral("/device/model")).value().value_or(QString());
        if (name.isEmpty())
            name = driver;
        items.append({hardwareType(driver), name});
    }
    return items;
}

QList<SensorReading> HwmonSensors::sensors(QStringList *unreadable)
{
    // Anchored at both ends, so temp1_max or fan1_min is not taken for a channel. A bare temp1
    // does pass, but finds no row in kChannels below.
    static const QRegularExpression channelFile(QStringLiteral("^(temp|in|fan|power|freq|pwm)(\\d+)(_input)?$"));
    QList<SensorReading> readings;
    QStringList failed;
    for (const QString &chip : chipFolders()) {
        QStringList files = QDir(chip).entryList(QDir::Files | QDir::System);
        std::sort(files.begin(), files.end(), naturalLess);
        for (const QString &file : files) {
            const auto m = channelFile.match(file);
            if (!m.hasMatch())
                continue;
            const ChannelKind *kind = nullptr;
            for (const ChannelKind &k : kChannels)
                if (m.captured(1) == QLatin1String(k.prefix) && m.captured(3) == QLatin1String(k.suffix))
                    kind = &k;
            if (!kind)
                continue;
            const QString channel = m.captured(1) + m.captured(2);
            bool ok = false;
            const Read text = read(chip + u'/' + file);
            // Leaves this chip's files without listing the channel as unreadable. The outer loop
            // goes on, but while the wake descriptor stays readable the next chip's first channel
            // read ends the same way.
            if (text.status == Read::Status::Woken)
                break;
            // ok stays false when there is no text, so a failed read and a value that isn't a
            // whole number both end up in failed.
            const qlonglong raw = text.value() ? text.text.toLongLong(&ok) : 0;
            if (!ok) {
                QString entry = QDir(m_root).relativeFilePath(chip + u'/' + file);
                if (text.status == Read::Status::Late)
                    entry += QStringLiteral(" (no answer within %1 ms)").arg(m_readLimitMs);
                failed.append(entry);
                continue;
            }
            QString name = read(chip + u'/' + channel + QStringLiteral("_label")).value().value_or(QString());
            if (name.isEmpty())
                name = channel;
            readings.append({QString::fromLatin1(kind->type), name, double(raw) * kind->scale});
        }
    }
    if (unreadable)
        *unreadable = failed;
    return readings;
}

} // namespace pn::platform

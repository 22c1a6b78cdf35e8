#include "platform/hwmon/HwmonSensors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace pn::platform {

namespace {

// sysfs attribute files are a line long; anything longer is not one.
constexpr qint64 kMaxAttributeBytes = 4096;

std::optional<QString> readAttribute(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.read(kMaxAttributeBytes);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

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
    for (const char *p : {"it87", "nct6", "w83", "f71"})
        if (driver.startsWith(QLatin1String(p)))
            return QStringLiteral("SuperIO");
    return QStringLiteral("Mainboard");
}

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

HwmonSensors::HwmonSensors(QString sysRoot) : m_root(std::move(sysRoot)) {}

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
    std::sort(chips.begin(), chips.end(), naturalLess);
    for (QString &c : chips)
        c = dir.filePath(c);
    return chips;
}

QList<HardwareItem> HwmonSensors::hardware() const
{
    QList<HardwareItem> items;
    for (const QString &chip : chipFolders()) {
        const QString driver = readAttribute(chip + QStringLiteral("/name")).value_or(QString());
        QString name = readAttribute(chip + QStringLiteral("/device/model")).value_or(QString());
        if (name.isEmpty())
            name = driver;
        items.append({hardwareType(driver), name});
    }
    return items;
}

QList<SensorReading> HwmonSensors::sensors(QStringList *unreadable) const
{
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
            const auto text = readAttribute(chip + u'/' + file);
            const qlonglong raw = text ? text->toLongLong(&ok) : 0;
            if (!ok) {
                failed.append(QDir(m_root).relativeFilePath(chip + u'/' + file));
                continue;
            }
            QString name = readAttribute(chip + u'/' + channel + QStringLiteral("_label")).value_or(QString());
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

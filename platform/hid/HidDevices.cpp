/*
 * Walks the hidraw class folder under sysRoot in node number order and builds one HidDeviceInfo
 * per node, taking ids and names from its uevent text and the report descriptor from a second
 * file. A node that fails at either file or at its ids adds a line to problems and the walk goes
 * on. Listing opens no device node; the nodePath it fills in is what a caller can hand to
 * openHidNode.
 */
#include "platform/hid/HidDevices.h"

#include "common/TextFile.h"
#include "platform/hid/HidDescriptor.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pn::hid {

namespace {

constexpr qint64 kMaxUeventBytes = 4096;

QString ueventValue(const QByteArray &uevent, const QByteArray &key)
{
    // The '=' must follow the key directly, so a longer key with the same start doesn't match. A
    // missing key gives empty text, which parseHidId refuses for HID_ID but which is accepted for
    // the name, phys and uniq fields.
    for (const QByteArray &line : uevent.split('\n')) {
        if (line.startsWith(key) && line.size() > key.size() && line[key.size()] == '=')
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

// HID_ID is "bus:vendor:product", each field hexadecimal.
bool parseHidId(const QString &text, HidDeviceInfo &info)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    bool ok[3] = {};
    const uint bus = parts[0].toUInt(&ok[0], 16);
    const uint vendor = parts[1].toUInt(&ok[1], 16);
    const uint product = parts[2].toUInt(&ok[2], 16);
    // Checked before anything is stored, so info is unchanged on failure. 0003:00001234:0000ABCD
    // gives 3, 0x1234 and 0xABCD; a vendor of 00012345 is refused here, where the cast below would
    // cut it to 0x2345.
    if (!ok[0] || !ok[1] || !ok[2] || bus > 0xFFFF || vendor > 0xFFFF || product > 0xFFFF)
        return false;
    info.bus = uint16_t(bus);
    info.vendor = uint16_t(vendor);
    info.product = uint16_t(product);
    return true;
}

int nodeNumber(const QString &name)
{
    bool ok = false;
    // Skips the six letters of "hidraw": hidraw10 gives 10 and sorts after hidraw2. A name without
    // a valid number sorts last, and the caller settles ties by name.
    const int n = name.mid(6).toInt(&ok);
    return ok ? n : INT32_MAX;
}

} // namespace

HidListing listHidDevices(const HidSystem &system)
{
    HidListing listing;
    QDir classDir(system.sysRoot + QStringLiteral("/class/hidraw"));
    QStringList names = classDir.entryList({QStringLiteral("hidraw*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int na = nodeNumber(a), nb = nodeNumber(b);
        return na != nb ? na < nb : a < b;
    });
    for (const QString &name : names) {
        const QString deviceDir = classDir.filePath(name) + QStringLiteral("/device");
        HidDeviceInfo info;
        info.sysName = name;
        info.nodePath = system.devRoot + QLatin1Char('/') + name;

        const Result<QByteArray> uevent = readFileBytes(deviceDir + QStringLiteral("/uevent"), kMaxUeventBytes);
        if (!uevent) {
            listing.problems << name + QStringLiteral(": ") + uevent.error();
            continue;
        }
        if (!parseHidId(ueventValue(*uevent, "HID_ID"), info)) {
            listing.problems << name + QStringLiteral(": no valid HID_ID");
            continue;
        }
        info.name = ueventValue(*uevent, "HID_NAME");
        info.phys = ueventValue(*uevent, "HID_PHYS");
        info.uniq = ueventValue(*uevent, "HID_UNIQ");

        const Result<QByteArray> descriptor =
            readFileBytes(deviceDir + QStringLiteral("/report_descriptor"), kMaxDescriptorBytes);
        if (!descriptor) {
            listing.problems << name + QStringLiteral(": ") + descriptor.error();
            continue;
        }
        info.descriptor = *descriptor;
        listing.devices.push_back(std::move(info));
    }
    return listing;
}

int openHidNode(const HidSystem &system, const QString &path)
{
    if (system.openNode)
        return system.openNode(path);
    // HidNode reads until EAGAIN, so a blocking descriptor would stall its thread once the reports
    // ran out.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

} // namespace pn::hid

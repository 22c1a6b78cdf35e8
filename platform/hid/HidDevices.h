#pragma once
// Joystick-class HID devices of the running system: found through sysfs,
// read through their hidraw nodes.
//
// Both roots are settable so tests can lay out a fixture tree; node opening
// is a replaceable function so a test can hand in one end of a socket pair
// (which, like a hidraw node, delivers one report per read).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace pn::hid {

struct HidSystem {
    QString sysRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    // Opens a node read-only and non-blocking; returns the descriptor, or
    // -errno. Empty: open(2).
    std::function<int(const QString &path)> openNode;
};

struct HidDeviceInfo {
    QString sysName;   // "hidraw0"
    QString nodePath;  // devRoot + "/hidraw0"
    uint16_t bus = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    QString phys;      // where it is attached: port path, or the adapter of a wireless device
    QString uniq;      // serial or wireless address; often empty
    QString name;      // product name as the kernel has it
    QByteArray descriptor;
};

struct HidListing {
    std::vector<HidDeviceInfo> devices; // in node number order
    QStringList problems;               // one line per node that was skipped
};

// Every hidraw node with its descriptor and identity. Nodes whose sysfs
// entries cannot be read are left out and named in problems.
HidListing listHidDevices(const HidSystem &system);

// Opens a node as the system says; returns the descriptor or -errno.
int openHidNode(const HidSystem &system, const QString &path);

} // namespace pn::hid

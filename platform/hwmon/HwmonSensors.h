#pragma once
// Hardware sensors read from the kernel's hwmon class in sysfs
// (<root>/class/hwmon/hwmon*). The root is settable so tests can point it
// at a fixture tree.
//
// How chips and channels become hardware and sensors:
// - Each hwmonN folder is one piece of hardware, in the order of N. Its
//   type comes from the driver name in its "name" file:
//     coretemp, k10temp, k8temp, zenpower, fam15h_power, via_cputemp,
//       cpu_thermal                         -> "CPU"
//     amdgpu, radeon                        -> "GpuAti"
//     nouveau, nvidia                       -> "GpuNvidia"
//     nvme, drivetemp                       -> "HDD"
//     jc42, spd5118                         -> "RAM"
//     it87*, nct6*, w83*, f71*              -> "SuperIO"
//     anything else                         -> "Mainboard"
//   Its name is device/model when the chip has one (disks), else the
//   driver name.
// - Each channel file is one sensor:
//     tempN_input   -> "Temperature", millidegrees C -> degrees C
//     inN_input     -> "Voltage",     millivolts     -> volts
//     fanN_input    -> "Fan",         RPM
//     powerN_input  -> "Power",       microwatts     -> watts
//     freqN_input   -> "Clock",       Hz             -> MHz
//     pwmN          -> "Control",     0..255         -> percent
//   The sensor's name is the channel's label file (tempN_label …) when
//   there is one, else the channel's own name ("temp1", "pwm2").
#include "common/Result.h"
#include <QList>
#include <QString>

namespace pn::platform {

struct HardwareItem {
    QString type;
    QString name;
};

struct SensorReading {
    QString type;
    QString name;
    double value = 0;
};

class HwmonSensors {
public:
    explicit HwmonSensors(QString sysRoot = QStringLiteral("/sys"));

    // Fails with an errno-style code when the hwmon class folder can't be
    // listed.
    struct Failure {
        int code = 0;
        QString message;
    };
    bool available(Failure *failure) const;

    QList<HardwareItem> hardware() const;
    // A channel whose value can't be read is left out; its file's path
    // (below the root) goes into *unreadable.
    QList<SensorReading> sensors(QStringList *unreadable = nullptr) const;

private:
    QStringList chipFolders() const;
    QString m_root;
};

} // namespace pn::platform

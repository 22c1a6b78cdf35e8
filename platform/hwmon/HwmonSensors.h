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
//
// A driver may take long to answer a read (a sensor bus that hangs). No
// read waits more than readLimitMs; a channel that didn't answer in time is
// reported unreadable and left alone for restMs before it is tried again,
// so one hung channel costs the others one wait, not one per poll. A read
// also ends at once when the wake descriptor given becomes readable, so the
// thread that polls can always be stopped.
#include "common/Result.h"
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>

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
    static constexpr int kReadLimitMs = 250;
    static constexpr int kRestMs = 10000;

    // wakeFd: a descriptor that turns readable to cut every read short; -1
    // for none.
    explicit HwmonSensors(QString sysRoot = QStringLiteral("/sys"), int wakeFd = -1);

    // Fails with an errno-style code when the hwmon class folder can't be
    // listed.
    struct Failure {
        int code = 0;
        QString message;
    };
    bool available(Failure *failure) const;

    QList<HardwareItem> hardware();
    // A channel whose value can't be read is left out; its file's path
    // (below the root) goes into *unreadable, followed by the reason when
    // it gave no answer in time.
    QList<SensorReading> sensors(QStringList *unreadable = nullptr);

    // The limits of the reads from now on (tests use short ones).
    void setLimits(int readLimitMs, int restMs);

private:
    struct Read;
    Read read(const QString &path);
    QStringList chipFolders() const;
    QString m_root;
    int m_wakeFd;
    int m_readLimitMs = kReadLimitMs;
    int m_restMs = kRestMs;
    // Files that gave no answer in time, and when they were given up.
    QHash<QString, std::chrono::steady_clock::time_point> m_resting;
};

} // namespace pn::platform

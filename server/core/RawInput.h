#pragma once
// Joystick and gamepad input: every controller found at start-up is read
// on the main thread, and each change of a button or stick direction is
// reported as a press or release of a named input (ControllerMap.h). A
// controller that goes away (its node ends) reports every input it held as
// released.
//
// There is no window: a QSocketNotifier per hidraw node wakes the main
// loop, which is where the controller map and the mapping dialog expect
// their calls.
#include "platform/hid/HidDescriptor.h"
#include "platform/hid/HidDevices.h"
#include "server/core/ControllerMap.h"

#include <QObject>
#include <QString>
#include <array>
#include <bitset>
#include <memory>
#include <vector>

namespace pn::hid {
class HidNode;
}

inline constexpr int kMaxControllerButtons = 128;

// One joystick or gamepad collection of a device, with the input state
// that change detection compares against.
class TControllerDevice {
public:
    // collection: the index of the top-level collection in descriptor.
    TControllerDevice(QString deviceName, QString product, std::shared_ptr<const pn::hid::HidDescriptor> descriptor,
                      int collection);

    QString DeviceName; // stable controller id, stored by the map as CID
    QString Product;    // empty when the system gives no name
    int ButtonCount = 0;
    std::array<bool, kMaxControllerButtons + 1> PrevButtons{}; // by button number 1..128
    std::array<bool, kMaxControllerButtons + 1> Buttons{};
    bool FirstReport = true;
    QString DirX, DirY, DirZ, DirRz;
    int AxisX = 0, AxisY = 0, AxisZ = 0, AxisRz = 0;
    int RestX = 0, RestY = 0, RestZ = 0, RestRz = 0;
    bool PlusX = false, PlusY = false, PlusZ = false, PlusRz = false;
    bool MinusX = false, MinusY = false, MinusZ = false, MinusRz = false;

    // One report as the node delivered it.
    void ReadHidReport(const QByteArray &report, const TControllerInputEvent &onInput);
    void DetectChanges(const TControllerInputEvent &onInput);
    // The controller went away: every button and stick direction it holds
    // is reported released.
    void ReleaseInputs(const TControllerInputEvent &onInput);

    // The scaled axis value of a raw one: -1 at 0, 0 from 1 to 254, 1 at
    // 255, and larger for wider axes (515 at 65535).
    static int ScaleAxis(uint32_t raw);

private:
    std::shared_ptr<const pn::hid::HidDescriptor> m_descriptor;
    int m_collection = -1;
    bool m_hasButtons = false;
    uint16_t m_buttonPage = 0;
    uint16_t m_buttonMin = 0;
    // Buttons that each report id carries: a report changes only those,
    // so a report without buttons never reads as "all released".
    std::vector<std::bitset<kMaxControllerButtons + 1>> m_carried;
    std::vector<pn::hid::HidCaps> m_valueCaps;
    // Axes whose rest position is known: taken from the first report that
    // carries the axis, so an early report of another id sets no rest of 0.
    unsigned m_restKnown = 0;
};

class TRawInputForm : public QObject {
    Q_OBJECT
public:
    // Lists the controllers and opens their nodes; both happen once, so a
    // controller attached later is seen at the next start.
    explicit TRawInputForm(pn::hid::HidSystem system = {}, QObject *parent = nullptr);
    ~TRawInputForm() override;

    // The input callback; empty until the owner sets it. Raised on the
    // main thread.
    TControllerInputEvent OnControllerInput;

    const std::vector<std::unique_ptr<TControllerDevice>> &Devices() const { return m_devices; }
    // Nodes still being read.
    int openNodes() const;

    // The controller id of a top-level collection: bus, vendor and product,
    // then where it is attached and its serial, so the same controller on
    // the same port keeps its id across restarts.
    static QString controllerId(const pn::hid::HidDeviceInfo &info, int collection, int collectionCount);

private:
    struct Node {
        QString path;
        std::vector<TControllerDevice *> devices;
        std::unique_ptr<pn::hid::HidNode> reader;
    };

    void EnumerateDevices();
    void RegisterForInput();
    void HandleReport(Node &node, const QByteArray &report);
    // A node that ended: what its controllers held is let go of at once, as
    // a departing device's keys are.
    void NodeClosed(Node &node, const QString &reason);

    pn::hid::HidSystem m_system;
    std::vector<std::unique_ptr<TControllerDevice>> m_devices;
    std::vector<std::unique_ptr<Node>> m_nodes;
};

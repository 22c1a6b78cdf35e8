/*
 * Turns HID reports from joysticks and gamepads into press and release events for named inputs.
 * Construction lists the devices, makes one TControllerDevice for each matching collection and
 * then opens the nodes; a report goes to all controllers of its node. ReadHidReport updates the
 * current button and axis state, and DetectChanges compares it with what was last reported and
 * raises the differences. When a node closes, the same comparison runs against a released state.
 * m_devices owns the controllers while the nodes hold plain pointers to them, so the two lists
 * must be changed together.
 */
#include "server/core/RawInput.h"

#include "common/LogFile.h"
#include "platform/hid/HidNode.h"

#include <algorithm>
#include <cstring>
#include <exception>

using pn::hid::HidCaps;
using pn::hid::HidDescriptor;
using pn::hid::HidField;

namespace {

constexpr uint16_t kGenericDesktop = 0x01;

// The axes in the order their changes are reported.
struct AxisDef {
    uint16_t usage;
    // Pointers to members let one loop serve all four axes, each with its own public fields.
    int TControllerDevice::*value;
    int TControllerDevice::*rest;
    QString TControllerDevice::*dir;
    bool TControllerDevice::*plus;
    bool TControllerDevice::*minus;
    const char *plusText;
    const char *minusText;
    // The names passed to the callback. They differ from the direction texts for Rz: DirRz holds
    // "Rz+" while the callback gets "R+".
    const char *inputP;
    const char *inputM;
};

// An entry's position is also its bit in m_restKnown, and the order here is the order in which
// axis events are raised.
const AxisDef kAxes[] = {
    {0x30, &TControllerDevice::AxisX, &TControllerDevice::RestX, &TControllerDevice::DirX, &TControllerDevice::PlusX,
     &TControllerDevice::MinusX, "X+", "X-", "X+", "X-"},
    {0x31, &TControllerDevice::AxisY, &TControllerDevice::RestY, &TControllerDevice::DirY, &TControllerDevice::PlusY,
     &TControllerDevice::MinusY, "Y+", "Y-", "Y+", "Y-"},
    {0x35, &TControllerDevice::AxisRz, &TControllerDevice::RestRz, &TControllerDevice::DirRz,
     &TControllerDevice::PlusRz, &TControllerDevice::MinusRz, "Rz+", "Rz-", "R+", "R-"},
    {0x32, &TControllerDevice::AxisZ, &TControllerDevice::RestZ, &TControllerDevice::DirZ, &TControllerDevice::PlusZ,
     &TControllerDevice::MinusZ, "Z+", "Z-", "Z+", "Z-"},
};

} // namespace

TControllerDevice::TControllerDevice(QString deviceName, QString product,
                                     std::shared_ptr<const HidDescriptor> descriptor, int collection)
    : DeviceName(std::move(deviceName)), Product(std::move(product)), m_descriptor(std::move(descriptor)),
      m_collection(collection), m_carried(256)
{
    // The first button entry fixes the page and the lowest usage; entries on another page are not
    // counted as buttons.
    const std::vector<HidCaps> buttons = m_descriptor->buttonCaps(m_collection);
    if (!buttons.empty()) {
        m_hasButtons = true;
        const HidCaps &first = buttons.front();
        m_buttonPage = first.usagePage;
        m_buttonMin = first.usageMin;
        // Buttons count from the first entry's usage on. Every usage listed on
        // that page is a button, whether the descriptor names a range or the
        // usages one by one (Usage 1, Usage 2, ...).
        int64_t last = first.isRange ? int64_t(first.usageMax) : int64_t(first.usageMin);
        for (const HidCaps &cap : buttons)
            if (cap.usagePage == m_buttonPage)
                last = std::max<int64_t>(last, cap.isRange ? cap.usageMax : cap.usageMin);
        // Usages 1 to 12 give 12 - 1 + 1 = 12 buttons. The upper clamp keeps button numbers inside
        // the fixed arrays, whose index 0 is unused.
        ButtonCount = int(std::clamp<int64_t>(last - m_buttonMin + 1, 0, kMaxControllerButtons));
    }
    m_valueCaps = m_descriptor->valueCaps(m_collection);

    // Which buttons each report carries: for a variable field the usages
    // of its items (the last one repeating), for an array its whole list.
    const int64_t lastButtonUsage = int64_t(m_buttonMin) + ButtonCount - 1;
    for (const HidField &f : m_descriptor->fields()) {
        if (f.kind != pn::hid::ReportKind::Input || f.isConstant() || !f.isButton() || f.collection != m_collection)
            continue;
        auto mark = [&](uint16_t page, int64_t lo, int64_t hi) {
            if (page != m_buttonPage)
                return;
            // Cutting the range to the known buttons keeps the bit number between 1 and
            // ButtonCount. Without buttons the upper end is -1, so nothing is marked.
            lo = std::max(lo, int64_t(m_buttonMin));
            hi = std::min(hi, lastButtonUsage);
            for (int64_t u = lo; u <= hi; ++u)
                m_carried[f.reportId].set(size_t(u - m_buttonMin + 1));
        };
        const uint64_t items = f.isVariable() ? f.count : UINT64_MAX;
        uint64_t start = 0;
        for (const pn::hid::UsageSegment &s : f.usages) {
            if (start >= items)
                break;
            // A variable field has one usage per item, so 8 items over usages 1 to 12 mark only 1
            // to 8. For an array, items is unlimited and the whole segment is taken.
            const uint64_t take = std::min<uint64_t>(s.length(), items - start);
            if (take > 0)
                mark(s.page, s.min, int64_t(s.min) + int64_t(take) - 1);
            start += s.length();
        }
        if (f.isVariable() && f.count > start) {
            uint16_t page = 0, usage = 0;
            if (f.usageAt(UINT32_MAX, page, usage, true))
                mark(page, usage, usage);
        }
    }
}

// Integer division truncates toward zero, which gives an 8-bit axis its wide middle: 1 becomes
// -127 / 128 = 0 and 254 becomes 126 / 127 = 0. A 16-bit axis centred at 32768 gives 32640 / 127 =
// 257.
int TControllerDevice::ScaleAxis(uint32_t raw)
{
    const int64_t v = raw;
    const int64_t d = v < 128 ? 128 : 127;
    return int((v - 128) / d);
}

// Updates only the buttons and axes this report carries, then raises what changed. State from
// reports with other ids is kept, so a controller may spread its inputs over several reports.
void TControllerDevice::ReadHidReport(const QByteArray &report, const TControllerInputEvent &onInput)
{
    const std::optional<uint8_t> id = m_descriptor->reportIdOf(report);
    // A report shorter than its id declares cannot be read at all; it
    // changes nothing rather than reading as all released.
    if (!id || !m_descriptor->reportFits(report, *id))
        return;

    if (m_hasButtons) {
        const std::bitset<kMaxControllerButtons + 1> &carried = m_carried[*id];
        const auto on = m_descriptor->usages(report, m_buttonPage, m_collection);
        // The report names only the buttons that are on, so those it carries are cleared first and
        // the pressed ones set again below. No event is raised in between, so a held button does
        // not flicker.
        for (int n = 1; n <= ButtonCount; ++n)
            if (carried.test(size_t(n)))
                Buttons[size_t(n)] = false;
        if (on) {
            for (uint16_t u : *on) {
                // Usages become button numbers from 1: with a lowest usage of 1, usage 5 is button
                // 5. Anything outside the counted range is ignored, which also guards the array
                // index.
                const int n = int(u) - int(m_buttonMin) + 1;
                if (n >= 1 && n <= ButtonCount)
                    Buttons[size_t(n)] = true;
            }
        }
    }

    for (const HidCaps &cap : m_valueCaps) {
        if (cap.reportId != *id || cap.usagePage != kGenericDesktop)
            continue;
        const std::optional<uint32_t> raw = m_descriptor->usageValue(report, cap.usagePage, cap.usageMin, m_collection);
        if (!raw)
            continue;
        const int scaled = ScaleAxis(*raw);
        for (size_t a = 0; a < std::size(kAxes); ++a) {
            if (kAxes[a].usage != cap.usageMin)
                continue;
            this->*kAxes[a].value = scaled;
            // The first value seen becomes the rest position, so that first report raises no event
            // for the axis. A stick held over at that moment has the held position as its rest.
            if (!(m_restKnown & (1u << a))) {
                this->*kAxes[a].rest = scaled;
                m_restKnown |= 1u << a;
            }
        }
    }

    DetectChanges(onInput);
    FirstReport = false;
}

// Raises one event per difference between the current and the last reported state: buttons by
// number first, then the axes in table order. With no callback set the state still advances, so
// those changes are not raised later.
void TControllerDevice::DetectChanges(const TControllerInputEvent &onInput)
{
    auto raise = [&](const QString &input, bool pressed, int kind) {
        if (onInput)
            onInput(DeviceName, input, pressed, Product, kind);
    };
    for (int n = 1; n <= ButtonCount; ++n) {
        const size_t i = size_t(n);
        if (Buttons[i] == PrevButtons[i])
            continue;
        raise(QString::number(n), Buttons[i], INPUT_BUTTON);
        // Stored after the callback: if that throws, the button still counts as changed and is
        // raised again at the next comparison.
        PrevButtons[i] = Buttons[i];
    }

    for (const AxisDef &axis : kAxes) {
        const int a = this->*axis.value;
        const int r = this->*axis.rest;
        // The dead band is a tenth of the rest value. A rest of 257 gives 25, so plus starts at
        // 283 and minus at 231; a rest of 0 gives no band, and 1 or -1 is already a direction.
        const int band = r / 10;
        const QString plusText = QLatin1String(axis.plusText);
        const QString minusText = QLatin1String(axis.minusText);
        QString dir;
        if (int64_t(a) > int64_t(r) + band)
            dir = plusText;
        else if (int64_t(a) < int64_t(r) - band)
            dir = minusText;
        // Movement within the same direction raises nothing; only entering or leaving a direction
        // does.
        if (dir == this->*axis.dir)
            continue;
        this->*axis.dir = dir;
        bool &plus = this->*axis.plus;
        bool &minus = this->*axis.minus;
        // These four checks fix the event order. Going straight from plus to minus releases plus
        // before minus is pressed; going from minus to plus, the press of plus comes before the
        // release of minus.
        if (dir == plusText && !plus) {
            plus = true;
            raise(QLatin1String(axis.inputP), true, INPUT_AXIS);
        }
        if (dir != plusText && plus) {
            plus = false;
            raise(QLatin1String(axis.inputP), false, INPUT_AXIS);
        }
        if (dir == minusText && !minus) {
            minus = true;
            raise(QLatin1String(axis.inputM), true, INPUT_AXIS);
        }
        if (dir != minusText && minus) {
            minus = false;
            raise(QLatin1String(axis.inputM), false, INPUT_AXIS);
        }
    }
}

void TControllerDevice::ReleaseInputs(const TControllerInputEvent &onInput)
{
    Buttons.fill(false);
    // At its rest value an axis has no direction, so DetectChanges raises releases for exactly the
    // directions still held.
    for (const AxisDef &axis : kAxes)
        this->*axis.value = this->*axis.rest;
    DetectChanges(onInput);
}

TRawInputForm::TRawInputForm(pn::hid::HidSystem system, QObject *parent) : QObject(parent), m_system(std::move(system))
{
    // The order matters: RegisterForInput opens the nodes that EnumerateDevices has collected.
    EnumerateDevices();
    RegisterForInput();
}

// Defined here because HidNode is only forward-declared in the header, and destroying its
// unique_ptr needs the full type.
TRawInputForm::~TRawInputForm() = default;

int TRawInputForm::openNodes() const
{
    // A node that ended stays in m_nodes with its reader closed, so the list size would count too
    // many.
    return int(std::count_if(m_nodes.begin(), m_nodes.end(),
                             [](const auto &n) { return n->reader && n->reader->isOpen(); }));
}

// The map stores this id, so a change of format would detach saved mappings. The second of two
// collections on bus 3, vendor 0x1234, product 0x5678 gives "0003:1234:5678/", then the
// attachment, the serial if there is one, and "&col02".
QString TRawInputForm::controllerId(const pn::hid::HidDeviceInfo &info, int collection, int collectionCount)
{
    QString id = QString::asprintf("%04X:%04X:%04X", info.bus, info.vendor, info.product) + QLatin1Char('/') +
                 info.phys;
    if (!info.uniq.isEmpty())
        id += QLatin1Char('/') + info.uniq;
    if (collectionCount > 1)
        id += QString::asprintf("&col%02d", collection + 1);
    return id;
}

void TRawInputForm::EnumerateDevices()
{
    PnLog().Info(QStringLiteral("Getting HID Devices "));
    const pn::hid::HidListing listing = pn::hid::listHidDevices(m_system);
    for (const QString &problem : listing.problems)
        PnLog().Error(QStringLiteral("HID device skipped: ") + problem);
    if (listing.devices.empty()) {
        PnLog().Info(QStringLiteral("HID Devices not found."));
        return;
    }
    PnLog().Debug(QStringLiteral("HID Devices count: ") + QString::number(listing.devices.size()));

    for (const pn::hid::HidDeviceInfo &info : listing.devices) {
        auto parsed = HidDescriptor::parse(info.descriptor);
        if (!parsed) {
            PnLog().Error(QStringLiteral("HID device skipped: ") + info.nodePath +
                          QStringLiteral(": report descriptor refused: ") + parsed.error());
            continue;
        }
        // Shared, because each controller of the node reads through the same parsed descriptor.
        auto descriptor = std::make_shared<const HidDescriptor>(std::move(parsed).value());
        const auto &tops = descriptor->topCollections();
        auto node = std::make_unique<Node>();
        node->path = info.nodePath;
        for (int c = 0; c < int(tops.size()); ++c) {
            // On the generic desktop page, usage 4 is a joystick and 5 a gamepad. Other
            // collections, such as mice and keyboards, are passed over.
            if (tops[size_t(c)].usagePage != kGenericDesktop || (tops[size_t(c)].usage != 4 && tops[size_t(c)].usage != 5))
                continue;
            auto device = std::make_unique<TControllerDevice>(controllerId(info, c, int(tops.size())), info.name,
                                                              descriptor, c);
            PnLog().Debug(QStringLiteral("HID Device found: ") + device->DeviceName);
            node->devices.push_back(device.get());
            m_devices.push_back(std::move(device));
        }
        // A node without a controller is dropped here and so never opened.
        if (!node->devices.empty())
            m_nodes.push_back(std::move(node));
    }
}

void TRawInputForm::RegisterForInput()
{
    bool allOpen = true;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        Node &node = **it;
        const int fd = pn::hid::openHidNode(m_system, node.path);
        // A negative result carries the error number, which is why -fd goes to strerror.
        if (fd < 0) {
            allOpen = false;
            PnLog().Error(QStringLiteral("HID Input") + QString::number(-fd) + QStringLiteral(": can't read ") +
                          node.path + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(-fd)) +
                          QStringLiteral("); see the udev rule in packaging/udev"));
            // The controllers go before their node, since the node's list is what names them;
            // Devices() then shows only controllers whose node could be opened.
            for (TControllerDevice *gone : node.devices)
                m_devices.erase(std::find_if(m_devices.begin(), m_devices.end(),
                                             [gone](const auto &d) { return d.get() == gone; }));
            it = m_nodes.erase(it);
            continue;
        }
        // The callbacks keep this pointer. It survives later erasures from m_nodes because the
        // vector holds unique_ptrs and the Node itself does not move.
        Node *target = &node;
        node.reader = std::make_unique<pn::hid::HidNode>(
            fd, [this, target](const QByteArray &report) { HandleReport(*target, report); },
            [this, target](const QString &reason) { NodeClosed(*target, reason); });
        ++it;
    }
    if (allOpen)
        PnLog().Debug(QStringLiteral("HID Input [OK] "));
}

void TRawInputForm::NodeClosed(Node &node, const QString &reason)
{
    PnLog().Info(QStringLiteral("HID device closed: ") + node.path + QStringLiteral(" (") + reason + QStringLiteral(")"));
    try {
        const TControllerInputEvent onInput = OnControllerInput;
        for (TControllerDevice *device : node.devices)
            device->ReleaseInputs(onInput);
    } catch (const std::exception &e) {
        PnLog().Info(QStringLiteral("[WMInput] ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        PnLog().Info(QStringLiteral("[WMInput] unknown error"));
    }
}

// Each controller of the node gets the whole report and picks out its own collection. Exceptions
// are caught here because Qt does not support throwing through its event loop.
void TRawInputForm::HandleReport(Node &node, const QByteArray &report)
{
    try {
        // A copy: the callback may be replaced while it runs.
        const TControllerInputEvent onInput = OnControllerInput;
        for (TControllerDevice *device : node.devices)
            device->ReadHidReport(report, onInput);
    } catch (const std::exception &e) {
        PnLog().Info(QStringLiteral("[WMInput] ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        PnLog().Info(QStringLiteral("[WMInput] unknown error"));
    }
}

/*
 * Runs TRawInputForm against fixture nodes instead of real hidraw devices, and HidNode against one
 * end of a socket pair. A test adds nodes, each with a uevent text and a report descriptor, and
 * then constructs the form, which looks for controllers in its constructor; nodes and refusals
 * must therefore be in place first. Report bytes sent to a node come back as OnControllerInput
 * calls while the test pumps the Qt event loop. What the form logs goes to a file in the fixture's
 * directory and is checked as text.
 */
#include "FixtureHidSystem.h"
#include "HidFixtures.h"
#include "RecordingKeys.h"
#include "common/LogFile.h"
#include "platform/hid/HidNode.h"
#include "server/core/RawInput.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

using hidfix::bytes;
using hidfix::FixtureSystem;

namespace {

// Runs the event loop in slices of up to 20 ms until done() holds or five seconds have passed. It
// doesn't tell which of the two ended it, so a timeout shows in the expectation after the call.
void pumpUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QByteArray kStickUevent = "DRIVER=hid-generic\nHID_ID=0003:00000F0D:000000C1\nHID_NAME=Arcade Stick\n"
                                "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00000F0Dp000000C1\n";
const QByteArray kPadUevent = "HID_ID=0005:0000045E:000002FD\nHID_NAME=Xbox Wireless Controller\n"
                              "HID_PHYS=aa:bb:cc:dd:ee:ff\nHID_UNIQ=11:22:33:44:55:66\n";
// Made from the stick's uevent: the bus, the last four digits of vendor and product (00000F0D
// gives 0F0D), then HID_PHYS. The empty HID_UNIQ adds no part.
const QString kStickId = QStringLiteral("0003:0F0D:00C1/usb-0000:00:14.0-2/input0");
// Here HID_UNIQ has a value, which follows HID_PHYS after another slash.
const QString kPadId = QStringLiteral("0005:045E:02FD/aa:bb:cc:dd:ee:ff/11:22:33:44:55:66");

class RawInputTest : public ::testing::Test {
protected:
    void SetUp() override { PnLog().setFileName(fx.dir.file(QStringLiteral("log.txt"))); }
    // The fixture's members are destroyed after TearDown, so the log is pointed away from fx.dir
    // while that directory still exists.
    void TearDown() override { PnLog().setFileName(QString()); }
    QString logText() const { return QString::fromUtf8(fx.dir.read(QStringLiteral("log.txt"))); }

    FixtureSystem fx;
};

// Six nodes are added, two of them usable controllers. The count of 5 in the log fits hidraw3
// being dropped beforehand, as it has no uevent to identify it.
TEST_F(RawInputTest, ListsOnlyControllersAndSkipsWhatItCannotRead)
{
    fx.addNode(QStringLiteral("hidraw0"), "HID_ID=0003:0000046D:0000C077\nHID_NAME=Mouse\nHID_PHYS=usb-1\n", hidfix::mouse());
    fx.addNode(QStringLiteral("hidraw2"), kPadUevent, hidfix::realDescriptor("xbox_one_s_bluetooth.bin"));
    fx.addNode(QStringLiteral("hidraw10"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));
    fx.addNode(QStringLiteral("hidraw3"), QByteArray(), hidfix::gamepad12());              // no uevent
    fx.addNode(QStringLiteral("hidraw4"), kStickUevent, hidfix::bytes({0x05, 0x01, 0xA1})); // bad descriptor
    fx.addNode(QStringLiteral("hidraw5"), kStickUevent, hidfix::joystick16());
    // The uevent and descriptor of this node are good, so the refusal alone keeps it off the list.
    // It has to be set before the form is constructed.
    fx.refused[QStringLiteral("hidraw5")] = EACCES;

    TRawInputForm input(fx.system);
    ASSERT_EQ(input.Devices().size(), 2u);
    // Compared as text, hidraw10 would sort before hidraw2. The pad coming first shows that the
    // numbers are compared.
    EXPECT_EQ(input.Devices()[0]->DeviceName, kPadId) << "node number order";
    EXPECT_EQ(input.Devices()[0]->Product, QStringLiteral("Xbox Wireless Controller"));
    EXPECT_EQ(input.Devices()[1]->DeviceName, kStickId);
    EXPECT_EQ(input.Devices()[1]->ButtonCount, 16);
    EXPECT_EQ(input.openNodes(), 2);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral(": Getting HID Devices")));
    EXPECT_TRUE(log.contains(QStringLiteral(": HID Devices count: 5")));
    EXPECT_TRUE(log.contains(QStringLiteral(": HID Device found: ") + kStickId));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] HID device skipped: hidraw3")));
    EXPECT_TRUE(log.contains(QStringLiteral("hidraw4: report descriptor refused")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] HID Input13: can't read ") + fx.system.devRoot +
                             QStringLiteral("/hidraw5")));
    // The OK line is expected when a single good node is opened, as a later test checks; with
    // nodes that failed it must stay out.
    EXPECT_FALSE(log.contains(QStringLiteral("HID Input [OK]")));
}

TEST_F(RawInputTest, NoDevicesAtAll)
{
    TRawInputForm input(fx.system);
    EXPECT_TRUE(input.Devices().empty());
    EXPECT_TRUE(logText().contains(QStringLiteral(": HID Devices not found.")));
}

// The suffix counts the node's top-level collections, the keyboard included, so the joysticks are
// col02 and col03 although they are the first and second devices listed.
TEST_F(RawInputTest, CollectionsOfOneNodeAreControllersOfTheirOwn)
{
    // A keyboard collection beside two joysticks, each with its own report.
    const QByteArray two = bytes({0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                                  0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0,
                                  0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x08,
                                  0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0,
                                  0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x03, 0x05, 0x09, 0x19, 0x01, 0x29, 0x08,
                                  0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0});
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, two);
    TRawInputForm input(fx.system);
    ASSERT_EQ(input.Devices().size(), 2u);
    EXPECT_EQ(input.Devices()[0]->DeviceName, kStickId + QStringLiteral("&col02"));
    EXPECT_EQ(input.Devices()[1]->DeviceName, kStickId + QStringLiteral("&col03"));

    std::vector<std::string> seen;
    input.OnControllerInput = [&](const QString &device, const QString &in, bool pressed, const QString &, int) {
        seen.push_back(device.right(5).toStdString() + " " + in.toStdString() + (pressed ? " down" : " up"));
    };
    // The first byte is the report ID, which picks the collection; in the second, bit 0 is button
    // 1, so 0x02 is button 2. The third collection reports first to show that arrival order is
    // kept. The keyboard's report lies between the other two, so an event from it would already be
    // in seen when the wait ends.
    fx.send(QStringLiteral("hidraw0"), bytes({3, 0x02}));
    fx.send(QStringLiteral("hidraw0"), bytes({1, 0xFF}));
    fx.send(QStringLiteral("hidraw0"), bytes({2, 0x01}));
    pumpUntil([&] { return seen.size() >= 2; });
    EXPECT_EQ(seen, (std::vector<std::string>{"col03 2 down", "col02 1 down"}));
}

TEST_F(RawInputTest, BytesBecomeKeysAndCommandsAndEndOfFileStopsReading)
{
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));
    TRawInputForm input(fx.system);
    ASSERT_EQ(input.Devices().size(), 1u);
    EXPECT_TRUE(logText().contains(QStringLiteral(": HID Input [OK]")));

    std::vector<std::string> typed;
    TControllerMap live(std::make_unique<RecordingKeys>(typed));
    live.ControllerToKeyEnabled = true;
    std::vector<std::string> commands;
    live.OnCommandEvent = [&](const QString &command, bool state) {
        commands.push_back(command.toStdString() + (state ? " on" : " off"));
    };
    // Inputs 1 and X- carry a key and no command, input 12 a command and no key, so each list
    // below shows its own kind alone.
    for (const auto &[in, key, command] : {std::tuple{"1", "A", ""}, {"X-", "LEFT ARROW", ""}, {"12", "", "lamp"}}) {
        TMapItem *item = live.Add();
        item->CID = kStickId;
        item->INPUT = QString::fromUtf8(in);
        item->KEY = QString::fromUtf8(key);
        item->COMMAND = QString::fromUtf8(command);
    }
    int inputs = 0;
    input.OnControllerInput = [&](const QString &device, const QString &in, bool pressed, const QString &product,
                                  int kind) {
        ++inputs;
        EXPECT_EQ(product, QStringLiteral("Arcade Stick"));
        live.ControllerInput(device, in, pressed, kind);
    };

    const QString node = QStringLiteral("hidraw0");
    // The first two bytes hold the 16 buttons, lowest bit first: 0x08 in the second byte is bit
    // 11, button 12. The fourth byte is the X axis, 0x80 at the centre and 0x00 fully left.
    fx.send(node, bytes({0x00, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})); // at rest
    fx.send(node, bytes({0x01, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})); // button 1
    fx.send(node, bytes({0x00, 0x08, 0x0F, 0x00, 0x80, 0x80, 0x80, 0x00})); // button 12, stick left
    fx.send(node, bytes({0x00, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})); // all back
    // The report at rest gives nothing. Then come 1 down; 1 up, 12 down and X- down; 12 up and X-
    // up: six events in all.
    pumpUntil([&] { return inputs >= 6; });
    // The letter is recorded as one press with nothing at release, while the arrow goes down and
    // up with the stick.
    EXPECT_EQ(typed, (std::vector<std::string>{"press A", "down LEFT ARROW", "up LEFT ARROW"}));
    EXPECT_EQ(commands, (std::vector<std::string>{"lamp on", "lamp off"}));

    fx.hangUp(node);
    pumpUntil([&] { return input.openNodes() == 0; });
    EXPECT_EQ(input.openNodes(), 0) << "a node at its end is closed, not polled again";
    EXPECT_TRUE(logText().contains(QStringLiteral(": HID device closed: ") + fx.system.devRoot +
                                   QStringLiteral("/hidraw0 (end of file)")));
    // Further rounds of the loop give a stray event the chance to show. Everything was released
    // before the hang-up, so the count stays at 6.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(inputs, 6);
}

TEST_F(RawInputTest, AControllerThatGoesAwayReportsWhatItHeldAsReleased)
{
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));
    TRawInputForm input(fx.system);
    ASSERT_EQ(input.Devices().size(), 1u);
    std::vector<std::string> seen;
    input.OnControllerInput = [&](const QString &, const QString &in, bool pressed, const QString &, int) {
        seen.push_back(in.toStdString() + (pressed ? " down" : " up"));
    };
    const QString node = QStringLiteral("hidraw0");
    fx.send(node, bytes({0x00, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})); // at rest
    fx.send(node, bytes({0x05, 0x00, 0x0F, 0xFF, 0x00, 0x80, 0x80, 0x00})); // buttons 1 and 3, right and up
    fx.send(node, bytes({0x04, 0x00, 0x0F, 0xFF, 0x00, 0x80, 0x80, 0x00})); // button 1 let go of
    // Four events from the second report (1, 3, X+ and Y- down) and one from the third (1 up).
    // They are cleared so that what remains comes from the hang-up; button 1 is no longer held and
    // must not be released twice.
    pumpUntil([&] { return seen.size() >= 5; });
    seen.clear();

    fx.hangUp(node);
    pumpUntil([&] { return input.openNodes() == 0; });
    EXPECT_EQ(seen, (std::vector<std::string>{"3 up", "X+ up", "Y- up"}));
}

TEST(HidNode, ReadsEveryQueuedReportAndStopsAtTheEnd)
{
    int fds[2];
    // A SOCK_SEQPACKET socket keeps message boundaries, so each send arrives as one report, as
    // from a hidraw node, and closing the peer reads as end of file.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    std::vector<QByteArray> got;
    QString closedWith;
    pn::hid::HidNode node(fds[0], [&](const QByteArray &r) { got.push_back(r); },
                          [&](const QString &why) { closedWith = why; });
    // More reports than one wake-up reads.
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(::send(fds[1], &i, 1, 0), 1);
    pumpUntil([&] { return got.size() >= 150; });
    ASSERT_EQ(got.size(), 150u);
    // send() takes the first byte of i in memory, which on a little-endian machine is its low
    // byte. 149 fits in it, so the last report also shows that the order held.
    EXPECT_EQ(got[149], QByteArray(1, char(149)));
    // An emptied queue is not the end: the node stays open until the other side closes.
    EXPECT_TRUE(node.isOpen());
    ::close(fds[1]);
    pumpUntil([&] { return !node.isOpen(); });
    EXPECT_EQ(closedWith, QStringLiteral("end of file"));
}

} // namespace

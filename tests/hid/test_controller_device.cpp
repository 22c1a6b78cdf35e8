/*
 * Checks how a controller device turns raw HID reports into named press and release events. Apart
 * from the scaling test, the tests build a Pad from a report descriptor, feed it reports and
 * compare the events in order. The device raises only changes and remembers its state between
 * feeds, so the steps inside a test depend on their order. The first report that carries an axis
 * sets its rest position, and later values are judged against that. Within one report, button
 * events come before axis events.
 */
#include "HidFixtures.h"
#include "server/core/RawInput.h"

#include <gtest/gtest.h>

using hidfix::bytes;
using pn::hid::HidDescriptor;

namespace {

// Records inputs as "input+" (press) and "input-" (release), with the kind.
class Pad {
public:
    explicit Pad(const QByteArray &descriptor, QString product = QStringLiteral("Test Pad"))
    {
        auto parsed = HidDescriptor::parse(descriptor);
        // A constructor can't use ASSERT macros, so a descriptor that fails to parse throws, and
        // gtest turns the exception into a failed test.
        if (!parsed)
            throw std::runtime_error(parsed.error().toStdString());
        device = std::make_unique<TControllerDevice>(QStringLiteral("dev-1"), std::move(product),
                                                     std::make_shared<const HidDescriptor>(std::move(parsed).value()), 0);
    }

    // The inputs one report raises.
    std::vector<std::string> feed(const QByteArray &report)
    {
        std::vector<std::string> got;
        device->ReadHidReport(report, [&](const QString &dev, const QString &input, bool pressed, const QString &product,
                                          int kind) {
            EXPECT_EQ(dev, QStringLiteral("dev-1"));
            EXPECT_EQ(product, device->Product);
            // Buttons are named by number and axes by letter, so the first character tells which
            // kind to expect.
            EXPECT_EQ(kind, input.front().isDigit() ? INPUT_BUTTON : INPUT_AXIS);
            got.push_back(input.toStdString() + (pressed ? " down" : " up"));
        });
        return got;
    }

    std::unique_ptr<TControllerDevice> device;
};

using Events = std::vector<std::string>;

TEST(ControllerDevice, AxisScaling)
{
    // The pairs fit (raw - 127.5) / 127 cut toward zero: 254 gives 126.5 / 127, so 0, while 255
    // gives 127.5 / 127, so 1. An 8-bit axis therefore only ever scales to -1, 0 or 1, and wider
    // axes go far beyond that.
    const std::pair<uint32_t, int> cases[] = {
        {0, -1}, {1, 0}, {127, 0}, {128, 0}, {254, 0}, {255, 1}, {32767, 257}, {65535, 515}, {UINT32_MAX, 33818639},
    };
    for (const auto &[raw, scaled] : cases)
        EXPECT_EQ(TControllerDevice::ScaleAxis(raw), scaled) << raw;
}

TEST(ControllerDevice, FirstReportSetsRestAndComparesButtonsWithReleased)
{
    Pad pad(hidfix::gamepad12());
    EXPECT_EQ(pad.device->ButtonCount, 12);
    // Stick pushed and button 2 held while the server starts: the stick
    // position becomes its rest, the held button fires.
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0x002, 255, 0, 128, 128)), Events{"2 down"});
    // Raw 255 scales to 1, and that becomes the rest. The next report repeats the same X, so only
    // the button release shows up.
    EXPECT_EQ(pad.device->RestX, 1);
    EXPECT_FALSE(pad.device->FirstReport);
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0x000, 255, 0, 128, 128)), Events{"2 up"});
}

TEST(ControllerDevice, TwelveButtonsAreInputsOneToTwelve)
{
    Pad pad(hidfix::gamepad12());
    pad.feed(hidfix::gamepad12Report(0, 128, 128, 128, 128));
    Events all;
    for (int n = 1; n <= 12; ++n)
        all.push_back(std::to_string(n) + " down");
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0xFFF, 128, 128, 128, 128)), all);
    // Clearing bit 0 releases button 1 alone; the eleven buttons still held raise nothing again.
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0xFFE, 128, 128, 128, 128)), Events{"1 up"});
    // Hat turns: it is no input.
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0xFFE, 128, 128, 128, 128, 2)), Events{});
}

TEST(ControllerDevice, EightBitAxisFiresOnlyAtTheEnds)
{
    Pad pad(hidfix::gamepad12());
    pad.feed(hidfix::gamepad12Report(0, 128, 128, 128, 128));
    struct Step {
        int x;
        Events events;
    };
    // From a rest of 0, one scaled step is enough to fire, which only raw 0 and 255 reach. The
    // plus side is handled before the minus side whichever way the stick jumps: 0 to 255 gives X+
    // down then X- up, but 255 to 0 gives X+ up then X- down.
    const Step steps[] = {
        {1, {}}, {254, {}}, {255, {"X+ down"}}, {254, {"X+ up"}}, {0, {"X- down"}}, {1, {"X- up"}},
        // a jump across raises the press of the new side first
        {0, {"X- down"}}, {255, {"X+ down", "X- up"}}, {0, {"X+ up", "X- down"}}, {128, {"X- up"}},
    };
    for (const Step &s : steps)
        EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0, s.x, 128, 128, 128)), s.events) << "x=" << s.x;
}

TEST(ControllerDevice, AxesReportInFixedOrderAndRzIsR)
{
    Pad pad(hidfix::gamepad12());
    pad.feed(hidfix::gamepad12Report(0, 128, 128, 128, 128));
    // The last argument is the axis reported as R, and its events come before those of Z although
    // Z precedes it in the argument list.
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0x001, 255, 0, 255, 0)),
              (Events{"1 down", "X+ down", "Y- down", "R- down", "Z+ down"}));
    EXPECT_EQ(pad.feed(hidfix::gamepad12Report(0x001, 255, 0, 255, 255)), (Events{"R+ down", "R- up"}));
}

TEST(ControllerDevice, SixteenBitThresholds)
{
    Pad pad(hidfix::joystick16());
    pad.feed(hidfix::joystick16Report(32767, 32767));
    EXPECT_EQ(pad.device->RestX, 257);
    struct Step {
        int x;
        Events events;
    };
    // With a rest of 257 the scaled value must differ by more than 25. Raw 36068 scales to 282,
    // exactly 25 away, and stays quiet; 36069 scales to 283 and fires. Downward, 29592 gives 232
    // and stays quiet, while 29591 gives 231 and fires.
    const Step steps[] = {
        {36068, {}}, {36069, {"X+ down"}}, {32767, {"X+ up"}}, {29592, {}}, {29591, {"X- down"}}, {65535, {"X+ down", "X- up"}},
    };
    for (const Step &s : steps)
        EXPECT_EQ(pad.feed(hidfix::joystick16Report(s.x, 32767)), s.events) << "x=" << s.x;
}

TEST(ControllerDevice, ButtonCountClampedAndEveryListedUsageIsAButton)
{
    Pad many(hidfix::buttons200());
    EXPECT_EQ(many.device->ButtonCount, 128);
    many.feed(QByteArray(25, 0));
    QByteArray report(25, 0);
    // One bit per button: byte 16 bit 0 is bit 128 counting from 0, hence usage 129. Byte 15 bit 7
    // is the last one inside the clamp.
    report[16] = 0x01; // usage 129: beyond the count
    EXPECT_EQ(many.feed(report), Events{});
    report[15] = char(0x80); // usage 128
    EXPECT_EQ(many.feed(report), Events{"128 down"});

    // A range that ends before it starts has no buttons.
    Pad backwards(bytes({0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x05, 0x29, 0x02, 0x25, 0x01, 0x75,
                         0x01, 0x95, 0x08, 0x81, 0x02, 0xC0}));
    EXPECT_EQ(backwards.device->ButtonCount, 0);
    EXPECT_EQ(backwards.feed(bytes({0xFF})), Events{});

    // A single usage first, a range after it: buttons 1 to 4.
    Pad single(hidfix::singleFirstButton());
    EXPECT_EQ(single.device->ButtonCount, 4);
    EXPECT_EQ(single.feed(bytes({0x0F})), (Events{"1 down", "2 down", "3 down", "4 down"}));

    // Every usage listed one by one is a button of its own.
    Pad separate(hidfix::separateButtonUsages());
    EXPECT_EQ(separate.device->ButtonCount, 8);
    separate.feed(bytes({0x00}));
    // 0x84 has bits 2 and 7 set, which are buttons 3 and 8.
    EXPECT_EQ(separate.feed(bytes({0x84})), (Events{"3 down", "8 down"}));
    EXPECT_EQ(separate.feed(bytes({0x80})), Events{"3 up"});
}

TEST(ControllerDevice, ArrayButtons)
{
    Pad pad(hidfix::arrayButtons());
    EXPECT_EQ(pad.device->ButtonCount, 8);
    // Here each byte holds the number of a pressed button, with 0 for an unused slot. In the last
    // report 8 moves to the first slot and must stay held, so only the missing 3 is released.
    EXPECT_EQ(pad.feed(bytes({3, 0})), Events{"3 down"});
    EXPECT_EQ(pad.feed(bytes({3, 8})), Events{"8 down"});
    EXPECT_EQ(pad.feed(bytes({8, 0})), Events{"3 up"});
}

TEST(ControllerDevice, ReportsWithIdsKeepTheStateOfTheButtonsTheyDoNotCarry)
{
    Pad pad(hidfix::reportIdPad());
    EXPECT_EQ(pad.device->ButtonCount, 16);
    // The battery report comes first: it must not fix X's rest at 0.
    EXPECT_EQ(pad.feed(bytes({2, 0x64})), Events{});
    EXPECT_EQ(pad.feed(bytes({1, 0x01, 0x80})), Events{"1 down"});
    // Raw 128 scales to 0, whereas a rest taken from raw 0 would be -1 and this report would
    // already have raised X+.
    EXPECT_EQ(pad.device->RestX, 0);
    EXPECT_EQ(pad.feed(bytes({3, 0x01})), Events{"9 down"});
    EXPECT_EQ(pad.feed(bytes({2, 0x63})), Events{}) << "no phantom release";
    EXPECT_EQ(pad.feed(bytes({1, 0x01, 0x80})), Events{}) << "report 1 does not carry button 9";
    EXPECT_EQ(pad.feed(bytes({3, 0x00})), Events{"9 up"});
    EXPECT_EQ(pad.feed(bytes({1, 0x00, 0xFF})), (Events{"1 up", "X+ down"}));
    // X is missing from this report; reading it as 0 would release X+ and press X-.
    EXPECT_EQ(pad.feed(bytes({1, 0x00})), Events{}) << "a short report changes nothing";
    EXPECT_EQ(pad.feed(bytes({7, 0x01, 0x02})), Events{}) << "an unknown report id changes nothing";
}

TEST(ControllerDevice, RealControllersWithTheirSampleReports)
{
    Pad stick(hidfix::realDescriptor("fightstick_16_buttons.bin"));
    EXPECT_EQ(stick.device->ButtonCount, 16);
    EXPECT_EQ(stick.feed(bytes({0x00, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})), Events{});
    EXPECT_EQ(stick.feed(bytes({0x01, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})), Events{"1 down"});
    // Byte 1 bit 3 is bit 11 of the button field, so button 12; byte 3 is X, pushed to its low
    // end.
    EXPECT_EQ(stick.feed(bytes({0x00, 0x08, 0x0F, 0x00, 0x80, 0x80, 0x80, 0x00})), (Events{"1 up", "12 down", "X- down"}));
    EXPECT_EQ(stick.feed(bytes({0x00, 0x00, 0x02, 0x80, 0x80, 0x80, 0x80, 0x00})), (Events{"12 up", "X- up"}));

    Pad pad(hidfix::realDescriptor("xbox_one_s_bluetooth.bin"));
    EXPECT_EQ(pad.device->ButtonCount, 15);
    // The axes are 16-bit, low byte first: 0xFF, 0x7F is 32767, the middle. Setting byte 2 to 0xFF
    // below makes X 65535.
    const QByteArray rest = bytes({0x01, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(pad.feed(rest), Events{});
    QByteArray held = rest;
    held[14] = 0x01;
    EXPECT_EQ(pad.feed(held), Events{"1 down"});
    EXPECT_EQ(pad.feed(bytes({0x04, 0x40})), Events{}) << "battery report";
    EXPECT_EQ(pad.feed(bytes({0x02, 0x01})), Events{}) << "consumer report";
    // Copied from the rest report, not the held one, so button 1 is released here. That release
    // also shows that the battery and consumer reports left it held.
    QByteArray right = rest;
    right[2] = char(0xFF);
    EXPECT_EQ(pad.feed(right), (Events{"1 up", "X+ down"}));

    Pad ds4(hidfix::realDescriptor("ds4_style_usb.bin"));
    QByteArray report(64, 0);
    report[0] = 0x01;
    for (int i = 1; i <= 6; ++i)
        report[i] = char(0x80);
    report[8] = 0x08; // hat centred, no buttons
    EXPECT_EQ(ds4.feed(report), Events{});
    // The low four bits keep the hat value 8, and bit 4 adds button 1.
    report[8] = 0x18; // button 1 is the bit after the hat
    report[3] = char(0xFF); // Z
    report[5] = 0x7F; // Rx: no input
    EXPECT_EQ(ds4.feed(report), (Events{"1 down", "Z+ down"}));
}

} // namespace

/*
 * Checks that HidDescriptor turns the bytes of a HID report descriptor into lists of buttons and
 * values, and reads input reports by them. Descriptors of real controllers come first, then small
 * hand-made ones for single layouts and item rules, then malformed ones that parse() has to
 * refuse. usages() lists the buttons that are down and usageValue() gives one field's raw number;
 * both answer nullopt for a report that is too short. The last test covers the bit reader
 * readBits() by itself.
 */
#include "HidFixtures.h"
#include "platform/hid/HidDescriptor.h"

#include <gtest/gtest.h>

using hidfix::bytes;
using pn::hid::HidCaps;
using pn::hid::HidDescriptor;

namespace {

// Throws if parse() fails, so a test that needs a valid descriptor ends there with the parser's
// own message.
HidDescriptor parsed(const QByteArray &d)
{
    auto r = HidDescriptor::parse(d);
    if (!r)
        throw std::runtime_error(r.error().toStdString());
    return std::move(r).value();
}

std::vector<uint16_t> valueUsages(const std::vector<HidCaps> &caps)
{
    std::vector<uint16_t> out;
    for (const HidCaps &c : caps)
        out.push_back(c.usageMin);
    return out;
}

TEST(HidDescriptor, RealControllers)
{
    struct Case {
        const char *file;
        uint16_t topUsage;
        bool ids;
        // A descriptor without report ids is listed as the single id 0, which its entries carry
        // too.
        std::vector<uint8_t> inputIds;
        uint8_t mainId;
        // Includes the id byte where ids are used: 17 is the id and 16 bytes of data.
        uint32_t mainBytes;
        uint16_t firstButtonMax; // first button entry: page 9, 1..this
        // Covers all reports, not just mainId: the last 0x20 of the second case belongs to report
        // 4.
        std::vector<uint16_t> values;
    };
    const Case cases[] = {
        {"fightstick_16_buttons.bin", 5, false, {0}, 0, 8, 16, {0x39, 0x30, 0x31, 0x32, 0x35, 0x20}},
        {"xbox_one_s_bluetooth.bin", 5, true, {1, 2, 4}, 1, 17, 15, {0x30, 0x31, 0x32, 0x35, 0xC5, 0xC4, 0x39, 0x20}},
        {"ds4_style_usb.bin", 5, true, {1}, 1, 64, 15, {0x30, 0x31, 0x32, 0x35, 0x33, 0x34, 0x20, 0x39, 0x22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const HidDescriptor d = parsed(hidfix::realDescriptor(c.file));
        ASSERT_EQ(d.topCollections().size(), 1u);
        EXPECT_EQ(d.topCollections()[0].usagePage, 1);
        EXPECT_EQ(d.topCollections()[0].usage, c.topUsage);
        EXPECT_EQ(d.usesReportIds(), c.ids);
        EXPECT_EQ(d.inputReportIds(), c.inputIds);
        EXPECT_EQ(d.inputReportBytes(c.mainId), c.mainBytes);
        const auto buttons = d.buttonCaps(0);
        ASSERT_FALSE(buttons.empty());
        EXPECT_EQ(buttons[0].usagePage, 9);
        EXPECT_TRUE(buttons[0].isRange);
        EXPECT_EQ(buttons[0].usageMin, 1);
        EXPECT_EQ(buttons[0].usageMax, c.firstButtonMax);
        EXPECT_EQ(buttons[0].reportId, c.mainId);
        EXPECT_EQ(valueUsages(d.valueCaps(0)), c.values);
    }
}

// The stick sends no id, so bytes 0 and 1 hold buttons 1 to 16, a bit each, and byte 3 is X. In
// b12Left the 0x08 in byte 1 is bit 11 of the report, hence usage 12.
TEST(HidDescriptor, SampleReportsOfRealControllers)
{
    const HidDescriptor stick = parsed(hidfix::realDescriptor("fightstick_16_buttons.bin"));
    const QByteArray rest = bytes({0x00, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00});
    // An empty list means no button is down, whereas nullopt means the report could not be read.
    EXPECT_EQ(stick.usages(rest, 9), std::vector<uint16_t>{});
    EXPECT_EQ(stick.usageValue(rest, 1, 0x30), 0x80u);
    EXPECT_EQ(stick.usageValue(rest, 1, 0x39), 0x0Fu);
    EXPECT_EQ(stick.usages(bytes({0x01, 0x00, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x00}), 9), std::vector<uint16_t>{1});
    const QByteArray b12Left = bytes({0x00, 0x08, 0x0F, 0x00, 0x80, 0x80, 0x80, 0x00});
    EXPECT_EQ(stick.usages(b12Left, 9), std::vector<uint16_t>{12});
    EXPECT_EQ(stick.usageValue(b12Left, 1, 0x30), 0u);
    EXPECT_EQ(stick.usageValue(bytes({0x00, 0x00, 0x02, 0x80, 0x80, 0x80, 0x80, 0x00}), 1, 0x39), 2u);

    const HidDescriptor pad = parsed(hidfix::realDescriptor("xbox_one_s_bluetooth.bin"));
    // Byte 0 is the report id; each axis takes two bytes, low byte first, so FF 7F reads as
    // 0x7FFF.
    const QByteArray padRest = bytes({0x01, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(pad.usageValue(padRest, 1, 0x30), 0x7FFFu);
    EXPECT_EQ(pad.usageValue(padRest, 1, 0x35), 0x7FFFu);
    EXPECT_EQ(pad.usages(padRest, 9), std::vector<uint16_t>{});
    QByteArray held = padRest;
    held[14] = 0x01;
    EXPECT_EQ(pad.usages(held, 9), std::vector<uint16_t>{1});
    QByteArray right = padRest;
    right[2] = char(0xFF);
    EXPECT_EQ(pad.usageValue(right, 1, 0x30), 65535u) << "no sign extension";
    QByteArray east = padRest;
    east[13] = 0x03;
    EXPECT_EQ(pad.usageValue(east, 1, 0x39), 3u);
    // X is in report 1 only; the battery report does not carry it.
    EXPECT_EQ(pad.usageValue(bytes({0x04, 0x50}), 1, 0x30), std::nullopt);
    EXPECT_EQ(pad.usageValue(bytes({0x04, 0x50}), 6, 0x20), 0x50u);
    // One byte short of report 1.
    EXPECT_EQ(pad.usages(padRest.left(16), 9), std::nullopt);
    EXPECT_EQ(pad.usageValue(padRest.left(16), 1, 0x30), std::nullopt);
    EXPECT_EQ(pad.usages(QByteArray(), 9), std::nullopt);
}

TEST(HidDescriptor, HandMadeButtonLayouts)
{
    const HidDescriptor many = parsed(hidfix::buttons200());
    ASSERT_EQ(many.buttonCaps().size(), 1u);
    EXPECT_EQ(many.buttonCaps()[0].usageMax, 200);
    // 200 one-bit buttons fill 25 bytes, with usage u at bit u - 1: usage 200 is bit 199, the top
    // bit of byte 24, and usage 129 is bit 128, the lowest of byte 16.
    QByteArray report(25, 0);
    report[24] = char(0x80); // usage 200
    report[16] = 0x01;       // usage 129
    EXPECT_EQ(many.usages(report, 9), (std::vector<uint16_t>{129, 200}));

    // Here each byte holds the number of a pressed button instead of a bit per button.
    const HidDescriptor array = parsed(hidfix::arrayButtons());
    const auto caps = array.buttonCaps();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].usageMin, 1);
    EXPECT_EQ(caps[0].usageMax, 8);
    EXPECT_EQ(array.usages(bytes({3, 8}), 9), (std::vector<uint16_t>{3, 8}));
    EXPECT_EQ(array.usages(bytes({0, 9}), 9), std::vector<uint16_t>{}) << "outside the logical range is no button";

    // Button 1 has an entry of its own, so code that took the first entry for the whole range
    // would miss buttons 2 to 4.
    const HidDescriptor single = parsed(hidfix::singleFirstButton());
    const auto singleCaps = single.buttonCaps();
    ASSERT_EQ(singleCaps.size(), 2u);
    EXPECT_FALSE(singleCaps[0].isRange);
    EXPECT_EQ(singleCaps[0].usageMin, 1);
    EXPECT_EQ(singleCaps[0].usageMax, 1);
    EXPECT_EQ(single.usages(bytes({0x0F}), 9), (std::vector<uint16_t>{1, 2, 3, 4}));

    const HidDescriptor ids = parsed(hidfix::reportIdPad());
    EXPECT_EQ(ids.inputReportIds(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ids.usages(bytes({3, 0x01}), 9), std::vector<uint16_t>{9});
    EXPECT_EQ(ids.usages(bytes({2, 0x01}), 9), std::vector<uint16_t>{});
    EXPECT_EQ(ids.usageValue(bytes({1, 0x00, 0x7F}), 1, 0x30), 0x7Fu);
}

TEST(HidDescriptor, UsagesAndGlobalsResolveAsTheStandardSays)
{
    // Page given after the usages; an extended usage names its own page;
    // Push/Pop restore the report size; a long item is skipped.
    const HidDescriptor d = parsed(bytes({0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,
                                          0x09, 0x30, 0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0xA4, 0x75, 0x10, 0xB4,
                                          0x15, 0x00, 0x26, 0xFF, 0x00, 0x81, 0x02,
                                          0xFE, 0x02, 0x10, 0xAA, 0xBB,
                                          0x0B, 0x31, 0x00, 0x01, 0x00, 0x81, 0x02,
                                          0x15, 0x81, 0x25, 0x7F, 0x09, 0x32, 0x81, 0x02,
                                          0xC0}));
    // Each Input item (0x81) uses up its usage while size and count stay in force, so the report
    // is three one-byte fields. The long item 0xFE announces two data bytes, AA and BB, and
    // parsing resumes right after them.
    const auto values = d.valueCaps();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].usagePage, 1);
    EXPECT_EQ(values[0].usageMin, 0x30);
    EXPECT_EQ(values[0].bitSize, 8u) << "Pop restored the pushed size";
    EXPECT_EQ(values[0].logicalMax, 255) << "unsigned when the minimum is not negative";
    EXPECT_EQ(values[1].usageMin, 0x31);
    EXPECT_EQ(values[2].logicalMin, -127);
    EXPECT_EQ(values[2].logicalMax, 127);
    // The third byte comes back as 129 although the minimum is -127; a caller that wants the sign
    // must apply it.
    EXPECT_EQ(d.usageValue(bytes({1, 2, 0x81}), 1, 0x32), 0x81u) << "raw, not sign-extended";
}

TEST(HidDescriptor, HostileDescriptorsAreRefused)
{
    const QByteArray open = bytes({0x05, 0x01, 0x09, 0x04, 0xA1, 0x01});
    QByteArray deep;
    for (int i = 0; i < pn::hid::kMaxCollectionDepth + 1; ++i)
        deep += bytes({0xA1, 0x00});
    QByteArray pushes;
    for (int i = 0; i < pn::hid::kMaxPushDepth + 1; ++i)
        pushes += bytes({0xA4});
    // 600 items of 256 bits each reach past the longest report: 131072 bits.
    const QByteArray tooLong = open + bytes({0x76, 0x00, 0x01, 0x96, 0x58, 0x02, 0x81, 0x02, 0xC0});
    // The count 0x0200 is 512, and 512 * 256 = 131072 bits; the 600 items above make 153600.
    const QByteArray justFits = open + bytes({0x76, 0x00, 0x01, 0x96, 0x00, 0x02, 0x81, 0x02, 0xC0});
    struct Case {
        const char *what;
        QByteArray descriptor;
    };
    // Several values are one past the limit: size 0x0101 is 257, id 0x0100 is 256. In the cut-off
    // cases 0x26 needs two data bytes and gets one, and the long item announces five and gets one.
    const Case cases[] = {
        {"item data cut off", bytes({0x05, 0x01, 0x26, 0xFF})},
        {"long item cut off", bytes({0xFE, 0x05, 0x00, 0x01})},
        {"end without collection", bytes({0xC0})},
        {"collection left open", open},
        {"collections nested too deep", deep},
        {"push stack overflow", pushes},
        {"pop without push", bytes({0xB4})},
        {"report id 0", bytes({0x85, 0x00})},
        {"report id above 255", bytes({0x86, 0x00, 0x01})},
        {"report size above 256", bytes({0x76, 0x01, 0x01})},
        {"report count above cap", bytes({0x97, 0x00, 0x00, 0x01, 0x00})},
        {"report longer than a hidraw report", tooLong},
        {"descriptor above 4096 bytes", QByteArray(4097, char(0x00))},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(HidDescriptor::parse(c.descriptor).ok()) << c.what;
    EXPECT_TRUE(HidDescriptor::parse(justFits).ok()) << "512 items of 256 bits are exactly the limit";
    EXPECT_TRUE(HidDescriptor::parse(QByteArray()).ok()) << "an empty descriptor simply has no inputs";
}

TEST(HidDescriptor, BitReadsStayInsideTheReport)
{
    const unsigned char data[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
    struct Case {
        uint64_t offset;
        uint32_t size;
        std::optional<uint32_t> value;
    };
    // The data has 40 bits, counted from the lowest bit of byte 0. Offset 4 joins the high half of
    // 0xAB and the low half of 0xCD into 0xDA. Offset 9 with size 32 would end at 41, and 33 bits
    // exceed the result type. In the last case offset + size wraps around to 4, so a plain check
    // of that sum would accept it.
    const Case cases[] = {
        {0, 8, 0xABu},        {4, 8, 0xDAu},       {0, 32, 0x12EFCDABu}, {8, 32, 0x3412EFCDu},
        {9, 32, std::nullopt}, {39, 1, 0u},         {40, 1, std::nullopt}, {0, 33, std::nullopt},
        {40, 0, 0u},          {41, 0, std::nullopt}, {UINT64_MAX - 3, 8, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pn::hid::readBits(data, sizeof data, c.offset, c.size), c.value) << c.offset << "/" << c.size;
}

} // namespace

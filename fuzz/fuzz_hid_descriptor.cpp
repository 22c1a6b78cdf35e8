// Feeds arbitrary bytes to the report-descriptor parser and, when it
// accepts them, reads reports cut from the same bytes through every
// capability it found.
#include "platform/hid/HidDescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto parsed = pn::hid::HidDescriptor::parse(bytes);
    if (!parsed)
        return 0;
    const pn::hid::HidDescriptor &d = parsed.value();
    const QByteArray report = bytes.right(64);
    (void)d.inputReportIds();
    for (const pn::hid::HidCaps &c : d.buttonCaps()) {
        (void)d.inputReportBytes(c.reportId);
        (void)d.usages(report, c.usagePage, c.collection);
    }
    for (const pn::hid::HidCaps &c : d.valueCaps())
        for (uint32_t u = c.usageMin; u <= c.usageMax && u < uint32_t(c.usageMin) + 4; ++u)
            (void)d.usageValue(report, c.usagePage, uint16_t(u), c.collection);
    for (const pn::hid::HidField &f : d.fields()) {
        uint16_t page = 0, usage = 0;
        (void)f.usageAt(f.count, page, usage, true);
    }
    return 0;
}

#pragma once
// HID report descriptors and the reports they describe.
//
// The descriptor comes from the device and is untrusted: the parser bounds
// every read, caps sizes, counts and nesting, and refuses what exceeds them
// instead of guessing. Bit positions are computed in 64 bits.
//
// Reports are taken in the form a hidraw node delivers them: the report id
// byte first when the descriptor declares report ids, the data alone
// otherwise. Values are returned raw, without sign extension.
#include "common/Result.h"
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace pn::hid {

// Limits well above any real controller and close to what the kernel
// accepts, so a hostile descriptor cannot make the parser slow or large.
inline constexpr int kMaxDescriptorBytes = 4096;
inline constexpr int kMaxCollectionDepth = 32;
inline constexpr int kMaxCollections = 1024;
inline constexpr int kMaxPushDepth = 16;
inline constexpr uint32_t kMaxReportSizeBits = 256;
inline constexpr uint32_t kMaxReportCount = 12288;
inline constexpr int kMaxUsagesPerItem = 12288;
inline constexpr uint64_t kMaxReportBits = 16384 * 8; // largest hidraw report

enum class ReportKind { Input, Output, Feature };

struct HidCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint8_t type = 0; // 1 = application
};

// The usages a main item names, in declaration order: single usages and
// ranges. Each carries its own page (extended usages may switch pages).
struct UsageSegment {
    uint16_t page = 0;
    uint16_t min = 0;
    uint16_t max = 0;
    bool isRange = false;
    uint32_t length() const { return isRange ? (max >= min ? uint32_t(max - min) + 1 : 0) : 1; }
};

// One Input, Output or Feature main item.
struct HidField {
    ReportKind kind = ReportKind::Input;
    uint8_t reportId = 0;
    int collection = -1;       // index into topCollections(); -1 outside any
    uint32_t flags = 0;        // the main item's data bits
    uint64_t bitOffset = 0;    // from the first data bit, report id excluded
    uint32_t bitSize = 0;
    uint32_t count = 0;
    int64_t logicalMin = 0;
    int64_t logicalMax = 0;
    std::vector<UsageSegment> usages;

    bool isConstant() const { return flags & 0x01; }
    bool isVariable() const { return flags & 0x02; }
    bool isButton() const { return !isVariable() || bitSize == 1; }
    uint32_t usageCount() const;
    // The usage of an index into the usage list; the last one repeats for
    // indexes beyond the list. False when the list is empty or index is out.
    bool usageAt(uint32_t index, uint16_t &page, uint16_t &usage, bool repeatLast) const;
};

// What the device reports about one group of buttons or one value, shaped
// after the capability records a HID class driver hands out.
struct HidCaps {
    uint16_t usagePage = 0;
    uint8_t reportId = 0;
    int collection = -1;
    bool isRange = false;
    uint16_t usageMin = 0; // the usage itself when not a range
    uint16_t usageMax = 0; // equal to usageMin when not a range
    uint32_t bitSize = 0;
    uint32_t reportCount = 0;
    int64_t logicalMin = 0;
    int64_t logicalMax = 0;
    int field = -1; // index into fields()
};

class HidDescriptor {
public:
    static Result<HidDescriptor> parse(const QByteArray &bytes);

    const std::vector<HidCollection> &topCollections() const { return m_collections; }
    const std::vector<HidField> &fields() const { return m_fields; }
    bool usesReportIds() const { return m_usesReportIds; }
    // Input report ids in ascending order; {0} for a device without ids.
    std::vector<uint8_t> inputReportIds() const;
    // Length of an input report in bytes, with its id byte when ids are used.
    uint32_t inputReportBytes(uint8_t reportId) const;

    // Input capabilities in declaration order; collection -1 takes all.
    std::vector<HidCaps> buttonCaps(int collection = -1) const;
    std::vector<HidCaps> valueCaps(int collection = -1) const;

    // The report id of a report, or nullopt for an empty report of a
    // device that uses ids.
    std::optional<uint8_t> reportIdOf(const QByteArray &report) const;
    // Whether a report holds every byte its id declares.
    bool reportFits(const QByteArray &report, uint8_t reportId) const;

    // The button usages of a page that are on in a report. nullopt when the
    // report is shorter than its id declares.
    std::optional<std::vector<uint16_t>> usages(const QByteArray &report, uint16_t usagePage,
                                                int collection = -1) const;
    // The raw value of the first input value with this usage in the report.
    // nullopt when the report does not carry it, is too short, or the value
    // is wider than 32 bits.
    std::optional<uint32_t> usageValue(const QByteArray &report, uint16_t usagePage, uint16_t usage,
                                       int collection = -1) const;

private:
    // The non-constant input fields that are buttons (or values, when
    // `buttons` is false), one entry per usage segment.
    std::vector<HidCaps> inputCaps(int collection, bool buttons) const;

    std::vector<HidCollection> m_collections;
    std::vector<HidField> m_fields;
    std::vector<uint64_t> m_inputBits = std::vector<uint64_t>(256, 0); // by report id
    bool m_usesReportIds = false;
};

// Reads bitSize (at most 32) bits at bitOffset of data, little-endian as
// HID orders them; nullopt when any of them lies outside data.
std::optional<uint32_t> readBits(const unsigned char *data, size_t size, uint64_t bitOffset, uint32_t bitSize);

} // namespace pn::hid

/*
 * Parses a HID report descriptor into a flat list of fields with fixed bit positions, then uses
 * that list to answer questions about reports. parse() walks the items once, carrying global state
 * from item to item and local state up to the next main item, where both are combined into a field
 * or a top-level collection. The report functions first find the id, check the length against the
 * bits counted while parsing, then step past the id byte, because field offsets start after it.
 * The first violation ends parsing with an error, so no partial descriptor gets out.
 */
#include "platform/hid/HidDescriptor.h"

#include <algorithm>
#include <array>

namespace pn::hid {

namespace {

// The two type bits of a short item's prefix. The fourth possible value, 3, matches no branch in
// parse(), so such an item is stepped over.
enum ItemType { Main = 0, Global = 1, Local = 2 };

// Values that stay in force across main items until they are set again; push and pop save and
// restore the whole struct. The logical maximum is kept raw with its byte count, because whether
// it is signed depends on the minimum in force at the main item.
struct GlobalState {
    uint16_t usagePage = 0;
    int64_t logicalMin = 0;
    uint32_t logicalMaxRaw = 0;
    int logicalMaxBytes = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// A usage as written. Unless it is extended (page in the high half), its
// page is the one in force at the main item: descriptors often name the
// page after the usage.
struct PendingUsage {
    uint32_t value = 0;
    bool extended = false;
};

// Usages gathered for the next main item. min and max hold one half of a range until the other
// half arrives; complete entries go into segments in declaration order, which later decides the
// index of each usage.
struct LocalState {
    struct Seg { bool isRange; PendingUsage min, max; };
    std::vector<Seg> segments;
    std::optional<PendingUsage> min, max;
    void clear() { segments.clear(); min.reset(); max.reset(); }
};

// The width decides the sign: 0xFF from one byte is -1, but from two bytes it is 255. An item
// without data bytes stands for 0.
int64_t signedValue(uint32_t raw, int bytes)
{
    switch (bytes) {
    case 1: return int8_t(raw);
    case 2: return int16_t(raw);
    case 4: return int32_t(raw);
    default: return 0;
    }
}

// Turns a pending usage into a final one with the page in force now. An extended value of
// 0x00090001 gives page 0x09 and usage 0x01 whatever that page is.
UsageSegment resolve(const LocalState::Seg &s, uint16_t page)
{
    auto pageOf = [page](const PendingUsage &u) { return u.extended ? uint16_t(u.value >> 16) : page; };
    UsageSegment out;
    out.isRange = s.isRange;
    out.page = pageOf(s.min);
    out.min = uint16_t(s.min.value & 0xFFFF);
    out.max = s.isRange ? uint16_t(s.max.value & 0xFFFF) : out.min;
    // When just the maximum is extended, its page applies to the whole range, since a segment
    // holds one page.
    if (s.isRange && !s.min.extended && s.max.extended)
        out.page = uint16_t(s.max.value >> 16);
    return out;
}

} // namespace

uint32_t HidField::usageCount() const
{
    // Summed in 64 bits and clamped, so many large ranges can't wrap to a small count.
    uint64_t total = 0;
    for (const UsageSegment &s : usages)
        total += s.length();
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

bool HidField::usageAt(uint32_t index, uint16_t &page, uint16_t &usage, bool repeatLast) const
{
    uint64_t start = 0;
    for (const UsageSegment &s : usages) {
        const uint32_t len = s.length();
        // start is the number of usages in the segments before this one. With a range 1..3
        // followed by the single usage 0x30, index 2 gives 3 and index 3 gives 0x30. A range whose
        // maximum is below its minimum has length 0 and never matches.
        if (index < start + len) {
            page = s.page;
            usage = uint16_t(s.min + (index - start));
            return true;
        }
        start += len;
    }
    if (!repeatLast || usages.empty())
        return false;
    // Goes backwards past zero-length ranges to the last segment that names a usage; if there is
    // none, the lookup fails even with repeatLast.
    for (auto it = usages.rbegin(); it != usages.rend(); ++it) {
        if (it->length() > 0) {
            page = it->page;
            usage = it->isRange ? it->max : it->min;
            return true;
        }
    }
    return false;
}

std::optional<uint32_t> readBits(const unsigned char *data, size_t size, uint64_t bitOffset, uint32_t bitSize)
{
    if (bitSize > 32)
        return std::nullopt;
    const uint64_t totalBits = uint64_t(size) * 8;
    // Comparing with the bits left, rather than adding offset and size, keeps a huge offset from
    // wrapping around and passing the test.
    if (bitOffset > totalBits || bitSize > totalBits - bitOffset)
        return std::nullopt;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bitSize; ++i) {
        const uint64_t bit = bitOffset + i;
        // Bit 0 is the lowest bit of the first byte, and a value may straddle bytes. Reading 8
        // bits at offset 4 from the bytes A0 05 takes 0xA as the low half and 0x5 as the high
        // half, giving 0x5A.
        if (data[bit / 8] & (1u << (bit % 8)))
            value |= uint32_t(1) << i;
    }
    return value;
}

Result<HidDescriptor> HidDescriptor::parse(const QByteArray &bytes)
{
    using R = Result<HidDescriptor>;
    if (bytes.size() > kMaxDescriptorBytes)
        return R::failure(QStringLiteral("report descriptor longer than %1 bytes").arg(kMaxDescriptorBytes));

    HidDescriptor d;
    GlobalState global;
    std::vector<GlobalState> pushed;
    LocalState local;
    int depth = 0;
    // Index of the latest outermost collection. It keeps its value after that collection closes,
    // so it means something only while depth is above 0.
    int currentTop = -1;
    int collectionsSeen = 0;
    // Bit offsets per report kind and id; input offsets live in m_inputBits.
    std::array<std::vector<uint64_t>, 2> otherBits{std::vector<uint64_t>(256, 0), std::vector<uint64_t>(256, 0)};

    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const size_t n = size_t(bytes.size());
    size_t pos = 0;

    // Minimum and maximum may come in either order; the range is stored once both are present.
    auto finishLocalRange = [&local]() {
        if (local.min && local.max) {
            local.segments.push_back({true, *local.min, *local.max});
            local.min.reset();
            local.max.reset();
        }
    };
    // A lone minimum or maximum names just that usage.
    auto flushLocal = [&local]() {
        if (local.min)
            local.segments.push_back({false, *local.min, *local.min});
        else if (local.max)
            local.segments.push_back({false, *local.max, *local.max});
        local.min.reset();
        local.max.reset();
    };

    while (pos < n) {
        const unsigned char prefix = p[pos];
        if (prefix == 0xFE) { // long item: skipped, but its length is checked
            // A long item has three header bytes: the prefix, the data length and a tag. They must
            // be present before the length is read.
            if (n - pos < 3)
                return R::failure(QStringLiteral("truncated long item at byte %1").arg(pos));
            const size_t dataSize = p[pos + 1];
            if (n - pos - 3 < dataSize)
                return R::failure(QStringLiteral("truncated long item at byte %1").arg(pos));
            pos += 3 + dataSize;
            continue;
        }
        const int sizeCode = prefix & 0x03;
        // Size code 3 means four data bytes, not three.
        const int dataBytes = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x03;
        const int tag = prefix >> 4;
        if (n - pos - 1 < size_t(dataBytes))
            return R::failure(QStringLiteral("truncated item at byte %1").arg(pos));
        uint32_t value = 0;
        // Data bytes are little-endian. For 26 FF 00 the prefix gives two data bytes, type Global
        // and tag 2, so the logical maximum becomes 0x00FF, or 255.
        for (int i = 0; i < dataBytes; ++i)
            value |= uint32_t(p[pos + 1 + i]) << (8 * i);
        const size_t itemPos = pos;
        pos += 1 + dataBytes;

        if (type == Main) {
            // Must run before the segments are used below, or a minimum or maximum without a
            // partner would be lost.
            flushLocal();
            if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
                const ReportKind kind = tag == 0x8 ? ReportKind::Input : tag == 0x9 ? ReportKind::Output : ReportKind::Feature;
                // Each report kind and id has its own running offset, so fields of different
                // reports may be interleaved in the descriptor. The tables have 256 entries, so
                // any 8-bit id is a valid index.
                uint64_t &offset = kind == ReportKind::Input ? d.m_inputBits[global.reportId]
                                                             : otherBits[kind == ReportKind::Output ? 0 : 1][global.reportId];
                const uint64_t bits = uint64_t(global.reportSize) * global.reportCount;
                // Size and count were capped when they were set, so neither the product nor this
                // sum can overflow 64 bits.
                if (offset + bits > kMaxReportBits)
                    return R::failure(QStringLiteral("report %1 longer than %2 bits").arg(global.reportId).arg(kMaxReportBits));
                HidField f;
                f.kind = kind;
                f.reportId = global.reportId;
                // Fields in nested collections are credited to the outermost one.
                f.collection = depth > 0 ? currentTop : -1;
                f.flags = value;
                f.bitOffset = offset;
                f.bitSize = global.reportSize;
                f.count = global.reportCount;
                f.logicalMin = global.logicalMin;
                // With a minimum of 0, a one-byte maximum of 0xFF means 255; with a negative
                // minimum the same byte means -1.
                f.logicalMax = global.logicalMin < 0 ? signedValue(global.logicalMaxRaw, global.logicalMaxBytes)
                                                     : int64_t(global.logicalMaxRaw);
                for (const LocalState::Seg &s : local.segments)
                    f.usages.push_back(resolve(s, global.usagePage));
                // Constant fields advance the offset too, as padding takes up room in the report.
                offset += bits;
                d.m_fields.push_back(std::move(f));
            } else if (tag == 0xA) { // collection
                if (depth >= kMaxCollectionDepth)
                    return R::failure(QStringLiteral("collections nested deeper than %1").arg(kMaxCollectionDepth));
                if (++collectionsSeen > kMaxCollections)
                    return R::failure(QStringLiteral("more than %1 collections").arg(kMaxCollections));
                // Nested collections count towards the limits but get no record of their own. The
                // first usage segment names the collection; without one, page and usage stay 0.
                if (depth == 0) {
                    HidCollection c;
                    c.type = uint8_t(value);
                    if (!local.segments.empty()) {
                        const UsageSegment u = resolve(local.segments.front(), global.usagePage);
                        c.usagePage = u.page;
                        c.usage = u.min;
                    }
                    d.m_collections.push_back(c);
                    currentTop = int(d.m_collections.size()) - 1;
                }
                ++depth;
            } else if (tag == 0xC) { // end collection
                if (depth == 0)
                    return R::failure(QStringLiteral("end of collection without a collection at byte %1").arg(itemPos));
                --depth;
            }
            // Local items apply to one main item only, and opening or closing a collection uses
            // them up as well.
            local.clear();
        } else if (type == Global) {
            switch (tag) {
            case 0x0: global.usagePage = uint16_t(value); break;
            case 0x1: global.logicalMin = signedValue(value, dataBytes); break;
            case 0x2: global.logicalMaxRaw = value; global.logicalMaxBytes = dataBytes; break;
            case 0x7:
                if (value > kMaxReportSizeBits)
                    return R::failure(QStringLiteral("report size %1 above %2 bits").arg(value).arg(kMaxReportSizeBits));
                global.reportSize = value;
                break;
            case 0x8:
                // Id 0 is refused, so a field with reportId 0 was declared while no report id was
                // in force.
                if (value == 0 || value > 255)
                    return R::failure(QStringLiteral("invalid report id %1").arg(value));
                global.reportId = uint8_t(value);
                d.m_usesReportIds = true;
                break;
            case 0x9:
                if (value > kMaxReportCount)
                    return R::failure(QStringLiteral("report count %1 above %2").arg(value).arg(kMaxReportCount));
                global.reportCount = value;
                break;
            case 0xA:
                if (int(pushed.size()) >= kMaxPushDepth)
                    return R::failure(QStringLiteral("more than %1 nested pushes").arg(kMaxPushDepth));
                pushed.push_back(global);
                break;
            case 0xB:
                if (pushed.empty())
                    return R::failure(QStringLiteral("pop without push at byte %1").arg(itemPos));
                global = pushed.back();
                pushed.pop_back();
                break;
            default: break; // physical range, unit and exponent carry no input
            }
        } else if (type == Local) {
            const PendingUsage u{value, dataBytes == 4};
            // The cap counts segments, not the usages in them: a range takes one entry however
            // wide it is.
            if (tag <= 0x2 && int(local.segments.size()) >= kMaxUsagesPerItem)
                return R::failure(QStringLiteral("more than %1 usages in one item").arg(kMaxUsagesPerItem));
            if (tag == 0x0) {
                flushLocal();
                local.segments.push_back({false, u, u});
            } else if (tag == 0x1) {
                // A second minimum before any maximum turns the first into a single usage. Minimum
                // 1, minimum 4, maximum 6 yields usage 1 and then the range 4..6.
                if (local.min)
                    flushLocal();
                local.min = u;
                finishLocalRange();
            } else if (tag == 0x2) {
                if (local.max)
                    flushLocal();
                local.max = u;
                finishLocalRange();
            }
        }
    }
    if (depth != 0)
        return R::failure(QStringLiteral("%1 collection(s) not closed").arg(depth));
    return d;
}

std::vector<uint8_t> HidDescriptor::inputReportIds() const
{
    if (!m_usesReportIds)
        return {0};
    std::vector<uint8_t> ids;
    // Input fields declared before the first report id carry id 0 and are left out.
    for (const HidField &f : m_fields)
        if (f.kind == ReportKind::Input && f.reportId != 0)
            ids.push_back(f.reportId);
    // Several fields can share an id, and std::unique drops only adjacent duplicates, hence the
    // sort first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

uint32_t HidDescriptor::inputReportBytes(uint8_t reportId) const
{
    // Bits are rounded up to whole bytes: 12 bits take 2 bytes, or 3 with the id byte. An id
    // without input fields gives just the id byte, or 0 when ids aren't used.
    return uint32_t((m_inputBits[reportId] + 7) / 8) + (m_usesReportIds ? 1 : 0);
}

std::vector<HidCaps> HidDescriptor::buttonCaps(int collection) const
{
    return inputCaps(collection, true);
}

std::vector<HidCaps> HidDescriptor::valueCaps(int collection) const
{
    return inputCaps(collection, false);
}

std::vector<HidCaps> HidDescriptor::inputCaps(int collection, bool buttons) const
{
    std::vector<HidCaps> caps;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const HidField &f = m_fields[i];
        if (f.kind != ReportKind::Input || f.isConstant() || f.isButton() != buttons)
            continue;
        if (collection >= 0 && f.collection != collection)
            continue;
        // A field without usages yields no entry. bitSize and count describe the whole field, so a
        // field with several segments repeats them in each entry.
        for (const UsageSegment &s : f.usages)
            caps.push_back({s.page, f.reportId, f.collection, s.isRange, s.min, s.max, f.bitSize, f.count,
                            f.logicalMin, f.logicalMax, int(i)});
    }
    return caps;
}

std::optional<uint8_t> HidDescriptor::reportIdOf(const QByteArray &report) const
{
    if (!m_usesReportIds)
        return uint8_t(0);
    if (report.isEmpty())
        return std::nullopt;
    return uint8_t(report[0]);
}

bool HidDescriptor::reportFits(const QByteArray &report, uint8_t reportId) const
{
    // Longer reports pass too; the extra bytes are not looked at.
    return uint64_t(report.size()) >= inputReportBytes(reportId);
}

std::optional<std::vector<uint16_t>> HidDescriptor::usages(const QByteArray &report, uint16_t usagePage,
                                                           int collection) const
{
    const std::optional<uint8_t> id = reportIdOf(report);
    // An id the descriptor doesn't declare for input still passes when its byte is present; no
    // field matches it then, and the result is an empty list rather than nullopt.
    if (!id || !reportFits(report, *id))
        return std::nullopt;
    const int skip = m_usesReportIds ? 1 : 0;
    const auto *data = reinterpret_cast<const unsigned char *>(report.constData()) + skip;
    const size_t size = size_t(report.size() - skip);

    std::vector<uint16_t> on;
    for (const HidField &f : m_fields) {
        if (f.kind != ReportKind::Input || f.reportId != *id || f.isConstant() || !f.isButton())
            continue;
        if (collection >= 0 && f.collection != collection)
            continue;
        // Zero bits would make the sign shift below undefined, and readBits() refuses more than
        // 32.
        if (f.bitSize == 0 || f.bitSize > 32 || f.usages.empty())
            continue;
        const uint32_t usageCount = f.usageCount();
        for (uint32_t i = 0; i < f.count; ++i) {
            const std::optional<uint32_t> raw = readBits(data, size, f.bitOffset + uint64_t(i) * f.bitSize, f.bitSize);
            if (!raw)
                break;
            uint16_t page = 0, usage = 0;
            if (f.isVariable()) {
                // In a variable field, element i is the state of usage i. If there are more
                // elements than usages, the last usage stands for the rest.
                if (*raw == 0 || !f.usageAt(i, page, usage, true))
                    continue;
            } else {
                // An array element holds an index into the usage list, offset
                // by the logical minimum; values outside the range mean none.
                int64_t v = int64_t(*raw);
                // With a negative minimum the element is signed and its top bit is extended by
                // hand: for 8 bits, 0xFF becomes 255 - 256 = -1.
                if (f.logicalMin < 0 && f.bitSize < 64 && (*raw >> (f.bitSize - 1)) & 1)
                    v -= int64_t(1) << f.bitSize;
                if (v < f.logicalMin || v > f.logicalMax)
                    continue;
                // With a logical range of 1..8 and usages 1..8, a raw 3 gives index 2 and so usage
                // 3, while a raw 0 was already dropped as out of range. Unlike variable fields,
                // the last usage is not repeated here.
                const int64_t index = v - f.logicalMin;
                if (index < 0 || index >= int64_t(usageCount) || !f.usageAt(uint32_t(index), page, usage, false))
                    continue;
                // Usage 0 stands for no control, so an idle array slot isn't listed as a pressed
                // button.
                if (usage == 0)
                    continue;
            }
            // Usages are added in field and element order without removing duplicates, so one
            // named by two active elements appears twice.
            if (page == usagePage)
                on.push_back(usage);
        }
    }
    return on;
}

std::optional<uint32_t> HidDescriptor::usageValue(const QByteArray &report, uint16_t usagePage, uint16_t usage,
                                                  int collection) const
{
    const std::optional<uint8_t> id = reportIdOf(report);
    if (!id || !reportFits(report, *id))
        return std::nullopt;
    const int skip = m_usesReportIds ? 1 : 0;
    const auto *data = reinterpret_cast<const unsigned char *>(report.constData()) + skip;
    const size_t size = size_t(report.size() - skip);

    for (const HidField &f : m_fields) {
        // Array fields count as buttons, so what remains is variable fields, where a usage's place
        // in the list is also its element number.
        if (f.kind != ReportKind::Input || f.reportId != *id || f.isConstant() || f.isButton())
            continue;
        if (collection >= 0 && f.collection != collection)
            continue;
        uint64_t start = 0;
        for (const UsageSegment &s : f.usages) {
            if (s.page == usagePage && usage >= s.min && usage <= s.max) {
                // For 8-bit fields at bit offset 16 with usages 0x30 and 0x31, usage 0x31 has
                // index 1 and is read at bit 24.
                const uint64_t index = start + (usage - s.min);
                // A usage list may be longer than the count; a usage past the last element has no
                // data here, and the search goes on.
                if (index < f.count)
                    return readBits(data, size, f.bitOffset + index * f.bitSize, f.bitSize);
            }
            start += s.length();
        }
    }
    return std::nullopt;
}

} // namespace pn::hid

/*
 * Turns JSON trees into text and text back into trees, and gives callers strict typed reads of
 * single values. Writing walks the tree recursively into one byte buffer, which either keeps the
 * whole text or, when a sink is given, is handed over and emptied as it fills. Parsing runs
 * nlohmann's SAX parser through a builder that counts open containers and ends the parse once
 * something lies too deep. Parse errors come back as failed results, while the typed readers at
 * the end throw.
 */
#include "common/Json.h"
#include "common/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace pn {

namespace {

// Works on UTF-8 bytes, not characters. The casts to uchar matter where char is signed: a byte
// such as 0xC3 would otherwise be negative, count as below 0x20 and be escaped.
void writeString(QByteArray &out, const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char *p = s.data();
    const char *const end = p + s.size();
    // Runs of characters that need no escape go out in one piece: picture
    // texts are long runs of them.
    while (p < end) {
        const char *run = p;
        while (p < end && uchar(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        if (p > run)
            out.append(run, qsizetype(p - run));
        if (p == end)
            break;
        const unsigned char c = uchar(*p++);
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        }
        }
    }
    out.append('"');
}

// Writes a document into `out`; with a sink, hands the text over in pieces
// of about kChunk bytes so that no whole copy of a large document is made.
class Writer {
public:
    static constexpr qsizetype kChunk = 1 << 20;

    Writer(QByteArray &out, bool indent, const JsonChunkSink *sink) : m_out(out), m_indent(indent), m_sink(sink)
    {
        // Pieces overshoot kChunk by whatever the last member added, so a quarter more is reserved
        // to avoid growing the buffer for ordinary members.
        if (m_sink)
            m_out.reserve(kChunk + kChunk / 4);
    }

    // False when the sink refused a piece; the rest was not written.
    bool write(const Json &v)
    {
        value(v, 0);
        // Hands over the remainder, however short; without a sink the text just stays in the
        // buffer.
        return flush(0);
    }

private:
    // Passes the buffer on once it holds at least atLeast bytes. The view given to the sink is
    // good only during the call, since the buffer is emptied and reused right after. A refusal is
    // remembered for good, so the sink is not called again.
    bool flush(qsizetype atLeast)
    {
        if (!m_sink || m_stopped || m_out.size() < atLeast)
            return !m_stopped;
        if (!m_out.isEmpty() && !(*m_sink)(QByteArrayView(m_out)))
            m_stopped = true;
        m_out.resize(0);
        return !m_stopped;
    }

    void newline(int depth)
    {
        m_out.append('\n');
        m_out.append(qsizetype(depth) * 4, ' ');
    }

    template <class Int>
    void integer(Int n)
    {
        // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
        // characters, so the conversion cannot run out of room.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        m_out.append(buf, qsizetype(r.ptr - buf));
    }

    void value(const Json &v, int depth)
    {
        if (m_stopped)
            return;
        switch (v.type()) {
        case Json::value_t::object: {
            if (v.empty()) { m_out.append("{}", 2); break; }
            m_out.append('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) m_out.append(',');
                first = false;
                if (m_indent) newline(depth + 1);
                writeString(m_out, it.key());
                m_out.append(m_indent ? ": " : ":");
                value(it.value(), depth + 1);
                // Flushing happens between members, never inside a string, so one string of 5 MiB
                // goes out in a single piece of more than 5 MiB.
                flush(kChunk);
            }
            if (m_indent) newline(depth);
            m_out.append('}');
            break;
        }
        case Json::value_t::array: {
            if (v.empty()) { m_out.append("[]", 2); break; }
            m_out.append('[');
            bool first = true;
            for (const auto &e : v) {
                if (!first) m_out.append(',');
                first = false;
                if (m_indent) newline(depth + 1);
                value(e, depth + 1);
                flush(kChunk);
            }
            if (m_indent) newline(depth);
            m_out.append(']');
            break;
        }
        case Json::value_t::string:
            writeString(m_out, v.get_ref<const std::string &>());
            break;
        case Json::value_t::boolean:
            m_out.append(v.get<bool>() ? "true" : "false");
            break;
        case Json::value_t::number_integer:
            integer(v.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            integer(v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // JSON has no text for NaN or the infinities, so they become null and read back as
            // null.
            m_out.append(std::isfinite(d) ? formatNumber(d).toLatin1() : QByteArray("null"));
            break;
        }
        case Json::value_t::null:
        case Json::value_t::discarded:
        case Json::value_t::binary:
            m_out.append("null", 4);
            break;
        }
    }

    QByteArray &m_out;
    const bool m_indent;
    const JsonChunkSink *m_sink;
    bool m_stopped = false;
};

} // namespace

QByteArray writeJson(const Json &value, JsonLayout layout)
{
    QByteArray out;
    appendJson(out, value, layout);
    return out;
}

void appendJson(QByteArray &out, const Json &value, JsonLayout layout)
{
    // Without a sink nothing can stop the writer, so its result carries no news and is dropped.
    Writer(out, layout == JsonLayout::Indented, nullptr).write(value);
}

bool writeJsonChunks(const Json &value, JsonLayout layout, const JsonChunkSink &sink)
{
    QByteArray buffer;
    return Writer(buffer, layout == JsonLayout::Indented, &sink).write(value);
}

namespace {

// Builds the document as nlohmann's own parser does, and stops at the first
// container, key or value nested deeper than kMaxJsonDepth. Called directly by
// the parser, so it costs nothing next to the parse itself (a parser callback
// would slow every event down).
class DepthLimitedBuilder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    using StringObserver = std::function<void(const std::string &)>;

    // The true lets the DOM builder throw on malformed text; parseJson catches that and takes its
    // message.
    DepthLimitedBuilder(Json &root, const StringObserver *onString) : m_dom(root, true), m_onString(onString) {}

    bool tooDeep() const { return m_tooDeep; }

    bool null() { return fits() && m_dom.null(); }
    bool boolean(bool v) { return fits() && m_dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return fits() && m_dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return fits() && m_dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t &s) { return fits() && m_dom.number_float(v, s); }
    bool string(Json::string_t &v)
    {
        if (!fits())
            return false;
        // The observer hears of a string before the document is known to be valid, so it may have
        // been told strings of a text that fails later.
        if (m_onString)
            (*m_onString)(v);
        return m_dom.string(v);
    }
    bool binary(Json::binary_t &v) { return fits() && m_dom.binary(v); }
    bool key(Json::string_t &v) { return fits() && m_dom.key(v); }
    bool start_object(std::size_t n)
    {
        if (!fits())
            return false;
        ++m_depth;
        return m_dom.start_object(n);
    }
    // Needs no depth check: an end only follows a start that was let through, which keeps the
    // count balanced.
    bool end_object()
    {
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t n)
    {
        if (!fits())
            return false;
        ++m_depth;
        return m_dom.start_array(n);
    }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &ex)
    {
        return m_dom.parse_error(position, token, ex);
    }

private:
    // Tested before a container is counted, so m_depth is the number of containers around the
    // item. Inside 256 arrays a number or one more empty array still passes; anything inside that
    // 257th array meets 257 > 256 and is refused. Returning false makes the parser stop.
    bool fits()
    {
        if (m_depth > kMaxJsonDepth)
            m_tooDeep = true;
        return !m_tooDeep;
    }

    Dom m_dom;
    const StringObserver *m_onString;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

Result<Json> parseJson(const QByteArray &utf8)
{
    return parseJson(utf8, {});
}

Result<Json> parseJson(const QByteArray &utf8, const std::function<void(const std::string &)> &onStringValue)
{
    const char *b = utf8.constData();
    const char *e = b + utf8.size();
    if (utf8.size() >= 3 && uchar(b[0]) == 0xEF && uchar(b[1]) == 0xBB && uchar(b[2]) == 0xBF)
        b += 3;
    Json root;
    DepthLimitedBuilder builder(root, onStringValue ? &onStringValue : nullptr);
    try {
        // The last argument makes the parse strict: anything but whitespace after the first value
        // is an error.
        const bool complete = Json::sax_parse(b, e, &builder, nlohmann::json::input_format_t::json, true);
        // Asked before the general failure, because a depth refusal also ends the parse with false
        // and would lose its own message.
        if (builder.tooDeep())
            return Result<Json>::failure(QStringLiteral("JSON nested too deeply"));
        if (!complete)
            return Result<Json>::failure(QStringLiteral("JSON parse failed"));
        return Result<Json>(std::move(root));
    } catch (const std::exception &ex) {
        if (builder.tooDeep())
            return Result<Json>::failure(QStringLiteral("JSON nested too deeply"));
        // Exceptions thrown by onStringValue end here too, if they derive from std::exception.
        return Result<Json>::failure(QString::fromUtf8(ex.what()));
    }
}

Result<Json> parseJson(const QString &text)
{
    return parseJson(text.toUtf8());
}

QString jsonString(const Json &value)
{
    if (!value.is_string())
        throw std::runtime_error("JSON value is not a string");
    const auto &s = value.get_ref<const std::string &>();
    // The length is passed along, so a string holding a NUL character is not cut there.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

qint64 jsonInteger(const Json &value)
{
    // 2^63 and above come as unsigned numbers; taken as qint64 they would
    // wrap to negative ones.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw std::runtime_error("JSON integer out of range");
        return qint64(v);
    }
    // Also true for unsigned numbers, so the range check above has to come first.
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies just under 2^63 (about 9.223e18), beyond which the cast would be
        // undefined. 5.0 gives 5; 5.5 and 1e19 fall through to the throw.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    throw std::runtime_error("JSON value is not an integer");
}

double jsonNumber(const Json &value)
{
    if (!value.is_number())
        throw std::runtime_error("JSON value is not a number");
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
    return value.get<double>();
}

bool jsonBool(const Json &value)
{
    if (!value.is_boolean())
        throw std::runtime_error("JSON value is not a boolean");
    return value.get<bool>();
}

} // namespace pn

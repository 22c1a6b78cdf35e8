#include "common/Json.h"
#include "common/NumberText.h"

#include <cmath>
#include <stdexcept>

namespace pn {

namespace {

void writeString(QByteArray &out, const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default:
            if (c < 0x20) {
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, 6);
            } else {
                out.append(char(c));
            }
        }
    }
    out.append('"');
}

void newline(QByteArray &out, int depth)
{
    out.append('\n');
    out.append(QByteArray(depth * 4, ' '));
}

void writeValue(QByteArray &out, const Json &v, bool indent, int depth)
{
    switch (v.type()) {
    case Json::value_t::object: {
        if (v.empty()) { out.append("{}", 2); break; }
        out.append('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.append(',');
            first = false;
            if (indent) newline(out, depth + 1);
            writeString(out, it.key());
            out.append(indent ? ": " : ":");
            writeValue(out, it.value(), indent, depth + 1);
        }
        if (indent) newline(out, depth);
        out.append('}');
        break;
    }
    case Json::value_t::array: {
        if (v.empty()) { out.append("[]", 2); break; }
        out.append('[');
        bool first = true;
        for (const auto &e : v) {
            if (!first) out.append(',');
            first = false;
            if (indent) newline(out, depth + 1);
            writeValue(out, e, indent, depth + 1);
        }
        if (indent) newline(out, depth);
        out.append(']');
        break;
    }
    case Json::value_t::string:
        writeString(out, v.get_ref<const std::string &>());
        break;
    case Json::value_t::boolean:
        out.append(v.get<bool>() ? "true" : "false");
        break;
    case Json::value_t::number_integer:
        out.append(QByteArray::number(qint64(v.get<std::int64_t>())));
        break;
    case Json::value_t::number_unsigned:
        out.append(QByteArray::number(quint64(v.get<std::uint64_t>())));
        break;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        out.append(std::isfinite(d) ? formatNumber(d).toLatin1() : QByteArray("null"));
        break;
    }
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        out.append("null", 4);
        break;
    }
}

} // namespace

QByteArray writeJson(const Json &value, JsonLayout layout)
{
    QByteArray out;
    writeValue(out, value, layout == JsonLayout::Indented, 0);
    return out;
}

Result<Json> parseJson(const QByteArray &utf8)
{
    const char *b = utf8.constData();
    const char *e = b + utf8.size();
    if (utf8.size() >= 3 && uchar(b[0]) == 0xEF && uchar(b[1]) == 0xBB && uchar(b[2]) == 0xBF)
        b += 3;
    bool tooDeep = false;
    Json::parser_callback_t guard = [&tooDeep](int depth, Json::parse_event_t, Json &) {
        if (depth > kMaxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    try {
        Json j = Json::parse(b, e, guard, true);
        if (tooDeep)
            return Result<Json>::failure(QStringLiteral("JSON nested too deeply"));
        return j;
    } catch (const std::exception &ex) {
        if (tooDeep)
            return Result<Json>::failure(QStringLiteral("JSON nested too deeply"));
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
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

qint64 jsonInteger(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    throw std::runtime_error("JSON value is not an integer");
}

double jsonNumber(const Json &value)
{
    if (!value.is_number())
        throw std::runtime_error("JSON value is not a number");
    return value.get<double>();
}

bool jsonBool(const Json &value)
{
    if (!value.is_boolean())
        throw std::runtime_error("JSON value is not a boolean");
    return value.get<bool>();
}

} // namespace pn

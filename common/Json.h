#pragma once
// JSON for every file and message. Key order is part of each format, so
// documents are built as nlohmann::ordered_json (members stay in insertion
// order) and written by our own writer:
//   - only '"', '\\' and control characters are escaped, other characters
//     go out as UTF-8;
//   - a float that is whole is written as an integer, others with up to 15
//     significant digits and a '.' point;
//   - compact: no whitespace between tokens; indented: a line per member
//     and four blanks per level.
#include "common/Result.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <string>
#include <nlohmann/json.hpp>

namespace pn {

using Json = nlohmann::ordered_json;

enum class JsonLayout { Compact, Indented };

QByteArray writeJson(const Json &value, JsonLayout layout = JsonLayout::Compact);
// Appends the text to `out`.
void appendJson(QByteArray &out, const Json &value, JsonLayout layout = JsonLayout::Compact);
// Takes one piece of the text; false stops the writing.
using JsonChunkSink = std::function<bool(QByteArrayView piece)>;
// Hands the text to `sink` in pieces of about a mebibyte, in order, so that a
// large document is never held whole as text. False when the sink stopped it.
bool writeJsonChunks(const Json &value, JsonLayout layout, const JsonChunkSink &sink);
inline QString writeJsonText(const Json &value, JsonLayout layout = JsonLayout::Compact)
{
    return QString::fromUtf8(writeJson(value, layout));
}

inline constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 JSON text; a leading byte-order mark is skipped. Nesting
// deeper than kMaxJsonDepth is refused.
Result<Json> parseJson(const QByteArray &utf8);
// The same, telling `onStringValue` each string value (not key) as it is
// read, before the rest of the text is parsed.
Result<Json> parseJson(const QByteArray &utf8, const std::function<void(const std::string &)> &onStringValue);
Result<Json> parseJson(const QString &text);

// Typed access for readers that treat a value of the wrong type as an error.
QString jsonString(const Json &value); // throws std::runtime_error unless a string
qint64 jsonInteger(const Json &value); // throws unless an integer, or a float that is whole
double jsonNumber(const Json &value);  // throws unless a number
bool jsonBool(const Json &value);      // throws unless a boolean

inline Json toJson(const QString &s) { return Json(s.toUtf8().toStdString()); }

} // namespace pn

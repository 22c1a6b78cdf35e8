#pragma once
// Numbers as text, never through the user's locale: the decimal point is
// always ".".
#include <QString>
#include <QStringView>
#include <optional>

namespace pn {

enum class HexPrefix { Refused, Accepted };

// Whole number with an optional sign. With HexPrefix::Accepted, "$1F" and
// "0x1F" are read as hexadecimal. Surrounding blanks are not accepted.
std::optional<qint64> parseInteger(QStringView text, HexPrefix hex = HexPrefix::Refused);
// Same, limited to the 32-bit range.
std::optional<int> parseInt32(QStringView text, HexPrefix hex = HexPrefix::Refused);
// Decimal number with "." as the point; with acceptComma a "," is read as the point too.
std::optional<double> parseDecimal(QStringView text, bool acceptComma = false);

// A whole value is written as an integer; otherwise up to 15 significant digits.
QString formatNumber(double value);

} // namespace pn

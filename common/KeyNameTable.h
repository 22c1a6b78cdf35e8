#pragma once
// The key-name table shared by every key text in the system: 123 lines of a
// Windows virtual-key code ("0x" and two upper-case hex digits), "=" and the
// key's name. The order matters: lookups take the first match.
#include <QStringList>

namespace pn {

// The table's lines, decoded from the stored text, in stored order.
QStringList keyNameTableLines();
// The stored text itself (1907 characters of base64, closing "=" left off).
const char *keyNameTableBase64();

} // namespace pn

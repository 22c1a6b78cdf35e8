#pragma once
// Qt key codes to the Windows virtual-key codes of the key-name table
// (common/KeyNameTable.h), for the fields and dialogs that capture a key by
// letting the user press it.
//
// Punctuation follows the US layout, the one the table's punctuation names
// were written for: a shifted symbol gives the code of the key it sits on
// ("!" gives 0x31, ":" gives 0xBA), so the captured key is the key pressed.
#include <QString>
#include <Qt>

namespace pn {

// The virtual-key code of a pressed key, 0 when it has none. With
// Qt::KeypadModifier, digits and operators give the number-pad codes
// (0x60-0x6F); the keypad's Enter gives 0x0D like the main Enter.
int virtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});

// The code text that TPnKeys::KeyName and ApplyKey take: "0x" and two
// upper-case hex digits ("0x41" for A). Only the low byte counts, as it
// does for a code with shift-state bits above it.
QString virtualKeyCodeText(int virtualKey);

} // namespace pn

#pragma once
// Windows virtual-key codes of the key-name table to Linux input key codes.
// Navigation keys, the Windows keys, right Ctrl/Alt and keypad "/" map to
// the real keys, never to their keypad twins, so LEFT ARROW stays an arrow
// whatever Num Lock says. Punctuation keys map by their position on a US
// keyboard, as the virtual-key codes are defined.
namespace pn::keyout {

// 0 when the code has no key (mouse buttons, unknown codes).
int linuxKeyCode(int virtualKey);
// The X key code under the evdev keymap every current X server uses; 0 when
// the key has none (X key codes stop at 255).
int xKeyCode(int virtualKey);
// Every Linux key code the table can produce, for enabling them on a device.
const int *allLinuxKeyCodes(int *count);

} // namespace pn::keyout

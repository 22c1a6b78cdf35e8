// A key pressed in a capture field must come out as the key-name table's
// name for it, through the code text that TPnKeys takes.
#include "common/PnKeys.h"
#include "common/QtVirtualKeys.h"

#include <gtest/gtest.h>

// Each row goes the way a captured key goes: Qt key and modifiers to a virtual key code, the code
// to text such as "0x41", and that text to the name KeyName finds for it, here "A".
TEST(QtVirtualKeys, PressedKeysGiveTheirTableNames)
{
    // `none` is default-constructed, which for QFlags means no bit is set. The pad flag is what
    // tells otherwise equal keys apart: Key_Plus gives "+" without it and "Num +" with it.
    const Qt::KeyboardModifiers none, pad = Qt::KeypadModifier, shift = Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char *name;
    };
    // Names are compared exactly, so the blank at the end of "ENTER " and the mixed case of "Num
    // 5" and "NUM /" count. Tidying one here breaks the match.
    const Case cases[] = {
        {Qt::Key_A, none, "A"},
        {Qt::Key_Z, shift, "Z"},
        {Qt::Key_0, none, "0"},
        {Qt::Key_5, pad, "Num 5"},
        {Qt::Key_9, pad, "Num 9"},
        {Qt::Key_Return, none, "ENTER "},
        {Qt::Key_Enter, pad, "ENTER "},
        {Qt::Key_Escape, none, "ESC"},
        {Qt::Key_Tab, none, "TAB"},
        {Qt::Key_Backtab, shift, "TAB"},
        {Qt::Key_Space, none, "SPACEBAR"},
        {Qt::Key_F1, none, "F1"},
        {Qt::Key_F16, none, "F16"},
        {Qt::Key_Left, none, "LEFT ARROW"},
        {Qt::Key_Home, pad, "HOME"}, // the pad's 7 with Num Lock off
        {Qt::Key_Control, none, "CTRL"},
        {Qt::Key_Shift, shift, "SHIFT"},
        {Qt::Key_Alt, none, "ALT"},
        {Qt::Key_Meta, none, "Left Windows"},
        {Qt::Key_Menu, none, "Applications"},
        {Qt::Key_Print, none, "PRINT SCREEN"},
        {Qt::Key_NumLock, pad, "NUM LOCK"},
        {Qt::Key_Plus, none, "+"},
        {Qt::Key_Plus, pad, "Num +"},
        {Qt::Key_Minus, none, "-"},
        {Qt::Key_Minus, pad, "Num -"},
        {Qt::Key_Asterisk, pad, "Num *"},
        {Qt::Key_Slash, pad, "NUM /"},
        {Qt::Key_Period, pad, "NUM ,"},
        {Qt::Key_Comma, pad, "NUM ,"},
        {Qt::Key_Period, none, "."},
        {Qt::Key_Slash, none, "*"},      // 0xBF: the table's name for that key
        {Qt::Key_Exclam, shift, "1"},    // Shift+1 is still the 1 key
        {Qt::Key_ParenRight, shift, "0"},
        {Qt::Key_Colon, shift, "]"},     // 0xBA
        {Qt::Key_QuoteLeft, none, "]"},  // 0xC0
        {Qt::Key_Backslash, none, "\\"},
        {Qt::Key_QuoteDbl, shift, "\""},
        {Qt::Key_BracketLeft, none, ";"}, // 0xDB
    };
    TPnKeys keys;
    for (const Case &c : cases) {
        const int vk = pn::virtualKeyFromQtKey(c.key, c.mods);
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. std::hex
        // stays on for the rest of the message and covers both numbers.
        EXPECT_EQ(keys.KeyName(pn::virtualKeyCodeText(vk)), QString::fromUtf8(c.name))
            << "Qt key 0x" << std::hex << c.key << " gave 0x" << vk;
    }
}

// Zero is the answer for "no code". Zero and a negative key must end there too.
TEST(QtVirtualKeys, KeysWithoutACodeGiveNothing)
{
    for (int key : {int(Qt::Key_Adiaeresis), int(Qt::Key_VolumeUp), int(Qt::Key_unknown), 0, -5})
        EXPECT_EQ(pn::virtualKeyFromQtKey(key), 0) << key;
}

TEST(QtVirtualKeys, CodeTextIsTwoUpperCaseDigits)
{
    EXPECT_EQ(pn::virtualKeyCodeText(0x41), QStringLiteral("0x41"));
    EXPECT_EQ(pn::virtualKeyCodeText(0x0D), QStringLiteral("0x0D"));
    EXPECT_EQ(pn::virtualKeyCodeText(0xBA), QStringLiteral("0xBA"));
    // Zero is formatted like any other code, so the text alone does not tell that no key was
    // found; the number has to be checked before.
    EXPECT_EQ(pn::virtualKeyCodeText(0), QStringLiteral("0x00"));
    // Only the low byte is kept: 0x0141 loses its 0x01 and gives 0x41.
    EXPECT_EQ(pn::virtualKeyCodeText(0x0141), QStringLiteral("0x41"));
}

#pragma once
// Pictures of the toolbar buttons and of the sixteen object kinds in the
// palette, drawn in code (the program ships no picture files). Light
// strokes for the dark toolbar; each kind shows what it looks like on a
// panel, so no two are alike.
#include <QIcon>

inline constexpr int kPaletteIconSize = 42;

// The picture of a kind code (101 ... 118); a plain tile for another code.
QIcon PnKindIcon(int kindCode);
// The Objects button: a few kinds together.
QIcon PnObjectsIcon();
// A toolbar button's picture by the button's name ("btn_New", "btn_open"
// ...); a plain tile for a name without one.
QIcon PnToolbarIcon(const QString &buttonName);

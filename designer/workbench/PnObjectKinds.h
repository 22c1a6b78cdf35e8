#pragma once
// The sixteen object kinds the designer places: the kind code of the
// palette and the "Add Object" menu, the class name the object factory
// knows, the palette button and its caption, the menu caption (empty: not
// in that menu). Rows are in palette order.
#include <QString>
#include <span>

inline constexpr int kKindSelect = 100;

struct TPnObjectKind {
    int Code;
    const char16_t *ClassName;
    const char16_t *ButtonName;
    const char16_t *Caption;
    const char16_t *MenuCaption;
};

std::span<const TPnObjectKind> PnObjectKinds();
// The row of a kind code, or null for a code outside the table.
const TPnObjectKind *PnObjectKindByCode(int code);
// The kinds in the order of the canvas menu's "Add Object" items.
std::span<const int> PnAddObjectMenuOrder();

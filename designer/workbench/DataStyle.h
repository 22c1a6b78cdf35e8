#pragma once
// The look the designer's windows share: one style sheet, set on the main
// window and on the dialogs it opens.
#include <QString>

class TDataModuleStyle {
public:
    TDataModuleStyle();
    QString StyleBookPn;
};

#pragma once
// The property panels of the text, icon and image buttons.
#include "designer/workbench/PnSettingsForm.h"

class TPnButtonSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnButtonSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnButtonObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnIconButtonSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnIconButtonSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnIconButtonObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnImageButtonSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnImageButtonSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnImageButtonObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

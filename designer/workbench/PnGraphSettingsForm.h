#pragma once
// The property panel of the line graph.
#include "designer/workbench/PnSettingsForm.h"

class TPnGraphSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnGraphSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnGraphObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

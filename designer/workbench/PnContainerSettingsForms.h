#pragma once
// The property panels of the layout, grid layout, page control and plug-in canvas.
#include "designer/workbench/PnSettingsForm.h"

class TPnLayoutSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnLayoutSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnLayoutObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnGridLayoutSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnGridLayoutSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnGridLayoutObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnPageControlSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnPageControlSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnPageControlObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnPluginSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnPluginSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnPluginCanvas")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

#pragma once
// The property panels of the slider, progress bar, percentage circle, LED display and VU meter.
#include "designer/workbench/PnSettingsForm.h"

class TPnSliderSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnSliderSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnSliderObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnProgressBarSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnProgressBarSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnProgressObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnProgressCircleSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnProgressCircleSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnPercentageCircleObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnLedDisplaySettingsForm final : public TPnSettingsForm {
public:
    explicit TPnLedDisplaySettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnLedObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnVuMeterSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnVuMeterSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnVuMeterObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

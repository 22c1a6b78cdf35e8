#pragma once
// The property panel of the line graph.
#include "designer/workbench/PnGaugeSettingsForms.h"

class TPnGraphSettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnGraphSettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnGraphObject")) {}

    // The X-axis labels in the text dialog, one a line.
    void btn_xaxis_editClick();
    // The series dialog; its "Close" writes back and repaints.
    void btn_data_sourcesClick();

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

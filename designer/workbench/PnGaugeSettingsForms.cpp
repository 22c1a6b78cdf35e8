#include "designer/workbench/PnGaugeSettingsForms.h"

void TPnSliderSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnProgressBarSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnProgressCircleSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnLedDisplaySettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnVuMeterSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

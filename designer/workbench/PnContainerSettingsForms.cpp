#include "designer/workbench/PnContainerSettingsForms.h"

void TPnLayoutSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnGridLayoutSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnPageControlSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnPluginSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

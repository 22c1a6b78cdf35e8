#include "designer/workbench/PnButtonSettingsForms.h"

void TPnButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnIconButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnImageButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

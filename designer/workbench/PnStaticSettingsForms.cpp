#include "designer/workbench/PnStaticSettingsForms.h"

void TPnLabelSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnImageSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

void TPnShapeSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

#include "designer/workbench/PnGraphSettingsForm.h"

void TPnGraphSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
}

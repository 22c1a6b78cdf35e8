#pragma once
// Which property panel edits which kind. The class name of the selected
// object picks the panel; names compare exactly.
#include "designer/workbench/PnSettingsForm.h"

#include <memory>

// A built panel for the class, or null for a class without one.
std::unique_ptr<TPnSettingsForm> CreateSettingsForm(const QString &className, TMainModule &module);

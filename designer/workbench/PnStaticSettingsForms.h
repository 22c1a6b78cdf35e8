/*
 * Declares three panels that differ in the kind name they give the base form and in the rows they
 * build.
 */
#pragma once
// The property panels of the label, image and shape kinds.
#include "designer/workbench/PnSettingsForm.h"

class TPnLabelSettingsForm final : public TPnSettingsForm {
public:
    // The name must fit the type BuildRows edits: the base refuses objects of another kind by it,
    // while Edited casts without a check.
    explicit TPnLabelSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnLabelObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnImageSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnImageSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnImageObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnShapeSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnShapeSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnShapeObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

#pragma once
// The property panels of the layout, grid layout, page control and plug-in canvas.
#include "designer/workbench/PnSettingsForm.h"

class QListWidget;

class TPnLayoutSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnLayoutSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnLayoutObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnGridLayoutSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnGridLayoutSettingsForm(TMainModule &module)
        : TPnSettingsForm(module, QStringLiteral("TPnGridLayoutObject"))
    {
    }

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnPageControlSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnPageControlSettingsForm(TMainModule &module)
        : TPnSettingsForm(module, QStringLiteral("TPnPageControlObject"))
    {
    }

    // Also refills the page list, which leaves no line selected.
    void LoadFromObject() override;
    // One line per page, the page's name; line i stands for page i.
    void FillPageList();
    // A new page, made active, written back (the tree then lists it), and
    // the list refilled.
    void btn_addClick();
    // The selected line's page becomes the active one; no line selected
    // changes nothing. Writes back in either case.
    void lb_pagesClick();

    QListWidget *lb_pages = nullptr;

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnPluginSettingsForm final : public TPnSettingsForm {
public:
    explicit TPnPluginSettingsForm(TMainModule &module) : TPnSettingsForm(module, QStringLiteral("TPnPluginCanvas")) {}

    // The variable picker; a picked name becomes the canvas name.
    void btn_name_editClick();

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

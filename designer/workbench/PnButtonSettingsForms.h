#pragma once
// The property panels of the text, icon and image buttons.
#include "common/PnKeys.h"
#include "designer/workbench/PnSettingsForm.h"

class QPushButton;
class TPnKeyField;

// What the three button panels share: the key objects behind the two key
// fields, the action buttons and the rows that follow "Toggle Button".
class TPnButtonPanel : public TPnSettingsForm {
public:
    using TPnSettingsForm::TPnSettingsForm;

    // Also enables the Key OFF row and "(OFF) Actions" only for a toggle.
    void UpdateEditButtons() override;
    // The action-script dialog on ActionsOn / ActionsOff; OK stores the
    // text, with no write-back of the rows. A new text is told through
    // OnObjectChange, so the project counts as changed.
    void btn_actions_onClick();
    void btn_actions_offClick();

    // Hold the modifiers and key name of the field between key presses.
    TPnKeys KeyOn;
    TPnKeys KeyOff;

protected:
    void editActions(QString TPnCustomObject::*actions);
    // Group, Toggle Button, then extra (the icon rows), System Menu, Blink,
    // Blink Interval, Key ON and Key OFF.
    void ButtonSettingsRows(TPnPanelRows &rows, const std::function<void()> &extra = {});
    void ActionRows(TPnPanelRows &rows);
    // The whole text button panel; the icon button panel adds its rows
    // after "Toggle Button" (iconRows) and its pictures at the end.
    void CaptionButtonRows(TPnPanelRows &rows, const std::function<void()> &iconRows = {},
                           const std::function<void()> &iconPictures = {});

private:
    QWidget *m_keyOffRow = nullptr;
    QPushButton *m_actionsOff = nullptr;
    QWidget *m_toggle = nullptr;
};

class TPnButtonSettingsForm final : public TPnButtonPanel {
public:
    explicit TPnButtonSettingsForm(TMainModule &module) : TPnButtonPanel(module, QStringLiteral("TPnButtonObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnIconButtonSettingsForm final : public TPnButtonPanel {
public:
    explicit TPnIconButtonSettingsForm(TMainModule &module)
        : TPnButtonPanel(module, QStringLiteral("TPnIconButtonObject"))
    {
    }

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnImageButtonSettingsForm final : public TPnButtonPanel {
public:
    explicit TPnImageButtonSettingsForm(TMainModule &module)
        : TPnButtonPanel(module, QStringLiteral("TPnImageButtonObject"))
    {
    }

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

#pragma once
// The Editor Settings dialog: handle size, selection colour, design frames
// and the debug log, read from and written into the settings store.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TPnColorBox;
class TPnDialogService;
class TPnSettings;

class TEditorSettingsForm final : public QDialog {
    Q_OBJECT
public:
    TEditorSettingsForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Fills the controls from the store and shows the dialog; true when it
    // closed with Ok, the store then holding the new values.
    bool Execute(TPnSettings *store);

    TPnSettings *Settings = nullptr; // not owned
    QLineEdit *e_select_box_size;
    TPnColorBox *cb_color_box;
    QCheckBox *cb_design_frame;
    QCheckBox *cb_debug_log;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void btn_okClick();

    TPnDialogService &m_dialogs;
};

#pragma once
// The rules dialog over a project's rule list: one grid row per rule
// (Variable, Value, Action). Edits go into the rules as each cell edit ends
// and Add appends a rule, so there is nothing to cancel. The list is not
// owned and must outlive Execute.
#include "designer/model/PnProjectContainer.h"

#include <QDialog>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class TMainModule;
class TPnDialogService;

class TActionsForm final : public QDialog {
    Q_OBJECT
public:
    explicit TActionsForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Fills the grid and shows the dialog; true when closed with Close.
    bool Execute(TPnActionsList &actions);

    QTableWidget *sg_GridList;
    QWidget *rect_bottom;
    QPushButton *btn_add;
    QPushButton *btn_ok;

private:
    void fillGrid();
    void sg_GridListEditingDone(int column, int row);
    void btn_addClick();

    TPnDialogService &m_dialogs;
    TPnActionsList *m_actions = nullptr; // not owned; set while Execute runs
    bool m_filling = false;
};

// Lets the container's EditActions show this dialog, centred on `parent`,
// without the model knowing of any widget. The hook holds the module and
// the parent; both must outlive the container (the main window owns it).
void InstallActionsEditor(TPnProjectContainer &project, TMainModule &module, QWidget *parent);

/*
 * Shows a rule list in a grid and writes each cell change straight back into it. Execute lends the
 * list to the form, fills the grid and runs the dialog; row numbers are the link between grid and
 * list, so both must keep the same order. Add changes the list first and then refills the grid
 * from it. InstallActionsEditor hooks the dialog into the project container.
 */
#include "designer/workbench/ActionsWin.h"
#include "common/look/PnLook.h"
#include "designer/workbench/DialogBar.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TActionsForm::TActionsForm(TPnDialogService &dialogs, QWidget *parent) : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ActionsForm"));
    setWindowTitle(QStringLiteral("Actions"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    pn::look::resizeToFit(this, QSize(1464, 678));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    sg_GridList = new QTableWidget(0, 4, this);
    sg_GridList->setObjectName(QStringLiteral("sg_GridList"));
    sg_GridList->setHorizontalHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Value"), QStringLiteral("Action"), QString()});
    // The four widths add up to 1400, which leaves room within the preferred width of 1464.
    sg_GridList->setColumnWidth(0, 250);
    sg_GridList->setColumnWidth(1, 200);
    sg_GridList->setColumnWidth(2, 900);
    sg_GridList->setColumnWidth(3, 50);
    sg_GridList->verticalHeader()->setVisible(false);
    layout->addWidget(sg_GridList, 1);

    rect_bottom = new QWidget(this);
    rect_bottom->setObjectName(QStringLiteral("rect_bottom"));
    rect_bottom->setFixedHeight(56);
    auto *bar = new QHBoxLayout(rect_bottom);
    btn_add = new QPushButton(QStringLiteral("Add"), rect_bottom);
    btn_add->setObjectName(QStringLiteral("btn_add"));
    btn_ok = new QPushButton(QStringLiteral("Close"), rect_bottom);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    bar->addWidget(btn_add);
    bar->addStretch(1);
    bar->addWidget(btn_ok);
    layout->addWidget(rect_bottom);

    // The signal gives row before column, the handler takes column before row, so the two are
    // swapped here.
    connect(sg_GridList, &QTableWidget::cellChanged, this,
            [this](int row, int column) { sg_GridListEditingDone(column, row); });
    connect(btn_add, &QPushButton::clicked, this, &TActionsForm::btn_addClick);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Return on a cell (or ending a cell's edit) must not add a rule.
    ReturnPressesNoButton(this);
}

bool TActionsForm::Execute(TPnActionsList &actions)
{
    // Set before fillGrid, which reads it, and cleared after the dialog so that a later signal
    // cannot reach a list that may be gone.
    m_actions = &actions;
    fillGrid();
    const bool ok = m_dialogs.Execute(*this);
    m_actions = nullptr;
    return ok;
}

void TActionsForm::fillGrid()
{
    // Setting cell text fires cellChanged as well. Without this flag the handler would write a
    // rule back from a row that is only partly filled.
    m_filling = true;
    const int count = m_actions ? int(m_actions->size()) : 0;
    sg_GridList->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const TPnCActionsObject &rule = *(*m_actions)[size_t(row)];
        const QString cells[3] = {rule.Variable, rule.Value, rule.Actions};
        for (int column = 0; column < 3; ++column) {
            // Existing items are reused and only new rows get fresh ones, which the table then
            // owns.
            if (QTableWidgetItem *item = sg_GridList->item(row, column))
                item->setText(cells[column]);
            else
                sg_GridList->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    m_filling = false;
}

void TActionsForm::sg_GridListEditingDone(int, int row)
{
    // The row check also keeps a grid row without a matching rule from indexing past the list.
    if (m_filling || !m_actions || row < 0 || row >= int(m_actions->size()))
        return;
    auto cell = [this, row](int column) {
        const QTableWidgetItem *item = sg_GridList->item(row, column);
        return item ? item->text() : QString();
    };
    TPnCActionsObject &rule = *(*m_actions)[size_t(row)];
    // All three columns are read whichever one changed; a cell without an item counts as empty
    // text.
    rule.Variable = cell(0);
    rule.Value = cell(1);
    rule.Actions = cell(2);
}

void TActionsForm::btn_addClick()
{
    if (!m_actions)
        return;
    m_actions->push_back(std::make_unique<TPnCActionsObject>());
    // A full refill loses nothing, since finished edits are already in the rules.
    fillGrid();
}

void InstallActionsEditor(TPnProjectContainer &project, TMainModule &module, QWidget *parent)
{
    // The guarded pointer becomes null if the parent is destroyed, and the form then opens without
    // one. Execute's result is not needed because the edits are already in the list.
    project.ActionsEditor = [&module, owner = QPointer<QWidget>(parent)](TPnActionsList &actions) {
        TActionsForm form(module.Dialogs(), owner.data());
        form.Execute(actions);
    };
}

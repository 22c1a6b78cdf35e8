/*
 * Lets the user tie variables and keys to controller inputs, working on a private copy of the map
 * that is loaded from mapping.cfg and written back only by the Close label. The list shows either
 * the variables or the keys, and its rows carry the index of their map entry. A double-click marks
 * a row as waiting in WaitingRow; the next release reported through the module's OnControllerLearn
 * hook fills that row and its entry, while a mouse press in the list ends the waiting. The hook is
 * taken in the constructor and given back when the dialog ends.
 */
#include "server/windows/MappingForm.h"

#include "server/windows/KeyInputWin.h"
#include "server/windows/MappingLook.h"
#include "server/windows/MappingWin.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"

#include "common/LogFile.h"
#include "server/core/ControllerMap.h"
#include "server/core/MainModuleWin.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

namespace {

// These numbers must match the order of the header labels and of the strings that RefreshList()
// puts into a row.
enum Column { ColumnName = 0, ColumnInput = 1, ColumnController = 2, ColumnReset = 3 };

// Only a text for the user. Whether a row is waiting is decided by WaitingRow, and this text never
// enters the map.
const QString kWaiting = QStringLiteral("waiting input");

} // namespace

TMappingForm::TMappingForm(TAppServerModule *module, QWidget *parent)
    : QDialog(parent), EditMap(std::make_unique<TControllerMap>()), m_module(module)
{
    using namespace pn::mappinglook;
    setWindowTitle(QStringLiteral("Mapping"));
    setObjectName(QStringLiteral("MappingForm"));
    // 895 x 948 where the screen has room; on a smaller one the list
    // scrolls between the two bars.
    pn::look::resizeToFit(this, QSize(895, 948));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QFrame *top = panel(this, kBarColour, QStringLiteral("PanelBar"));
    top->setFixedHeight(57);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 8, 8, 8);
    lab_variable = new TPnHoverLabel(QStringLiteral("Variable"), true, top);
    lab_key = new TPnHoverLabel(QStringLiteral("Key"), true, top);
    lab_close = new TPnHoverLabel(QStringLiteral("Close"), true, top);
    for (TPnHoverLabel *l : {lab_variable, lab_key, lab_close})
        captionFont(l);
    topLayout->addWidget(lab_variable);
    topLayout->addWidget(lab_key);
    topLayout->addStretch(1);
    topLayout->addWidget(lab_close);
    outer->addWidget(top);

    MappingListView = new QTreeWidget(this);
    MappingListView->setObjectName(QStringLiteral("MappingListView"));
    MappingListView->setRootIsDecorated(false);
    MappingListView->setSelectionMode(QAbstractItemView::SingleSelection);
    MappingListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    MappingListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MappingListView->setColumnCount(4);
    MappingListView->setHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Input"), QStringLiteral("Controller"), QStringLiteral("reset")});
    MappingListView->headerItem()->setTextAlignment(ColumnReset, Qt::AlignCenter);
    MappingListView->setColumnWidth(ColumnName, 280);
    MappingListView->setColumnWidth(ColumnInput, 80);
    MappingListView->setColumnWidth(ColumnController, 400);
    MappingListView->setColumnWidth(ColumnReset, 90);
    {
        QPalette p = MappingListView->palette();
        p.setColor(QPalette::Base, QColor(kAreaColour));
        p.setColor(QPalette::Text, pn::serverlook::kText);
        MappingListView->setPalette(p);
        MappingListView->setFont(pn::serverlook::arialPixels(19));
        MappingListView->setFrameShape(QFrame::NoFrame);
    }
    MappingListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events in an item view go to its viewport, not to the view itself, so the filter has
    // to sit there.
    MappingListView->viewport()->installEventFilter(this);
    outer->addWidget(MappingListView, 1);

    QFrame *bottom = panel(this, kBarColour, QStringLiteral("Panel1"));
    bottom->setFixedHeight(60);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 8, 8, 8);
    lab_add = new TPnHoverLabel(QStringLiteral("Add"), true, bottom);
    lab_remove = new TPnHoverLabel(QStringLiteral("Remove"), true, bottom);
    captionFont(lab_add);
    captionFont(lab_remove);
    bottomLayout->addWidget(lab_add);
    bottomLayout->addWidget(lab_remove);
    bottomLayout->addStretch(1);
    outer->addWidget(bottom);

    PopupMenuMap = new QMenu(this);
    ResetButton1 = PopupMenuMap->addAction(QStringLiteral("Reset Input"));

    connect(lab_variable, &TPnHoverLabel::clicked, this, [this] { lab_variableClick(); });
    connect(lab_key, &TPnHoverLabel::clicked, this, [this] { lab_keyClick(); });
    connect(lab_close, &TPnHoverLabel::clicked, this, [this] { lab_closeClick(); });
    connect(lab_add, &TPnHoverLabel::clicked, this, [this] { lab_addClick(); });
    connect(lab_remove, &TPnHoverLabel::clicked, this, [this] { lab_removeClick(); });
    connect(ResetButton1, &QAction::triggered, this, [this] { ResetButton1Click(); });
    connect(MappingListView, &QTreeWidget::itemDoubleClicked, this, [this] { MappingListViewDblClick(); });
    connect(MappingListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scroll area such as this tree the signal gives the position in viewport
        // coordinates, so the viewport, not the tree, has to translate it to the screen.
        PopupMenuMap->popup(MappingListView->viewport()->mapToGlobal(at));
    });

    // The callback captures this, so it must be gone before the dialog is. releaseLearn() sees to
    // that from both done() and the destructor.
    if (m_module)
        m_module->OnControllerLearn = [this](const QString &device, const QString &input, bool pressed,
                                             const QString &product) { LearnInput(device, input, pressed, product); };
    // Sets the starting view and its header. It needs the list built above; the rows from the file
    // come later, in Execute().
    lab_variableClick();
}

TMappingForm::~TMappingForm()
{
    // Covers a dialog that is destroyed without having gone through done(), for example one that
    // was never shown.
    releaseLearn();
}

void TMappingForm::releaseLearn()
{
    if (m_module)
        m_module->OnControllerLearn = nullptr;
    // With the pointer cleared a second call does nothing, so the destructor can't remove a hook
    // that another dialog has set since. It also means that a dialog learns during one run only; a
    // new run needs a new object.
    m_module = nullptr;
}

void TMappingForm::done(int result)
{
    // Closed by any way, the window's close box included: no more learning.
    releaseLearn();
    QDialog::done(result);
}

bool TMappingForm::Execute(const QString &dataFolder)
{
    // The folder is kept because lab_closeClick() saves to the same place later. A true result
    // means that this save succeeded.
    MapFolder = dataFolder;
    EditMap->LoadFromFile(QDir(MapFolder).filePath(QStringLiteral("mapping.cfg")));
    RefreshList();
    return exec() == QDialog::Accepted;
}

bool TMappingForm::eventFilter(QObject *watched, QEvent *event)
{
    // A press, not a release: the second click of a double-click arrives as
    // a double-click event, so it starts waiting instead of stopping it.
    if (watched == MappingListView->viewport() && event->type() == QEvent::MouseButtonPress)
        MappingListViewClick();
    // The press is passed on, so the tree still selects the row after the waiting has been
    // stopped.
    return QDialog::eventFilter(watched, event);
}

int TMappingForm::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = MappingListView->selectedItems();
    // Gives the position in the list, or -1 with nothing selected. It is not an index into the
    // map; that one is stored in the row.
    return selected.isEmpty() ? -1 : MappingListView->indexOfTopLevelItem(selected.first());
}

void TMappingForm::RefreshList()
{
    MappingListView->clear();
    for (int i = 0; i < EditMap->Count(); ++i) {
        const TMapItem *entry = EditMap->Items(i);
        // Entries without a name for the current view are skipped, so rows and entries don't line
        // up. With a variable, a key and a variable in the map, the variable view has rows 0 and 1
        // for the first and third entry. Hence each row stores its ListIndex.
        const QString &name = ViewMode == kKeyView ? entry->KEY : entry->COMMAND;
        if (name.isEmpty())
            continue;
        auto *row = new QTreeWidgetItem(MappingListView, {name, entry->INPUT, entry->NAME, QString()});
        row->setData(ColumnName, Qt::UserRole, entry->ListIndex);
        row->setTextAlignment(ColumnReset, Qt::AlignCenter);
    }
}

void TMappingForm::StopWaiting()
{
    if (WaitingRow < 0)
        return;
    try {
        // The waiting text has replaced the controller name on screen, so the name is fetched
        // again from the entry. An entry with an empty CID is not tied to a controller and gets a
        // blank cell.
        if (QTreeWidgetItem *row = MappingListView->topLevelItem(WaitingRow)) {
            const TMapItem *entry = EditMap->Items(row->data(ColumnName, Qt::UserRole).toInt());
            row->setText(ColumnController, entry && !entry->CID.isEmpty() ? entry->NAME : QString());
        }
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("StopMapping: ") + QString::fromLocal8Bit(e.what()));
    }
    // Outside the try block, so the waiting ends even when restoring the text failed.
    WaitingRow = -1;
}

void TMappingForm::LearnInput(const QString &device, const QString &input, bool pressed, const QString &product)
{
    // The release, not the press: a stick is learned by the direction it
    // leaves on its way back to rest, a button once it is let go.
    if (pressed || WaitingRow < 0)
        return;
    QTreeWidgetItem *row = MappingListView->topLevelItem(WaitingRow);
    if (!row)
        return;
    // Row and entry are changed together, which saves rebuilding the list and keeps the selection.
    // The change lives in EditMap only until Close saves it.
    row->setText(ColumnInput, input);
    row->setText(ColumnController, product);
    if (TMapItem *entry = EditMap->Items(row->data(ColumnName, Qt::UserRole).toInt())) {
        entry->INPUT = input;
        entry->CID = device;
        entry->NAME = product;
    }
    // One double-click learns one input; later releases are ignored until the next double-click.
    WaitingRow = -1;
}

void TMappingForm::lab_variableClick()
{
    // The view has to be set before RefreshList(), which picks the name to show by it.
    // lab_keyClick() follows the same order.
    ViewMode = kVariableView;
    MappingListView->headerItem()->setText(ColumnName, QStringLiteral("Variable"));
    RefreshList();
}

void TMappingForm::lab_keyClick()
{
    ViewMode = kKeyView;
    MappingListView->headerItem()->setText(ColumnName, QStringLiteral("Key"));
    RefreshList();
}

void TMappingForm::MappingListViewDblClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // The first press of the double-click has already run StopWaiting(), so a row that waited
    // before has its own text back and only one row waits at a time.
    WaitingRow = row;
    MappingListView->topLevelItem(row)->setText(ColumnController, kWaiting);
}

void TMappingForm::MappingListViewClick()
{
    StopWaiting();
}

void TMappingForm::lab_addClick()
{
    // The name goes into the field that the current view shows, so the new entry appears in the
    // list right away. Cancelling the input leaves the map unchanged, because Add() is called only
    // afterwards.
    if (ViewMode == kVariableView) {
        TVariabelInputForm input(this);
        if (!input.Execute())
            return;
        EditMap->Add()->COMMAND = input.VariableName;
    } else {
        TKeyInputForm input(this);
        if (!input.Execute())
            return;
        EditMap->Add()->KEY = input.KeyText;
    }
    RefreshList();
}

void TMappingForm::lab_removeClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // The entry is found by the stored index, not by the row. The rebuild that follows replaces
    // the stored indexes of the remaining rows.
    EditMap->Delete(MappingListView->topLevelItem(row)->data(ColumnName, Qt::UserRole).toInt());
    RefreshList();
}

void TMappingForm::ResetButton1Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Only the tie to the controller is cleared. COMMAND and KEY stay, so the entry keeps its row
    // and can be learned anew.
    if (TMapItem *entry = EditMap->Items(MappingListView->topLevelItem(row)->data(ColumnName, Qt::UserRole).toInt())) {
        entry->INPUT.clear();
        entry->CID.clear();
        entry->NAME.clear();
    }
    RefreshList();
}

void TMappingForm::lab_closeClick()
{
    // Done before saving, so that if the save fails and the dialog stays open the row shows its
    // real controller again instead of the waiting text.
    StopWaiting();
    const pn::Status saved = EditMap->SaveToFile(QDir(MapFolder).filePath(QStringLiteral("mapping.cfg")));
    if (!saved) {
        // Closing now would drop every change while its owner reloads the
        // old file: the dialog stays open so the user can try again or
        // leave through the close box.
        QMessageBox::warning(this, windowTitle(), QStringLiteral("The mapping could not be saved: ") + saved.error());
        return;
    }
    // Leads through done(), which gives the hook back, and makes Execute() return true so the
    // owner loads the new file.
    accept();
}

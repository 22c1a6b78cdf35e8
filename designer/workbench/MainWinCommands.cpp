// The main window's commands: New, Open, Save, Save As, Export, the test
// run and the project settings; the object tree and the two context menus
// with alignment, drawing order, visibility, lock, copy, paste, delete and
// pages.
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/JsonErrorText.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "designer/workbench/OpenUIWin.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnSettingsForm.h"
#include "designer/workbench/PnTreeView.h"
#include "designer/workbench/ProjectSettingsWin.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariant>
#include <exception>
#include <string>

namespace {

const QString kProjectFilter = QStringLiteral("Panelon UI|*.pnu|JSON|*.json|All Files|*.*");

TPnFileDialogSpec openDialog1()
{
    return {QStringLiteral("Open"), kProjectFilter, QStringLiteral("pnu"), QStringLiteral("default.pnu")};
}

TPnFileDialogSpec saveDialog1()
{
    return {QStringLiteral("Save As"), kProjectFilter, QStringLiteral("pnu"), QStringLiteral("default.pnu")};
}

TPnFileDialogSpec saveDialog2()
{
    return {QStringLiteral("Save As Image"), QStringLiteral("Jpeg|*.jpg|PNG|*.png|BMP|*.bmp"), QStringLiteral("jpg"),
            QStringLiteral("default.jpg")};
}

constexpr pn::Argb kRunOnFill = 0xFF06AA33;

const QString kLoadObjectsError = QStringLiteral("#015: Error loading objects!");

// The toolbar and palette buttons that edit the panel; they rest while the
// panel runs.
const char *const kDesignOnlyButtons[] = {
    "btn_Objects", "btn_project", "btn_select", "btn_label", "btn_button", "btn_image_button",
    "btn_layout", "btn_pCircle", "btn_page_control", "btn_shapes", "btn_grid", "btn_image",
    "bnt_actions", "btn_canvas", "btn_slider", "btn_progress",
};

// The kinds Paste copies, in the order they are tried.
const char *const kPasteKinds[] = {
    "TPnLabelObject", "TPnButtonObject", "TPnLayoutObject", "TPnPercentageCircleObject",
    "TPnImageButtonObject", "TPnShapeObject", "TPnImageObject", "TPnProgressObject",
    "TPnSliderObject", "TPnPluginCanvas", "TPnGraphObject",
};

// The page control whose pages the "Pages" items work on: the selection
// itself, or the page control of a selected page (a right click on a page
// control that has pages lands on its page).
TPnPageControlObject *pageControlOf(TPnCustomObject *object)
{
    if (auto *pages = dynamic_cast<TPnPageControlObject *>(object))
        return pages;
    if (dynamic_cast<TPnLayoutObject *>(object))
        return dynamic_cast<TPnPageControlObject *>(object->Parent);
    return nullptr;
}

// What the project settings dialog can change, compared before and after.
QVariantList projectLook(const TPnProjectContainer &p)
{
    return {p.Name, p.Version, p.Author, p.Url, p.Description, p.Width, p.Height, QVariant(uint(p.BgColor)),
            p.SensorOutput, QVariant(p.Icon.image().cacheKey()), QVariant(p.BgImage.image().cacheKey())};
}

std::string rulesText(const TPnActionsList &actions)
{
    pn::Json list = pn::Json::array();
    for (const auto &rule : actions)
        rule->SaveToJSON(list);
    return list.dump();
}

bool pasteHandles(const QString &className)
{
    for (const char *kind : kPasteKinds)
        if (className == QLatin1String(kind))
            return true;
    return false;
}

// The image writer's format for an export file, or null for a type the
// export does not write.
const char *exportFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "JPG";
    if (suffix == QLatin1String("png"))
        return "PNG";
    if (suffix == QLatin1String("bmp"))
        return "BMP";
    return nullptr;
}

// The Run tile while the panel runs: its fill under the pointer too, and a
// dark caption, which stays readable on the green.
QString runningStyle(pn::Argb color)
{
    const QColor c = QColor::fromRgba(color);
    const QString rgba =
        QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    return QStringLiteral("QToolButton#btn_test_run, QToolButton#btn_test_run:hover { background-color: %1; "
                          "color: #101418; }")
        .arg(rgba);
}

} // namespace

// ---------------------------------------------------------------- building

void TMainForm::buildCommandMenus()
{
    auto item = [this](QMenu *menu, const QString &caption, const QString &name, void (TMainForm::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto pageItems = [&](QMenu *pages) {
        item(pages, QStringLiteral("New Page"), QStringLiteral("MenuItemNewPage"), &TMainForm::MenuItemNewPageWClick);
        item(pages, QStringLiteral("Next Page"), QStringLiteral("MenuItemNextPage"),
             &TMainForm::MenuItemNextPageWClick);
        pages->addSeparator();
        item(pages, QStringLiteral("Delete Page"), QStringLiteral("MenuItemDeletePage"),
             &TMainForm::MenuItemDeletePageWClick);
    };
    auto orderItems = [&](QMenu *order) {
        item(order, QStringLiteral("First"), QStringLiteral("MenuItem_MoveToTop"), &TMainForm::MenuItem_MoveToTopClick);
        item(order, QStringLiteral("Up"), QStringLiteral("MenuItemMoveUp"), &TMainForm::MenuItemMoveUpClick);
        item(order, QStringLiteral("Down"), QStringLiteral("MenuItemMoveDown"), &TMainForm::MenuItemMoveDownClick);
        item(order, QStringLiteral("Last"), QStringLiteral("MenuItemMoveBottom"),
             &TMainForm::MenuItemMoveBottomClick);
    };
    auto subMenu = [](QMenu *menu, const QString &caption, const QString &name) {
        QMenu *sub = menu->addMenu(caption);
        sub->setObjectName(name);
        sub->menuAction()->setObjectName(name);
        return sub;
    };

    QMenu *box = PopupMenu_Box;
    MenuItemPages = subMenu(box, QStringLiteral("Pages"), QStringLiteral("MenuItemPages"));
    pageItems(MenuItemPages);
    MenuItemPages->menuAction()->setVisible(false);
    menu_align = subMenu(box, QStringLiteral("Align"), QStringLiteral("menu_align"));
    menu_align_non = item(menu_align, QStringLiteral("Non"), QStringLiteral("menu_align_non"),
                          &TMainForm::menu_align_nonClick);
    menu_align_left = item(menu_align, QStringLiteral("Left"), QStringLiteral("menu_align_left"),
                           &TMainForm::menu_align_leftClick);
    menu_align_top =
        item(menu_align, QStringLiteral("Top"), QStringLiteral("menu_align_top"), &TMainForm::menu_align_topClick);
    menu_align_right = item(menu_align, QStringLiteral("Right"), QStringLiteral("menu_align_right"),
                            &TMainForm::menu_align_rightClick);
    menu_align_bottom = item(menu_align, QStringLiteral("Bottom"), QStringLiteral("menu_align_bottom"),
                             &TMainForm::menu_align_bottomClick);
    menu_align_all =
        item(menu_align, QStringLiteral("All"), QStringLiteral("menu_align_all"), &TMainForm::menu_align_allClick);
    for (QAction *a : {menu_align_non, menu_align_left, menu_align_top, menu_align_right, menu_align_bottom,
                       menu_align_all})
        a->setCheckable(true);
    MenuItem_order = subMenu(box, QStringLiteral("Order"), QStringLiteral("MenuItem_order"));
    orderItems(MenuItem_order);
    box->addSeparator();
    menu_copy = item(box, QStringLiteral("Copy"), QStringLiteral("menu_copy"), &TMainForm::menu_copyClick);
    menu_paste = item(box, QStringLiteral("Paste"), QStringLiteral("menu_paste"), &TMainForm::menu_pasteClick);
    box->addSeparator();
    menu_lock = item(box, QStringLiteral("Lock"), QStringLiteral("menu_lock"), &TMainForm::menu_lockClick);
    menu_lock->setCheckable(true);
    box->addSeparator();
    menu_delete = item(box, QStringLiteral("Delete"), QStringLiteral("menu_delete"), &TMainForm::menu_deleteClick);

    QMenu *tree = PopupMenu_TreeView;
    MenuItemOrderW = subMenu(tree, QStringLiteral("Order"), QStringLiteral("MenuItemOrderW"));
    orderItems(MenuItemOrderW);
    MenuItemVisible = tree->addAction(QStringLiteral("Visible"));
    MenuItemVisible->setObjectName(QStringLiteral("MenuItemVisible"));
    MenuItemVisible->setCheckable(true);
    connect(MenuItemVisible, &QAction::triggered, this, [this] {
        // The handler works from the check as it was before the click and
        // flips it itself.
        MenuItemVisible->setChecked(!MenuItemVisible->isChecked());
        MenuItemVisibleClick();
    });
    MenuItemPageW = subMenu(tree, QStringLiteral("Page"), QStringLiteral("MenuItemPageW"));
    pageItems(MenuItemPageW);
    MenuItemGoToPage = item(tree, QStringLiteral("Go to Page"), QStringLiteral("MenuItemGoToPage"),
                            &TMainForm::MenuItemGoToPageClick);
    tree->addSeparator();
    MenuItemDeleteW =
        item(tree, QStringLiteral("Delete"), QStringLiteral("MenuItemDeleteW"), &TMainForm::menu_deleteClick);
}

void TMainForm::connectCommands()
{
    connect(btn_New, &QToolButton::clicked, this, &TMainForm::btn_NewClick);
    connect(btn_open, &QToolButton::clicked, this, &TMainForm::btn_openClick);
    connect(btn_save, &QToolButton::clicked, this, &TMainForm::btn_saveClick);
    connect(btn_save_as, &QToolButton::clicked, this, &TMainForm::btn_save_asClick);
    connect(btn_export, &QToolButton::clicked, this, &TMainForm::btn_exportClick);
    connect(btn_test_run, &QToolButton::clicked, this, &TMainForm::btn_test_runClick);
    connect(btn_project, &QToolButton::clicked, this, &TMainForm::btn_projectClick);
    connect(bnt_actions, &QToolButton::clicked, this, &TMainForm::bnt_actionsClick);

    PN_Project_View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PN_Project_View, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The running panel is not edited: the tree offers no commands.
        if (m_testRun)
            return;
        // The right press marks the item under it in the tree; the menu must
        // act on that object, not on one chosen earlier on the canvas.
        if (QTreeWidgetItem *item = PN_Project_View->itemAt(pos)) {
            TPnTreeWidgetNode *node = TPnTreeWidgetNode::FromItem(item);
            if (node && node->Tag() && node->Tag() != m_selected) {
                PN_Project_View->setCurrentItem(item);
                PN_Project_ViewClick();
            }
        }
        PopupMenu_TreeViewPopup();
        m_module.Dialogs().Popup(*PopupMenu_TreeView, PN_Project_View->viewport()->mapToGlobal(pos));
    });
}

// ---------------------------------------------------------------- tree

void TMainForm::BuildObjectTree()
{
    TPnTreeWidgetNode *root = m_tree->NewRoot(QStringLiteral("Root"));
    m_project->AddToTree(root);
    root->Expand();
    if (m_selected) {
        if (auto *node = dynamic_cast<TPnTreeWidgetNode *>(m_selected->TreeItem)) {
            QSignalBlocker block(PN_Project_View);
            PN_Project_View->setCurrentItem(node->Item());
        }
    }
}

void TMainForm::PN_Project_ViewClick()
{
    // The running panel is not edited: no panel, no selection frame.
    if (m_testRun)
        return;
    TPnTreeWidgetNode *node = TPnTreeWidgetNode::FromItem(PN_Project_View->currentItem());
    if (!node || !node->Tag())
        return;
    m_selected = node->Tag();
    m_frameShown = true;
    RenderCanvas();
    OpenPropertyPanel();
}

void TMainForm::UpdateMenuChecks()
{
    if (!m_selected)
        return;
    const std::pair<QAction *, int> items[] = {
        {menu_align_non, alNone},   {menu_align_left, alLeft},     {menu_align_top, alTop},
        {menu_align_right, alRight}, {menu_align_bottom, alBottom}, {menu_align_all, alAll},
    };
    for (const auto &entry : items)
        entry.first->setChecked(false);
    for (const auto &[action, code] : items)
        if (m_selected->Align == code)
            action->setChecked(true);
    menu_lock->setChecked(m_selected->Lock);
}

// ---------------------------------------------------------------- menus

void TMainForm::PopupMenu_BoxPopup()
{
    const bool selected = m_selected != nullptr;
    if (selected) {
        UpdateMenuChecks();
        MenuItemVisible->setChecked(m_selected->Visible);
    }
    menu_align->menuAction()->setEnabled(selected);
    MenuItem_order->menuAction()->setEnabled(selected);
    menu_copy->setEnabled(selected);
    menu_delete->setEnabled(selected);
    MenuItemPages->menuAction()->setVisible(pageControlOf(m_selected) != nullptr);
    menu_paste->setEnabled(m_copiedObject != nullptr);
}

void TMainForm::PopupMenu_TreeViewPopup()
{
    if (!m_selected) {
        MenuItemPageW->menuAction()->setVisible(false);
        MenuItemDeleteW->setEnabled(false);
        return;
    }
    MenuItemDeleteW->setEnabled(true);
    MenuItemVisible->setChecked(m_selected->Visible);
    MenuItemPageW->menuAction()->setVisible(dynamic_cast<TPnPageControlObject *>(m_selected) != nullptr);
    MenuItemGoToPage->setVisible(dynamic_cast<TPnLayoutObject *>(m_selected)
                                 && dynamic_cast<TPnPageControlObject *>(m_selected->Parent));
}

void TMainForm::alignSelected(int code, QAction *item)
{
    if (!m_selected)
        return;
    m_selected->Align = code;
    m_selected->AlignChildren();
    for (QAction *a : {menu_align_non, menu_align_left, menu_align_top, menu_align_right, menu_align_bottom,
                       menu_align_all})
        a->setChecked(false);
    item->setChecked(true);
    m_project->AlignObjects();
    markModified(m_selected);
    RenderCanvas();
    // Also after "All": the panel's align box then shows no entry, so the
    // next edit in the panel can't write the old alignment back.
    RefreshPropertyPanel();
}

void TMainForm::menu_align_nonClick()
{
    alignSelected(alNone, menu_align_non);
}

void TMainForm::menu_align_leftClick()
{
    alignSelected(alLeft, menu_align_left);
}

void TMainForm::menu_align_topClick()
{
    alignSelected(alTop, menu_align_top);
}

void TMainForm::menu_align_rightClick()
{
    alignSelected(alRight, menu_align_right);
}

void TMainForm::menu_align_bottomClick()
{
    alignSelected(alBottom, menu_align_bottom);
}

void TMainForm::menu_align_allClick()
{
    alignSelected(alAll, menu_align_all);
}

void TMainForm::orderSelected(int how)
{
    if (!m_selected)
        return;
    m_project->MoveObject(m_selected, how);
    m_project->AlignObjects();
    markModified(m_selected);
    RenderCanvas();
    BuildObjectTree();
    // In a grid or an aligned row the order moves the object itself.
    RefreshPropertyPanel();
}

void TMainForm::MenuItem_MoveToTopClick()
{
    orderSelected(1);
}

void TMainForm::MenuItemMoveUpClick()
{
    orderSelected(2);
}

void TMainForm::MenuItemMoveDownClick()
{
    orderSelected(3);
}

void TMainForm::MenuItemMoveBottomClick()
{
    orderSelected(4);
}

void TMainForm::MenuItemVisibleClick()
{
    if (!m_selected)
        return;
    const bool checked = MenuItemVisible->isChecked();
    m_selected->Visible = !checked;
    MenuItemVisible->setChecked(!checked);
    m_project->AlignObjects();
    markModified(m_selected);
    RenderCanvas();
    RefreshPropertyPanel();
}

void TMainForm::menu_lockClick()
{
    if (!m_selected)
        return;
    m_selected->Lock = !m_selected->Lock;
    markModified();
    RefreshPropertyPanel();
}

void TMainForm::menu_deleteClick()
{
    if (!m_selected)
        return;
    TPnCustomObject *doomed = m_selected;
    // Decided while the object and its children are still alive.
    const bool copiedGoes = m_copiedObject && m_copiedObject->IsWithin(doomed);
    // The panel writes into the object: it goes before the object does.
    m_propertyPanel.reset();
    m_selected = nullptr;
    m_frameShown = false;
    m_buttonDown = m_moving = m_resizing = false;
    if (m_project->RemoveObject(doomed) && copiedGoes)
        m_copiedObject = nullptr;
    markModified();
    m_project->AlignObjects();
    RenderCanvas();
    BuildObjectTree();
    OpenPropertyPanel();
    ShowObjectInfo();
}

void TMainForm::menu_copyClick()
{
    if (m_frameShown && m_selected)
        m_copiedObject = m_selected;
}

void TMainForm::menu_pasteClick()
{
    if (!m_copiedObject)
        return;
    const QString kind = m_copiedObject->ClassName();
    if (!pasteHandles(kind))
        return;
    std::unique_ptr<TPnCustomObject> object = CreatePnObject(kind.toStdString(), m_project->ProjectData.get());
    if (!object)
        return;
    // The copy is taken now, from the object as it is at this moment.
    object->Assign(m_copiedObject);
    object->DesignMode = m_project->DesignMode;
    const int x = m_downPoint.x();
    const int y = m_downPoint.y();
    object->SetBoundsRect(x, y, pn::saturateInt(qint64(x) + m_copiedObject->Width),
                          pn::saturateInt(qint64(y) + m_copiedObject->Height));
    // Action lines aim at objects by name: the copy needs one of its own.
    object->Name = uniqueObjectName(object->Name);

    TPnCustomObject *placed = nullptr;
    if (auto *layout = dynamic_cast<TPnLayoutObject *>(m_selected)) {
        placed = layout->AddObject(std::move(object));
    } else if (auto *grid = dynamic_cast<TPnGridLayoutObject *>(m_selected)) {
        // A refused object is freed by the grid, which shows why.
        placed = grid->AddObject(std::move(object));
        if (!placed) {
            m_selected = nullptr;
            m_frameShown = true;
            m_project->AlignObjects();
            RenderCanvas();
            BuildObjectTree();
            OpenPropertyPanel();
            return;
        }
    } else {
        placed = m_project->AddObject(std::move(object));
    }
    m_selected = placed;
    m_frameShown = true;
    markModified();
    m_project->AlignObjects();
    RenderCanvas();
    BuildObjectTree();
    OpenPropertyPanel();
}

void TMainForm::MenuItemNewPageWClick()
{
    TPnPageControlObject *pages = pageControlOf(m_selected);
    if (!pages)
        return;
    pages->AddPage();
    markModified(pages);
    RenderCanvas();
    BuildObjectTree();
    // The page control's panel lists its pages.
    RefreshPropertyPanel();
}

void TMainForm::MenuItemNextPageWClick() {}

void TMainForm::MenuItemDeletePageWClick() {}

void TMainForm::MenuItemGoToPageClick()
{
    auto *page = dynamic_cast<TPnLayoutObject *>(m_selected);
    if (!page)
        return;
    auto *pages = dynamic_cast<TPnPageControlObject *>(page->Parent);
    if (!pages)
        return;
    // The page's place among the pages, which a stored index may not match.
    for (int i = 0; i < pages->PageCount(); ++i) {
        if (pages->PageAt(i) == page) {
            if (pages->ActivePage() != i)
                markModified(pages);
            pages->WriteActivePage(i);
            break;
        }
    }
    RenderCanvas();
    RefreshPropertyPanel();
}

// ---------------------------------------------------------------- project files

void TMainForm::forgetObjects()
{
    m_designState.reset();
    m_propertyPanel.reset();
    m_selected = nullptr;
    m_copiedObject = nullptr;
    m_buttonDown = m_moving = m_addPending = m_resizing = false;
    m_tree->Clear();
}

void TMainForm::refreshFileLabels()
{
    lab_filename->setText(m_project->FileName);
    lab_projectname->setText(m_project->Name);
}

pn::Status TMainForm::asDesigned(const std::function<pn::Status()> &write)
{
    // While the panel runs, what is written is the design, not where the
    // run has moved its knobs and texts.
    std::optional<TPnDesignState> running;
    if (m_testRun && m_designState) {
        running = TPnDesignState::Take(*m_project);
        m_designState->PutBack(*m_project);
    }
    pn::Status written;
    try {
        written = write();
    } catch (...) {
        if (running)
            running->PutBack(*m_project);
        throw;
    }
    if (running)
        running->PutBack(*m_project);
    return written;
}

bool TMainForm::saveProject(const QString &path)
{
    pn::Status saved;
    try {
        saved = asDesigned([&] { return m_project->SaveToFile(path); });
    } catch (const std::exception &e) {
        saved = pn::Status::failure(QStringLiteral("Can't save the project: ") + QString::fromUtf8(e.what()));
    }
    if (saved)
        return true;
    PnLog().Error(QStringLiteral("[Save] ") + saved.error());
    m_module.Dialogs().ShowMessage(this, saved.error());
    return false;
}

void TMainForm::libraryPanelSaved()
{
    RegisterInLibrary();
}

bool TMainForm::OpenProjectFile(const QString &path)
{
    // Good for the project as it is, which a load that fails keeps.
    std::optional<TPnDesignState> design = std::move(m_designState);
    const int clearings = m_project->ClearCount();
    forgetObjects();
    bool opened = false;
    bool leftOut = false;
    QStringList told; // the model's messages, shown once the load is over
    {
        TPnMessageCapture capture;
        try {
            const pn::Status loaded = m_project->LoadFromFile(path);
            // A missing file has already been reported by the container.
            if (!loaded && QFileInfo(path).isFile()) {
                const QString why = jsonErrorInWords(loaded.error());
                PnLog().Error(QStringLiteral("[Open] ") + why);
                capture.Texts << why;
            }
            // Objects that failed to load were reported one by one; the rest
            // are shown, but that is not the file.
            leftOut = loaded && m_project->ProjectData->LoadErrorCount > 0;
            opened = loaded && !leftOut;
        } catch (const std::exception &e) {
            // What was read stays on show, but it is not the whole file and
            // must never be saved over it.
            m_project->FileName.clear();
            const QString message = QStringLiteral("Error loading project: ") + QString::fromUtf8(e.what());
            PnLog().Error(QStringLiteral("[Open] ") + message);
            capture.Texts << message;
        }
        told = capture.Texts;
    }
    if (leftOut) {
        // The project stands for its file again, so the user sees which one
        // it is and may save what is left; saving over the file asks first.
        m_project->FileName = path;
        m_leftOutOf = path;
        m_leftOut = m_project->ProjectData->DroppedObjects;
        const QString what = leftOutText(QFileInfo(path).fileName());
        for (QString &text : told)
            if (text == kLoadObjectsError)
                text += QStringLiteral("\n") + what;
    } else if (m_project->ClearCount() != clearings) {
        m_leftOutOf.clear();
        m_leftOut.clear();
    }
    // Over this window, which the load's own messages would not know.
    for (const QString &text : told)
        m_module.Dialogs().ShowMessage(this, text);
    // A failed open keeps the unsaved state: the project may be the old one
    // still, and a partly read one holds nothing of the user's. One with
    // objects left out differs from its file: saving it would change it.
    if (opened)
        markSaved();
    else if (leftOut)
        markModified();
    refreshFileLabels();
    SetCanvasSize(m_project->Width, m_project->Height);
    // Opened while the panel runs: the file's objects are its design.
    if (m_project->ClearCount() == clearings)
        m_designState = std::move(design);
    else if (m_testRun)
        m_designState = TPnDesignState::Take(*m_project);
    RenderCanvas();
    BuildObjectTree();
    lab_count->setText(QString::number(m_project->ObjectCount));
    return opened;
}

QString TMainForm::leftOutText(const QString &fileName) const
{
    return QStringLiteral("Left out when %1 was opened:\n").arg(fileName) + leftOutLines()
           + QStringLiteral("\nSaving over %1 would leave them out of it.").arg(fileName);
}

QString TMainForm::leftOutLines() const
{
    // A box of reasonable height, however much a file held.
    constexpr qsizetype kShown = 12;
    if (m_leftOut.size() <= kShown)
        return m_leftOut.join(u'\n');
    return m_leftOut.mid(0, kShown - 1).join(u'\n')
           + QStringLiteral("\n... and %1 more").arg(m_leftOut.size() - (kShown - 1));
}

bool TMainForm::confirmSaveOver(const QString &path)
{
    if (m_leftOutOf.isEmpty() || QFileInfo(path) != QFileInfo(m_leftOutOf))
        return true;
    const QString fileName = QFileInfo(path).fileName();
    TPnQuestionForm ask(QStringLiteral("Save"),
                        QStringLiteral("These could not be read from %1 and are not in the panel:\n").arg(fileName)
                            + leftOutLines()
                            + QStringLiteral("\nSaving over %1 leaves them out of it for good. Save anyway?")
                                  .arg(fileName),
                        this);
    return m_module.Dialogs().Execute(ask);
}

void TMainForm::NewProject(const QString &fileName, bool library)
{
    forgetObjects();
    m_project->Clear();
    m_leftOutOf.clear();
    m_leftOut.clear();
    markSaved();
    m_project->Width = 1024;
    m_project->Height = 600;
    RenderCanvas();
    lab_filename->clear();
    lab_projectname->clear();
    m_project->Icon.setImage(DefaultImage.copy());
    m_project->FileName = fileName;
    // The user names and sizes the panel; the canvas follows only when the
    // dialog is confirmed.
    btn_projectClick();

    if (library) {
        // The typed name becomes a file in the ui folder (asking before it
        // replaces one) and the panel is registered.
        if (fileName.isEmpty())
            SaveNewLibraryPanel();
        else if (saveProject(fileName)) {
            markSaved();
            libraryPanelSaved();
        }
    } else if (!fileName.isEmpty() && saveProject(fileName)) {
        markSaved();
    }
    refreshFileLabels();
    lab_count->setText(QString::number(m_project->ObjectCount));
}

// ---------------------------------------------------------------- toolbar

void TMainForm::btn_NewClick()
{
    if (!ConfirmUnsavedChanges())
        return;
    const QString fileName = m_module.Dialogs().SaveFileName(this, saveDialog1());
    if (fileName.isEmpty())
        return;
    m_libraryMode = false;
    NewProject(fileName, false);
}

void TMainForm::btn_openClick()
{
    if (!ConfirmUnsavedChanges())
        return;
    const QString fileName = m_module.Dialogs().OpenFileName(this, openDialog1());
    if (fileName.isEmpty())
        return;
    m_libraryMode = false;
    OpenProjectFile(fileName);
}

void TMainForm::btn_saveClick()
{
    saveToProjectFile();
}

bool TMainForm::saveToProjectFile()
{
    CommitPanelEdits();
    const QString before = m_project->FileName;
    if (m_project->FileName.isEmpty()) {
        const QString fileName = m_module.Dialogs().SaveFileName(this, saveDialog1());
        if (fileName.isEmpty())
            return false;
        m_project->FileName = fileName;
    }
    refreshFileLabels();
    if (!confirmSaveOver(m_project->FileName) || !saveProject(m_project->FileName)) {
        // Nothing was saved: the next Save asks for a name again.
        m_project->FileName = before;
        refreshFileLabels();
        return false;
    }
    btn_save->setEnabled(false);
    markSaved();
    m_leftOutOf.clear();
    m_leftOut.clear();
    if (m_libraryMode)
        libraryPanelSaved();
    lab_count->setText(QString::number(m_project->ObjectCount));
    return true;
}

void TMainForm::btn_save_asClick()
{
    CommitPanelEdits();
    if (m_libraryMode)
        m_module.Dialogs().ShowInformation(this, QStringLiteral("This UI are saved to the library. Saving to a new file "
                                                            "you will continue working to that one and not the "
                                                            "library"));
    const QString fileName = m_module.Dialogs().SaveFileName(this, saveDialog1());
    if (!fileName.isEmpty() && confirmSaveOver(fileName)) {
        const QString before = m_project->FileName;
        m_project->FileName = fileName;
        if (saveProject(fileName)) {
            refreshFileLabels();
            m_libraryMode = false;
            markSaved();
            // The project stands for the new file; the one it was read from
            // stays as it was.
            m_leftOutOf.clear();
            m_leftOut.clear();
        } else {
            m_project->FileName = before;
        }
    }
    lab_count->setText(QString::number(m_project->ObjectCount));
}

void TMainForm::btn_exportClick()
{
    // The picture shows what the panel holds, typed values included.
    CommitPanelEdits();
    const QString fileName = m_module.Dialogs().SaveFileName(this, saveDialog2());
    if (fileName.isEmpty())
        return;
    const char *format = exportFormat(fileName);
    QByteArray bytes;
    if (format) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!pBox->Bitmap.save(&buffer, format))
            format = nullptr;
    }
    pn::Status written = format ? pn::writeFileBytes(fileName, bytes)
                                : pn::Status::failure(QStringLiteral("Can't write this picture type: ") + fileName);
    if (written)
        return;
    PnLog().Error(QStringLiteral("[Export] ") + written.error());
    m_module.Dialogs().ShowMessage(this, written.error());
}

void TMainForm::btn_test_runClick()
{
    CommitPanelEdits();
    m_testRun = !m_testRun;
    // When the run ends the tile is the toolbar's own again: no fill, the
    // light caption and the hover fill. (A light grey fill there hid the
    // caption and, kept under the pointer, the hover.)
    btn_test_run->setStyleSheet(m_testRun ? runningStyle(kRunOnFill) : QString());
    for (const char *name : kDesignOnlyButtons)
        if (auto *button = findChild<QToolButton *>(QLatin1String(name)))
            button->setEnabled(!m_testRun);
    m_frameShown = !m_testRun;
    // The running panel is not edited: a click in the tree must not mark a
    // row while the canvas and the panel keep the object chosen before.
    PN_Project_View->setSelectionMode(m_testRun ? QAbstractItemView::NoSelection
                                                : QAbstractItemView::SingleSelection);
    // The running panel is not edited: what the panel would change now
    // is undone when the run ends.
    VertScrollBoxSettings->setEnabled(!m_testRun);
    if (m_testRun)
        m_designState = TPnDesignState::Take(*m_project);
    m_project->SetDesignMode(!m_testRun);
    if (!m_testRun && m_designState) {
        // Knobs, texts, pages and variables the run changed go back to the
        // design; the file never had them.
        m_designState->PutBack(*m_project);
        m_designState.reset();
        m_project->AlignObjects();
    }
    if (m_testRun)
        TimerRender->start();
    else
        TimerRender->stop();
    RenderCanvas();
    RefreshPropertyPanel();
}

void TMainForm::btn_projectClick()
{
    CommitPanelEdits();
    const QVariantList before = projectLook(*m_project);
    TProjectSettingsForm form(m_module, this);
    const bool confirmed = form.Execute(m_project.get());
    if (confirmed) {
        SetCanvasSize(m_project->Width, m_project->Height);
        refreshFileLabels();
        m_project->AlignObjects();
    }
    // The picture buttons change the project even when it is cancelled.
    // Its size or scale may change how every object draws.
    if (projectLook(*m_project) != before) {
        m_project->ForgetPaintErrors();
        markModified();
    }
    RenderCanvas();
    // "Scale to new size" moves and sizes the object the panel shows.
    RefreshPropertyPanel();
}

void TMainForm::bnt_actionsClick()
{
    const std::string before = rulesText(m_project->Actions);
    m_project->EditActions();
    // The dialog edits the rules in place.
    if (rulesText(m_project->Actions) != before)
        markModified();
}

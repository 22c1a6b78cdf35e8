// The object tree and the two context menus: what they offer, alignment,
// drawing order, visibility, lock, copy/paste, delete and pages.
#include "WorkbenchFixture.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/workbench/PnSettingsForm.h"
#include "designer/workbench/PnTreeView.h"

#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

namespace {

// Kind codes handed to place(). The tests cast the result to the matching class, so 101 has to
// give a TPnLabelObject, 107 a TPnLayoutObject, 110 a TPnPageControlObject and 111 a
// TPnGridLayoutObject.
constexpr int kLabel = 101, kButton = 104, kLayout = 107, kPageControl = 110, kGrid = 111, kIconButton = 114;

// Snapshot of the canvas menu. It is filled by position, both in canvasMenuStateAt() and in the
// expected rows, so a new or moved field means changing both.
struct MenuState {
    bool align, order, copy, paste, del, pagesVisible;
};

// Fixture of this file. Its helpers place objects with the mouse, select them through the tree,
// and read the two lists that have to agree: the project's own objects and the children of the
// tree's root.
class EditCommands : public pntest::WorkbenchTest {
protected:
    TPnProjectContainer &project() { return window->Project(); }
    // Turns a left, top, width and height into the two corners of a drag: 50, 50, 100, 40 is drawn
    // from (50, 50) to (150, 90). The tests count on the new object being selected afterwards and
    // run commands on it without a click.
    TPnCustomObject *placeAt(int kind, int l, int t, int w, int h)
    {
        return place(kind, QPoint(l, t), QPoint(l + w, t + h));
    }
    // Opens the context menu at a canvas point and reads its items while it is open, through a
    // handler that fills s by reference. If no menu opens, s keeps its initial all-false state.
    MenuState canvasMenuStateAt(int x, int y)
    {
        MenuState s{};
        canvasMenuAt(x, y, [this, &s](QMenu &) {
            s = {window->menu_align->menuAction()->isEnabled(), window->MenuItem_order->menuAction()->isEnabled(),
                 window->menu_copy->isEnabled(),  window->menu_paste->isEnabled(),
                 window->menu_delete->isEnabled(), window->MenuItemPages->menuAction()->isVisible()};
        });
        return s;
    }
    // Clicks the object's item in the tree, as the user would.
    void clickInTree(TPnCustomObject *object)
    {
        // TreeItem has to be a tree widget node before its item can be reached. A failed ASSERT
        // leaves only this helper, so the calling test goes on with the old selection.
        auto *node = dynamic_cast<TPnTreeWidgetNode *>(object->TreeItem);
        ASSERT_NE(node, nullptr);
        window->PN_Project_View->setCurrentItem(node->Item());
        // Making an item current in code sends no click, so the click handler is called by hand to
        // carry the selection over to the window.
        window->PN_Project_ViewClick();
    }
    // Names in the order of the project's top-level list. Objects inside a layout do not appear
    // here.
    QStringList topNames()
    {
        QStringList names;
        for (const auto &o : project().Objects)
            names << o->Name;
        return names;
    }
    // Names of the root item's direct children, to compare with topNames(). An empty tree has no
    // root and gives an empty list instead of a crash.
    QStringList treeNames()
    {
        QStringList names;
        QTreeWidgetItem *root = window->PN_Project_View->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i)
            names << root->child(i)->text(0);
        return names;
    }
};

} // namespace

TEST_F(EditCommands, CanvasMenuOffersWhatTheSelectionAllows)
{
    auto *label = placeAt(kLabel, 50, 50, 100, 40);
    placeAt(kPageControl, 300, 50, 200, 150);
    // Drops the selection that placing the page control left behind, so the first row starts with
    // nothing selected.
    click(800, 600);

    struct Row {
        const char *what;
        QPoint at;
        // Copies the label before the menu opens. The copy stays for later rows, so the rows that
        // expect Paste to be off must come first.
        bool copyFirst;
        MenuState expected;
    } rows[] = {
        {"empty canvas", {800, 600}, false, {false, false, false, false, false, false}},
        {"label", {60, 60}, false, {true, true, true, false, true, false}},
        {"page control", {350, 100}, false, {true, true, true, false, true, true}},
        {"empty canvas, copied", {800, 600}, true, {false, false, false, true, false, false}},
        {"label, copied", {60, 60}, true, {true, true, true, true, true, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.copyFirst) {
            // This selects the label again, yet the row for the copied empty canvas expects Align
            // and Copy to be off. The right click on the empty spot therefore has to clear the
            // selection before the menu shows.
            clickInTree(label);
            window->menu_copyClick();
        }
        const MenuState s = canvasMenuStateAt(row.at.x(), row.at.y());
        EXPECT_EQ(s.align, row.expected.align);
        EXPECT_EQ(s.order, row.expected.order);
        EXPECT_EQ(s.copy, row.expected.copy);
        EXPECT_EQ(s.paste, row.expected.paste);
        EXPECT_EQ(s.del, row.expected.del);
        // The Pages submenu is hidden rather than greyed out, which is why this field holds
        // visibility while the others hold the enabled state.
        EXPECT_EQ(s.pagesVisible, row.expected.pagesVisible);
    }
}

TEST_F(EditCommands, TreeMenuOffersPagesOnlyForPageControlsAndGoToPageOnlyForPages)
{
    auto *pages = dynamic_cast<TPnPageControlObject *>(placeAt(kPageControl, 100, 100, 300, 200));
    ASSERT_NE(pages, nullptr);
    // The page control is still selected from being placed, so both new pages go to it. Page
    // numbers start at 0, and the page added last becomes the active one, hence 1.
    window->MenuItemNewPageWClick();
    window->MenuItemNewPageWClick();
    ASSERT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->ActivePage(), 1);
    auto *label = placeAt(kLabel, 500, 100, 80, 30);

    struct Row {
        TPnCustomObject *object;
        bool page, goToPage;
    } rows[] = {{pages, true, false}, {pages->PageAt(0), false, true}, {label, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.object->Name.toStdString());
        clickInTree(row.object);
        // The item states are read straight after this call, so it is the step that brings them in
        // line with the selection just made.
        window->PopupMenu_TreeViewPopup();
        EXPECT_TRUE(window->MenuItemDeleteW->isEnabled());
        EXPECT_EQ(window->MenuItemPageW->menuAction()->isVisible(), row.page);
        EXPECT_EQ(window->MenuItemGoToPage->isVisible(), row.goToPage);
    }

    // Go to Page on the first page shows it.
    clickInTree(pages->PageAt(0));
    window->MenuItemGoToPage->trigger();
    EXPECT_EQ(pages->ActivePage(), 0);
    EXPECT_TRUE(pages->PageAt(0)->Visible);
    EXPECT_FALSE(pages->PageAt(1)->Visible);

    // A right click in the tree acts on the item under it.
    clickInTree(label);
    auto *node = dynamic_cast<TPnTreeWidgetNode *>(pages->TreeItem);
    ASSERT_NE(node, nullptr);
    // The signal of a scrolling view carries a position in its viewport, and visualItemRect()
    // answers in the same coordinates, so no mapping is needed.
    const QPoint at = window->PN_Project_View->visualItemRect(node->Item()).center();
    bool pageOffered = false;
    // The item is read while the menu is up. The flag starts false, so a menu that does not open
    // fails the check below.
    dialogs.MenuHandlers.push_back(
        [this, &pageOffered](QMenu &) { pageOffered = window->MenuItemPageW->menuAction()->isVisible(); });
    emit window->PN_Project_View->customContextMenuRequested(at);
    EXPECT_EQ(dialogs.MenusShown.last(), QStringLiteral("PopupMenu_TreeView"));
    // The label was selected before the request, so finding the page control here proves that the
    // right click moved the selection.
    EXPECT_EQ(window->Selected(), pages);
    EXPECT_TRUE(pageOffered);

    // Nothing selected: no Page item, no Delete.
    click(900, 700);
    ASSERT_EQ(window->Selected(), nullptr);
    window->PopupMenu_TreeViewPopup();
    EXPECT_FALSE(window->MenuItemDeleteW->isEnabled());
    EXPECT_FALSE(window->MenuItemPageW->menuAction()->isVisible());
}

TEST_F(EditCommands, OrderItemsMoveTheSelectionWithinItsList)
{
    // The rows build on each other: each starts from the order the row before it left. From A B C,
    // moving C up gives A C B, B first gives B A C, A last gives B C A, and B down gives C B A.
    struct Row {
        int item; // index into the Order menu: First, Up, Down, Last
        const char *object;
        const char *after;
    } rows[] = {
        {1, "A", "A B C"}, // Up on the first changes nothing
        {2, "C", "A B C"}, // Down on the last changes nothing
        {1, "C", "A C B"},
        {0, "B", "B A C"},
        {3, "A", "B C A"},
        {2, "B", "C B A"},
    };
    // These labels go straight into the project instead of through the mouse, so the tree knows
    // nothing of them until it is rebuilt below, and clickInTree() needs their items.
    for (const char *name : {"A", "B", "C"}) {
        auto label = std::make_unique<TPnLabelObject>(project().ProjectData.get());
        label->Name = QString::fromLatin1(name);
        label->SetBounds(10, 10, 50, 20);
        project().AddObject(std::move(label));
    }
    window->BuildObjectTree();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.object) + " item " + std::to_string(row.item));
        // The loop only selects. The command that reorders the list is triggered after it, so the
        // list does not change while it is walked.
        for (const auto &o : project().Objects)
            if (o->Name == QLatin1String(row.object))
                clickInTree(o.get());
        window->MenuItemOrderW->actions().at(row.item)->trigger();
        const QStringList after = QString::fromLatin1(row.after).split(QLatin1Char(' '));
        EXPECT_EQ(topNames(), after);
        // The tree must follow the same move as the model. Checking only one would miss a command
        // that reorders the other wrongly.
        EXPECT_EQ(treeNames(), after);
    }

    // Inside a layout the layout reorders its own children.
    auto *box = dynamic_cast<TPnLayoutObject *>(placeAt(kLayout, 300, 300, 300, 200));
    ASSERT_NE(box, nullptr);
    auto *first = placeAt(kLabel, 320, 320, 40, 20);
    // Placing the label moved the selection to it. The box is selected again so that the button is
    // drawn under the same conditions, and the asserts below make sure both became its children.
    clickInTree(box);
    auto *second = placeAt(kButton, 400, 320, 60, 30);
    ASSERT_EQ(first->Parent, box);
    ASSERT_EQ(second->Parent, box);
    window->MenuItem_order->actions().at(0)->trigger(); // "First"
    EXPECT_EQ(box->Children.front().get(), second);
    // Three labels and the box. The two children belong to the box and are not counted at the top
    // level.
    EXPECT_EQ(project().Count(), 4);
}

TEST_F(EditCommands, AlignVisibleAndLockActOnTheSelection)
{
    auto *label = placeAt(kLabel, 100, 100, 120, 40);
    window->menu_align_top->trigger();
    EXPECT_EQ(label->Align, alTop);
    EXPECT_EQ(label->Top, 0);
    // Top alignment stretches the label from its 120 to the full project width and moves it to the
    // upper edge.
    EXPECT_EQ(label->Width, project().Width);
    EXPECT_TRUE(window->menu_align_top->isChecked());
    EXPECT_FALSE(window->menu_align_non->isChecked());
    EXPECT_EQ(window->PropertyPanel()->EditedObject, label);

    window->menu_align_non->trigger();
    EXPECT_EQ(label->Align, alNone);
    // Refreshes the check marks before they are read; exactly the one that matches the object's
    // alignment may be set.
    window->UpdateMenuChecks();
    EXPECT_TRUE(window->menu_align_non->isChecked());
    EXPECT_FALSE(window->menu_align_top->isChecked());

    window->PopupMenu_TreeViewPopup();
    EXPECT_TRUE(window->MenuItemVisible->isChecked());
    window->MenuItemVisible->trigger();
    EXPECT_FALSE(label->Visible);
    EXPECT_FALSE(window->MenuItemVisible->isChecked());
    window->MenuItemVisible->trigger();
    EXPECT_TRUE(label->Visible);

    window->menu_lock->trigger();
    EXPECT_TRUE(label->Lock);
    window->PopupMenu_BoxPopup();
    EXPECT_TRUE(window->menu_lock->isChecked());
    window->menu_lock->trigger();
    EXPECT_FALSE(label->Lock);

    // Without a selection the commands do nothing.
    click(900, 700);
    ASSERT_EQ(window->Selected(), nullptr);
    // The handlers are called directly, so the result rests on their own check for a selection and
    // not on whether the menu items are enabled.
    window->menu_align_allClick();
    window->MenuItemVisibleClick();
    window->menu_lockClick();
    window->menu_deleteClick();
    EXPECT_EQ(label->Align, alNone);
    EXPECT_TRUE(label->Visible);
    EXPECT_FALSE(label->Lock);
    // The label is the only object, so a count of 1 shows that Delete did not fall back on an
    // object that is no longer selected.
    EXPECT_EQ(project().Count(), 1);
}

TEST_F(EditCommands, AlignAllFromTheMenuSurvivesTheNextPanelEdit)
{
    auto *label = placeAt(kLabel, 100, 100, 120, 40);
    window->menu_align_all->trigger();
    ASSERT_EQ(label->Align, alAll);
    auto *name = window->PropertyPanel()->Control<QLineEdit>(QStringLiteral("e_name"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("renamed"));
    // setText() does not emit editingFinished, so the signal that makes the panel take the new
    // name is sent by hand.
    emit name->editingFinished();
    EXPECT_EQ(label->Name, QStringLiteral("renamed"));
    // The alignment was set from the menu while the panel was open. A panel that wrote back its
    // old alignment row together with the name would undo it.
    EXPECT_EQ(label->Align, alAll);
}

TEST_F(EditCommands, DeleteForgetsTheObjectEverywhereBeforeItIsFreed)
{
    auto *box = placeAt(kLayout, 100, 100, 300, 200);
    clickInTree(box);
    auto *inner = placeAt(kButton, 150, 150, 80, 40);
    ASSERT_EQ(inner->Parent, box);
    auto *other = placeAt(kButton, 600, 100, 80, 40);
    click(120, 280); // the layout, by the canvas: it becomes the container's current object
    ASSERT_EQ(window->Selected(), box);
    ASSERT_EQ(project().Current, box);
    clickInTree(inner);
    // The copied object is the button inside the layout, not the layout itself. Deleting the
    // layout must therefore clear the copied object for its children as well.
    window->menu_copyClick();
    ASSERT_EQ(window->CopiedObject(), inner);
    clickInTree(box);
    ASSERT_NE(window->PropertyPanel(), nullptr);

    window->MenuItemDeleteW->trigger();
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(window->CopiedObject(), nullptr);
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_EQ(project().Current, nullptr);
    EXPECT_FALSE(window->FrameShown());
    // The button outside the layout is the only one left; the layout's item is gone together with
    // its child.
    EXPECT_EQ(treeNames(), QStringList{other->Name});
    EXPECT_FALSE(canvasMenuStateAt(900, 700).paste);

    // The freed objects must not be touched by a test run: its clicks, nor
    // the paints of its timer.
    int ticks = 0;
    // An extra connection counts timer ticks beside the window's own. It writes to the local ticks
    // through a reference, so it is cut before the test ends.
    const auto counter =
        QObject::connect(window->TimerRender, &QTimer::timeout, window.get(), [&ticks] { ++ticks; });
    window->btn_test_run->click();
    // The first and last points lie where the deleted button and layout were, the middle one on
    // the button that remains. Each gets a press, a short move of 3 pixels and a release.
    for (QPoint p : {QPoint(160, 160), QPoint(620, 110), QPoint(120, 280)}) {
        press(p.x(), p.y());
        move(p.x() + 3, p.y() + 3);
        release(p.x() + 3, p.y() + 3);
    }
    EXPECT_TRUE(pntest::waitUntil([&ticks] { return ticks >= 3; }));
    QObject::disconnect(counter);
    window->btn_test_run->click();

    // A copied object that is not deleted stays copied.
    clickInTree(other);
    window->menu_copyClick();
    placeAt(kLabel, 700, 400, 50, 20);
    // This deletes the label just placed, which is the selection, and not the copied button.
    window->menu_deleteClick();
    EXPECT_EQ(window->CopiedObject(), other);
}

TEST_F(EditCommands, PasteCopiesTheObjectAsItIsNowIntoTheContainerUnderTheClick)
{
    auto *label = dynamic_cast<TPnLabelObject *>(placeAt(kLabel, 600, 100, 120, 40));
    ASSERT_NE(label, nullptr);
    window->menu_copyClick();
    // The text changes between Copy and Paste. The pasted label must show the new text, so Paste
    // reads the source when it runs and Copy takes no snapshot.
    label->Text = QStringLiteral("Changed after copy");
    auto *box = placeAt(kLayout, 100, 100, 300, 200);
    auto *pages = placeAt(kPageControl, 100, 400, 300, 200);
    click(900, 700);

    canvasMenuAt(150, 150, [this](QMenu &) { window->menu_paste->trigger(); });
    auto *intoBox = dynamic_cast<TPnLabelObject *>(window->Selected());
    ASSERT_NE(intoBox, nullptr);
    EXPECT_NE(intoBox, label);
    EXPECT_EQ(intoBox->Parent, box);
    // Position comes from the click and size from the source. The position stays in canvas
    // coordinates even inside the layout: 150, 150 and not an offset from its corner at 100, 100.
    EXPECT_EQ(QRect(intoBox->Left, intoBox->Top, intoBox->Width, intoBox->Height), QRect(150, 150, 120, 40));
    EXPECT_EQ(intoBox->Text, QStringLiteral("Changed after copy"));
    EXPECT_EQ(window->PropertyPanel()->EditedObject, intoBox);
    // The top level holds the label, the layout and the page control in that order, so child 1 is
    // the layout, now with one item under it.
    EXPECT_EQ(window->PN_Project_View->topLevelItem(0)->child(1)->childCount(), 1);

    // A page control under the click: the copy goes to the top level.
    canvasMenuAt(200, 450, [this](QMenu &) { window->menu_paste->trigger(); });
    auto *onTop = window->Selected();
    ASSERT_NE(onTop, nullptr);
    EXPECT_NE(onTop, pages);
    EXPECT_EQ(onTop->Parent, nullptr);
    EXPECT_EQ(QPoint(onTop->Left, onTop->Top), QPoint(200, 450));
    // Three placed objects and this copy. The earlier copy sits inside the layout and does not
    // count.
    EXPECT_EQ(project().Count(), 4);

    // Empty canvas: top level at the click.
    canvasMenuAt(800, 650, [this](QMenu &) { window->menu_paste->trigger(); });
    EXPECT_EQ(window->Selected()->Parent, nullptr);
    EXPECT_EQ(project().Count(), 5);
}

TEST_F(EditCommands, PasteSkipsKindsItDoesNotCopyAndWhatAGridRefuses)
{
    auto *icon = placeAt(kIconButton, 600, 100, 60, 60);
    window->menu_copyClick();
    // Copy accepts the icon button, so it is Paste that leaves this kind out: the count stays at
    // 1.
    ASSERT_EQ(window->CopiedObject(), icon);
    canvasMenuAt(800, 600, [this](QMenu &) { window->menu_paste->trigger(); });
    EXPECT_EQ(project().Count(), 1);

    auto *grid = dynamic_cast<TPnGridLayoutObject *>(placeAt(kGrid, 100, 100, 400, 200));
    ASSERT_NE(grid, nullptr);
    auto *box = placeAt(kLayout, 600, 400, 100, 100);
    window->menu_copyClick();
    ASSERT_EQ(window->CopiedObject(), box);
    dialogs.Messages.clear();
    canvasMenuAt(150, 150, [this](QMenu &) { window->menu_paste->trigger(); });
    EXPECT_EQ(dialogs.Messages.size(), 1); // the grid's refusal
    EXPECT_TRUE(grid->Children.empty());
    // After the refusal nothing is selected, neither a half-made copy nor the grid under the
    // click.
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(project().Count(), 3);

    // A label is taken into a cell.
    auto *label = placeAt(kLabel, 700, 100, 50, 20);
    window->menu_copyClick();
    canvasMenuAt(150, 150, [this](QMenu &) { window->menu_paste->trigger(); });
    // Must stop the test on failure, because the next line takes the front of the list, which an
    // empty list does not have.
    ASSERT_EQ(grid->Children.size(), 1u);
    EXPECT_EQ(window->Selected(), grid->Children.front().get());
    EXPECT_NE(window->Selected(), label);
}

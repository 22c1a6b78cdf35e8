// The property panel frame in the main window: one panel per selection,
// no write-back while it fills, every edit written into the object with
// realign, repaint and tree rename, live reload while dragging.
#include "WorkbenchFixture.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/model/PnShapeObj.h"
#include "designer/workbench/PnSettingsForm.h"
#include "designer/workbench/PnSettingsForms.h"
#include "designer/workbench/PnTreeView.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// The window, the project and the mouse helpers come from the fixture. Coordinates given to press,
// move and release are those of the canvas, the same ones the objects' bounds use, so a test can
// aim at an object by its numbers.
class PropertyPanel : public pntest::WorkbenchTest {
protected:
    // Puts an object into the project, or into a parent when one is given, and rebuilds the tree
    // so that it has an item there. The bounds l, t, w, h are canvas coordinates even inside a
    // parent. They are set once more after AddObject, so the test starts from these numbers
    // whatever the parent made of them. The pointer returned does not own the object.
    template <class Kind>
    Kind *add(int l, int t, int w, int h, const QString &name, TPnLayoutObject *into = nullptr)
    {
        auto object = std::make_unique<Kind>(window->Project().ProjectData.get());
        object->Name = name;
        object->SetBounds(l, t, w, h);
        // Taken before the move, which leaves the unique_ptr empty.
        Kind *raw = object.get();
        if (into) {
            object->SetBounds(l, t, w, h);
            into->AddObject(std::move(object));
            raw->SetBounds(l, t, w, h);
        } else {
            window->Project().AddObject(std::move(object));
        }
        window->BuildObjectTree();
        return raw;
    }
    // Press and release at one point, so nothing is dragged. On an empty place this clears the
    // selection.
    void select(int x, int y)
    {
        press(x, y);
        release(x, y);
    }
    QTreeWidgetItem *rootItem() const { return window->PN_Project_View->topLevelItem(0); }
};

} // namespace

TEST_F(PropertyPanel, EachSelectionReplacesThePanelWithoutWritingBack)
{
    auto *label = add<TPnLabelObject>(10, 10, 100, 40, QStringLiteral("first"));
    auto *shape = add<TPnShapeObject>(300, 10, 100, 40, QStringLiteral("second"));
    // Set straight on the object with no realign, so the label still has the bounds given above
    // and the click at 50, 30 finds it.
    label->Align = alAll;
    // A write-back while the panel fills would put the rows not yet loaded
    // (still at their defaults) into the object.
    shape->MarginBottom = 7;

    select(50, 30);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->KindClassName(), QStringLiteral("TPnLabelObject"));
    EXPECT_EQ(window->VertScrollBoxSettings->widget(), panel()->Container.data());
    EXPECT_EQ(control<QComboBox>("cb_align")->currentIndex(), -1) << "All has no entry";

    select(350, 30);
    EXPECT_EQ(panel()->KindClassName(), QStringLiteral("TPnShapeObject"));
    EXPECT_EQ(window->VertScrollBoxSettings->widget(), panel()->Container.data());
    // Counts every widget of that name below the scroll box, so a first panel that was merely
    // hidden, or still waiting to be deleted, would make this 2.
    EXPECT_EQ(window->VertScrollBoxSettings->findChildren<QWidget *>(QStringLiteral("Container")).size(), 1);
    EXPECT_FALSE(panel()->Loading);
    EXPECT_EQ(QRect(shape->Left, shape->Top, shape->Width, shape->Height), QRect(300, 10, 100, 40));
    EXPECT_EQ(shape->MarginBottom, 7);
    EXPECT_EQ(control<QLineEdit>("e_name")->text(), QStringLiteral("second"));
    EXPECT_EQ(control<QSpinBox>("e_left")->value(), 300);
    EXPECT_EQ(control<QSpinBox>("e_width")->value(), 100);

    // No object is there, so the panel goes and the scroll box is left empty.
    select(700, 700);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(window->VertScrollBoxSettings->widget(), nullptr);
}

TEST_F(PropertyPanel, EditsWriteIntoTheObjectRealignRepaintAndRenameTheTreeItem)
{
    auto *label = add<TPnLabelObject>(10, 10, 100, 40, QStringLiteral("first"));
    label->Align = alAll;
    select(50, 30);
    // Setting Align on the object moves nothing by itself. The realign puts it into effect, and
    // the refresh then brings the rows up to date before the first edit.
    window->Project().AlignObjects();
    window->RefreshPropertyPanel();

    QLineEdit *name = control<QLineEdit>("e_name");
    name->setText(QStringLiteral("renamed"));
    // QLineEdit sends this signal on Return or when it loses the focus, not from setText, so the
    // test sends it itself.
    emit name->editingFinished();
    EXPECT_EQ(label->Name, QStringLiteral("renamed"));
    EXPECT_EQ(rootItem()->child(0)->text(0), QStringLiteral("renamed"));
    // With All the align box stands at -1. Writing that row back along with the name would lose
    // the alignment.
    EXPECT_EQ(label->Align, alAll) << "an object aligned All keeps it when another row changes";

    // Align None, then move and size it through the number boxes.
    control<QComboBox>("cb_align")->setCurrentIndex(0);
    EXPECT_EQ(label->Align, alNone);
    // setValue sends valueChanged when the number differs, so each of these lines is an edit of
    // its own and must leave the sides set before it alone.
    control<QSpinBox>("e_top")->setValue(200);
    control<QSpinBox>("e_left")->setValue(150);
    control<QSpinBox>("e_width")->setValue(80);
    control<QSpinBox>("e_height")->setValue(30);
    control<QSpinBox>("e_m_left")->setValue(4);
    EXPECT_EQ(QRect(label->Left, label->Top, label->Width, label->Height), QRect(150, 200, 80, 30));
    // Right and Bottom have to follow the edits: 150 + 80 = 230 and 200 + 30 = 230.
    EXPECT_EQ(label->Right, 230);
    EXPECT_EQ(label->Bottom, 230);
    EXPECT_EQ(label->MarginLeft, 4);

    // Right after the edit the canvas shows the object at its new place:
    // a press there selects it.
    select(700, 700);
    // Inside the new bounds, 150 to 230 across and 200 to 230 down. The click before it cleared
    // the selection, so the label can't simply have stayed selected.
    select(190, 215);
    EXPECT_EQ(window->Selected(), label);
}

// The rows show the distance from the parent's corner, while Left and Top count from the canvas:
// 150 - 100 = 50 and 130 - 100 = 30. An edit goes the other way, so 60 typed gives 100 + 60 = 160.
TEST_F(PropertyPanel, PositionsAreRelativeToTheParent)
{
    auto *layout = add<TPnLayoutObject>(100, 100, 300, 200, QStringLiteral("box"));
    auto *inner = add<TPnShapeObject>(150, 130, 40, 20, QStringLiteral("inner"), layout);
    select(160, 140);
    ASSERT_EQ(window->Selected(), inner);
    EXPECT_EQ(control<QSpinBox>("e_left")->value(), 50);
    EXPECT_EQ(control<QSpinBox>("e_top")->value(), 30);
    control<QSpinBox>("e_left")->setValue(60);
    EXPECT_EQ(inner->Left, 160);
}

TEST_F(PropertyPanel, DraggingReloadsTheGeometryWhileTheMouseMoves)
{
    auto *shape = add<TPnShapeObject>(100, 100, 100, 50, QStringLiteral("s"));
    select(150, 120);
    press(150, 120);
    // Moves by 20, 30, so 100, 100 becomes 120, 130. The boxes are read before the release,
    // because they have to follow the drag itself.
    move(170, 150);
    EXPECT_EQ(control<QSpinBox>("e_left")->value(), 120);
    EXPECT_EQ(control<QSpinBox>("e_top")->value(), 130);
    release(170, 150);
    EXPECT_EQ(shape->Left, 120);
    // Resizing by handle 3 shows the new size at each step.
    press(220, 180);
    // The shape now covers 120 to 220 and 130 to 180, so the press hit its lower right corner.
    // Moving 40, 20 from there gives 100 + 40 = 140 and 50 + 20 = 70.
    move(260, 200);
    EXPECT_EQ(control<QSpinBox>("e_width")->value(), 140);
    EXPECT_EQ(control<QSpinBox>("e_height")->value(), 70);
    release(260, 200);
}

TEST_F(PropertyPanel, APanelGivenAnotherKindStaysUnboundAndInert)
{
    auto *shape = add<TPnShapeObject>(100, 100, 100, 50, QStringLiteral("s"));
    std::unique_ptr<TPnSettingsForm> form = CreateSettingsForm(QStringLiteral("TPnLabelObject"), *module);
    ASSERT_NE(form, nullptr);
    int changes = 0;
    form->OnObjectChange = [&changes](QObject *) { ++changes; };
    // A label panel is handed a shape. It refuses by staying in the loading state with no object,
    // so neither the changed text nor the handler called directly reaches the shape or the
    // callback.
    form->AttachObject(shape, nullptr);
    EXPECT_TRUE(form->Loading);
    EXPECT_EQ(form->EditedObject, nullptr);
    form->Control<QLineEdit>(QStringLiteral("e_name"))->setText(QStringLiteral("x"));
    form->e_nameChange();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(shape->Name, QStringLiteral("s"));
    // An unknown class name gives no form at all rather than a general one.
    EXPECT_EQ(CreateSettingsForm(QStringLiteral("TPnNoSuchObject"), *module), nullptr);
}

// A page gets its size from the page control and a label in a grid its position from the grid. A
// number typed there does not hold, and the box must go back to the one that does.
TEST_F(PropertyPanel, APlaceTheContainerGivesIsShownAsItIsApplied)
{
    constexpr int kLabel = 101, kPageControl = 110, kGrid = 111;
    auto *pages = dynamic_cast<TPnPageControlObject *>(place(kPageControl, QPoint(100, 100), QPoint(400, 300)));
    ASSERT_NE(pages, nullptr);
    canvasMenuAt(200, 200, [this](QMenu &menu) {
        // A failed ASSERT in here leaves only the lambda. The page count checked after the menu is
        // what stops the test if no page was made.
        QAction *newPage = menu.findChild<QAction *>(QStringLiteral("MenuItemNewPage"));
        ASSERT_NE(newPage, nullptr);
        newPage->trigger();
    });
    ASSERT_EQ(pages->PageCount(), 1);
    TPnCustomObject *page = pages->PageAt(0);
    auto *grid = place(kGrid, QPoint(500, 100), QPoint(900, 300));
    ASSERT_NE(grid, nullptr);
    window->PaletteButtons.at(kLabel)->click();
    // A click without a drag drops the label into the grid, which the check of its children
    // confirms.
    press(560, 150);
    release(560, 150);
    ASSERT_EQ(grid->Children.size(), 1u);
    TPnCustomObject *cell = grid->Children.front().get();

    struct Case {
        TPnCustomObject *object;
        const char *box;
        int typed;
        std::function<int()> holds; // what the box stands for
    } cases[] = {
        {page, "e_height", 10, [page] { return page->Height; }},
        {page, "e_width", 10, [page] { return page->Width; }},
        {cell, "e_top", 3, [cell] { return cell->RelTop(); }},
        {cell, "e_left", 3, [cell] { return cell->RelLeft(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        // Selected through the tree, which names the object directly, so the test need not find a
        // free spot on the canvas for a page or a cell.
        auto *node = dynamic_cast<TPnTreeWidgetNode *>(c.object->TreeItem);
        ASSERT_NE(node, nullptr);
        QTest::mouseClick(window->PN_Project_View->viewport(), Qt::LeftButton, {},
                          window->PN_Project_View->visualItemRect(node->Item()).center());
        ASSERT_EQ(window->Selected(), c.object);
        QSpinBox *box = control<QSpinBox>(c.box);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton);
        // Selects the old number so that the typed digits replace it instead of being added to it.
        // Return then ends the edit as a user would.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::number(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        // If the container happened to give the typed number, the two checks below would pass
        // without showing anything.
        EXPECT_NE(c.holds(), c.typed) << "the container places it";
        EXPECT_EQ(box->value(), c.holds());
        // The text is checked beside the value, since a spin box can hold one number while its
        // line still shows what was typed.
        EXPECT_EQ(box->text(), QString::number(c.holds()));
    }
}

// Mouse editing on the real main window: placing every kind from the
// palette, selecting, moving, resizing by the eight handles, placing into
// containers and the double-click text edit.
#include "WorkbenchFixture.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/widgets/PnButtonCore.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/PnSettingsForm.h"
#include "designer/workbench/PnTreeView.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <limits>

namespace {

// Drives the real main window with simulated mouse input and compares the resulting object
// geometry, selection, tree, property panel and readout with fixed numbers. Most tests start with
// placeAt(), which arms a palette button by its kind code, drags on the canvas and hands back
// whatever the window then has selected. Later presses act on that selection and its frame, so the
// order of clicks within a test matters. Dialogs and canvas menus are answered by handlers, which
// have to be queued on the recording dialog service before the click that opens them. Tests that
// loop over cases call makeWindow() to start each case with a new window.
constexpr int kLabel = 101, kImageButton = 103, kButton = 104, kShape = 106, kIconButton = 114, kLayout = 107, kPageControl = 110, kGrid = 111;

// Reads only the position and size fields. Right and Bottom are stored separately on the object,
// so tests that care about them check them on their own.
QRect rectOf(const TPnCustomObject *o)
{
    return QRect(o->Left, o->Top, o->Width, o->Height);
}

class CanvasEditing : public pntest::WorkbenchTest {
protected:
    // A selected object from the palette at (l, t) sized w x h.
    TPnCustomObject *placeAt(int kind, int l, int t, int w, int h)
    {
        // The size equals the pointer's travel: l = 50 and w = 40 press at x = 50 and let go at x
        // = 90. The result is the selection after the release, which is not a new object when the
        // placement was refused: an empty page control, for one, stays selected itself.
        return place(kind, QPoint(l, t), QPoint(l + w, t + h));
    }
    // The children of this item stand for the top-level objects; objects inside a container hang
    // below that container's own item.
    QTreeWidgetItem *rootItem() const { return window->PN_Project_View->topLevelItem(0); }
    void click(int x, int y)
    {
        press(x, y);
        release(x, y);
    }
};

} // namespace

TEST_F(CanvasEditing, PaletteDragPlacesEveryKindWithItsRectangleTreeItemAndInfo)
{
    int placed = 0;
    for (const TPnObjectKind &kind : PnObjectKinds()) {
        const QString className = QString::fromUtf16(kind.ClassName);
        ASSERT_TRUE(IsPnObjectClassRegistered(className)) << className.toStdString();
        // Four columns 240 apart and rows 180 apart: the fifth object starts at (20, 200), the
        // sixteenth at (740, 560). At 100 x 60 they never touch, so no press lands in a container
        // placed earlier and Parent stays null.
        const int l = 20 + (placed % 4) * 240, t = 20 + (placed / 4) * 180;
        // Switched off by hand, so that finding it enabled below proves this very placement marked
        // the panel as changed.
        window->btn_save->setEnabled(false);
        TPnCustomObject *o = placeAt(kind.Code, l, t, 100, 60);
        ASSERT_NE(o, nullptr) << className.toStdString();
        SCOPED_TRACE(className.toStdString());
        EXPECT_EQ(o->ClassName(), className);
        EXPECT_EQ(rectOf(o), QRect(l, t, 100, 60));
        EXPECT_EQ(o->Parent, nullptr);
        EXPECT_TRUE(o->DesignMode);
        EXPECT_TRUE(window->FrameShown());
        EXPECT_EQ(window->l_info->text(), QStringLiteral("Top: %1   Left: %2   Height: 60   Width: 100").arg(t).arg(l));
        EXPECT_TRUE(window->btn_save->isEnabled());
        ASSERT_NE(window->PropertyPanel(), nullptr);
        EXPECT_EQ(window->PropertyPanel()->EditedObject, o);
        ++placed;
        ASSERT_EQ(rootItem()->childCount(), placed);
        // A new object is expected at the end of the tree, hence the last child.
        EXPECT_EQ(rootItem()->child(placed - 1)->text(0), o->Name);
    }
    // The loop alone would also pass with a shorter table; the fixed number catches a kind that
    // was dropped or added.
    EXPECT_EQ(placed, 16);
    EXPECT_EQ(window->Project().Count(), placed);
}

TEST_F(CanvasEditing, APaletteChoiceIsSpentByOnePressOrCancelledBySelect)
{
    // This placement uses up the palette choice, so the click on empty canvas that follows must
    // add nothing.
    placeAt(kLabel, 50, 50, 40, 30);
    click(500, 500);
    EXPECT_EQ(window->Project().Count(), 1);
    window->PaletteButtons.at(kShape)->click();
    // Comes between arming the shape and pressing the canvas: it has to disarm the palette before
    // the press could place anything.
    window->btn_select->click();
    click(600, 500);
    EXPECT_EQ(window->Project().Count(), 1);
}

TEST_F(CanvasEditing, MoveNeedsAFrameAlignNoneAndNoLock)
{
    struct Case {
        const char *name;
        int align;
        bool lock;
        QPoint expectedTopLeft;
    } cases[] = {
        {"align None moves", alNone, false, {150, 130}},
        {"align Top stays", alTop, false, {100, 100}},
        {"locked stays", alNone, true, {100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow();
        TPnCustomObject *o = placeAt(kShape, 100, 100, 100, 50);
        // Placing leaves the object framed, and a framed object moves at once. Dropping the frame
        // first is what lets the next drag show that a press without a frame only selects.
        click(600, 600); // no frame now
        ASSERT_FALSE(window->FrameShown());
        // Written straight to the field after placing, which realigns nothing by itself: the
        // object still lies at (100, 100) for the drags below.
        o->Align = c.align;
        o->Lock = c.lock;
        // The first press only selects, even when dragged.
        drag(QPoint(120, 110), QPoint(170, 140));
        EXPECT_EQ(rectOf(o).topLeft(), QPoint(100, 100));
        EXPECT_EQ(window->Selected(), o);
        // Now the frame is up. The press at (120, 110) is inside the object but clear of the
        // handles, so it moves rather than resizes: a travel of (50, 30) takes (100, 100) to (150,
        // 130), unless alignment or the lock holds it.
        drag(QPoint(120, 110), QPoint(170, 140));
        EXPECT_EQ(rectOf(o).topLeft(), c.expectedTopLeft);
        EXPECT_EQ(rectOf(o).size(), QSize(100, 50));
        EXPECT_EQ(window->Selected(), o) << "a locked object can still be selected";
    }
}

TEST_F(CanvasEditing, EveryHandleResizesItsEdges)
{
    // Object (100,100)-(200,150), handle size 8.
    struct Case {
        // 1 to 4 are the corners clockwise from the top left; 5 is the middle of the top edge, 6
        // of the bottom, 7 of the right and 8 of the left.
        int handle;
        QPoint press, to;
        // Only the edges belonging to the handle follow. Handle 1 taken from (100, 100) to (90,
        // 80) shifts left by 10 and top by 20 while right and bottom stay, so 100 x 50 becomes 110
        // x 70.
        QRect expected; // left, top, width, height
    } cases[] = {
        {1, {100, 100}, {90, 80}, {90, 80, 110, 70}},    {2, {200, 100}, {220, 90}, {100, 90, 120, 60}},
        {3, {200, 150}, {230, 170}, {100, 100, 130, 70}}, {4, {100, 150}, {80, 160}, {80, 100, 120, 60}},
        {5, {150, 100}, {150, 70}, {100, 70, 100, 80}},   {6, {150, 150}, {150, 190}, {100, 100, 100, 90}},
        {7, {200, 125}, {260, 125}, {100, 100, 160, 50}}, {8, {100, 125}, {50, 125}, {50, 100, 150, 50}},
        // Past the opposite corner the edges stop following.
        {1, {100, 100}, {250, 250}, {100, 100, 100, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handle);
        makeWindow();
        TPnCustomObject *o = placeAt(kShape, 100, 100, 100, 50);
        // Checked before the drag, because a press that missed the handle would move the object
        // instead and give a misleading failure.
        ASSERT_EQ(window->HandleAt(c.press.x(), c.press.y()), c.handle);
        // drag() also stops halfway. In the last case that point is (175, 175), already below the
        // bottom edge at 150, and the object must still end with its starting rectangle.
        drag(c.press, c.to);
        EXPECT_EQ(rectOf(o), c.expected);
        // Right and Bottom are edge plus size, one more than QRect::right() and QRect::bottom()
        // would give.
        EXPECT_EQ(o->Right, o->Left + o->Width);
        EXPECT_EQ(o->Bottom, o->Top + o->Height);
    }
}

TEST_F(CanvasEditing, ObjectsAtTheEndOfTheIntRangeAreSelectedResizedAndCopiedWithoutWrapping)
{
    // Sums of an edge and a size past the int range stop at its end; the
    // sanitizer build stops at any that wraps.
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char *what;
        int left, top, width, height;
        bool onCanvas; // its top-left corner lies at (100, 100)
    };
    // Both rows overflow a plain int sum: 2147483000 + 2147483000 in the first, 100 + kMax in the
    // second.
    const Case cases[] = {
        {"far out", 2147483000, 2147483000, 2147483000, 2147483000, false},
        {"as large as an int", 100, 100, kMax, kMax, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        // Added directly to the project, since no drag on the canvas could reach such coordinates
        // or sizes.
        auto *box = addObject<TPnLayoutObject>(c.left, c.top, c.width, c.height);
        // Chosen in the tree: the canvas draws its frame.
        QTreeWidgetItem *row = dynamic_cast<TPnTreeWidgetNode *>(box->TreeItem)->Item();
        // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and
        // not to the tree widget itself.
        QTest::mouseClick(window->PN_Project_View->viewport(), Qt::LeftButton, {},
                          window->PN_Project_View->visualItemRect(row).center());
        ASSERT_EQ(window->Selected(), box);
        EXPECT_TRUE(window->FrameShown());
        // The pointer passes over the canvas, looking for a handle.
        move(100, 100);
        move(500, 400);
        EXPECT_EQ(box->Right, kMax);
        // The far object has no handle or area the pointer could reach, so the mouse steps below
        // apply only to the other case.
        if (!c.onCanvas)
            continue;

        // The top-left handle moves its corner; the far edges stay at the end.
        drag(QPoint(100, 100), QPoint(150, 140));
        EXPECT_EQ(box->Left, 150);
        EXPECT_EQ(box->Top, 140);
        EXPECT_EQ(box->Right, kMax);
        EXPECT_EQ(box->Bottom, kMax);
        // The right edge is held at kMax while the left moved to 150, so the width is the
        // difference between them and not the old width less 50.
        EXPECT_EQ(box->Width, kMax - 150);

        // Copied and pasted into itself: the copy is as large as it can be.
        canvasMenuAt(300, 300, [this](QMenu &) { window->menu_copy->trigger(); });
        // The point (400, 400) does two things: it lies in the box, which becomes the parent, and
        // it gives the copy its top-left corner.
        canvasMenuAt(400, 400, [this](QMenu &) { window->menu_paste->trigger(); });
        TPnCustomObject *copy = window->Selected();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, box);
        EXPECT_EQ(copy->Parent, box);
        EXPECT_EQ(copy->Left, 400);
        // 400 plus the copied width of kMax - 150 passes the int range again, so the edge must
        // stop at kMax.
        EXPECT_EQ(copy->Right, kMax);
        EXPECT_EQ(copy->Bottom, kMax);
    }
}

TEST_F(CanvasEditing, HandleZonesAreStrictAndResolveInTableOrder)
{
    TPnCustomObject *o = placeAt(kShape, 100, 100, 100, 50);
    ASSERT_EQ(window->Selected(), o);
    // A zone reaches less than 8 pixels from its handle's point on both axes: (107, 107) is 7 away
    // from the corner and hits, (108, 100) is 8 away and misses. -1 means no handle.
    struct Case {
        QPoint at;
        int handle;
    } cases[] = {{{95, 95}, 1}, {{100, 92}, -1}, {{150, 105}, 5}, {{150, 150}, 6},
                 {{107, 107}, 1}, {{108, 100}, -1}, {{150, 125}, -1}, {{207, 125}, 7}};
    for (const Case &c : cases)
        EXPECT_EQ(window->HandleAt(c.at.x(), c.at.y()), c.handle) << c.at.x() << "," << c.at.y();

    makeWindow();
    placeAt(kShape, 300, 300, 10, 10);
    // On a 10 x 10 object the point (305, 305) is at most 5 away from all eight handles, so only
    // the order of the table decides.
    EXPECT_EQ(window->HandleAt(305, 305), 1) << "overlapping zones: the first row wins";
}

TEST_F(CanvasEditing, OnlyTheEndOfAResizeRealigns)
{
    TPnCustomObject *o = placeAt(kShape, 100, 100, 100, 50);
    // Set without realigning, so the resize starts from the placed rectangle and the alignment can
    // only show at the release.
    o->Align = alTop;
    press(150, 150); // handle 6
    move(150, 170);
    move(150, 200);
    EXPECT_EQ(rectOf(o), QRect(100, 100, 100, 100)) << "no realignment while dragging";
    release(150, 200);
    // Letting go applies the top alignment: the object jumps to the corner and takes the project's
    // full width.
    EXPECT_EQ(o->Top, 0);
    EXPECT_EQ(o->Left, 0);
    EXPECT_EQ(o->Width, window->Project().Width);

    // A locked object is neither resized; the step still repaints.
    o->Lock = true;
    const QRect before = rectOf(o);
    // The press point is worked out from the current rectangle because the realignment moved the
    // bottom handle away from (150, 150).
    drag(QPoint(o->Left + o->Width / 2, o->Top + o->Height), QPoint(500, 500));
    EXPECT_EQ(rectOf(o), before);
}

TEST_F(CanvasEditing, NewObjectsGoIntoTheContainerUnderThePress)
{
    auto *layout = placeAt(kLayout, 100, 100, 300, 200);
    auto *inLayout = placeAt(kLabel, 150, 150, 60, 30);
    EXPECT_EQ(inLayout->Parent, layout);
    // Bounds stay in canvas coordinates inside a container: the label keeps (150, 150) and does
    // not become (50, 50) relative to the layout.
    EXPECT_EQ(rectOf(inLayout), QRect(150, 150, 60, 30));
    ASSERT_EQ(rootItem()->childCount(), 1);
    EXPECT_EQ(rootItem()->child(0)->child(0)->text(0), inLayout->Name);

    // A kind that holds nothing is no container: the new object goes on top.
    auto *label = placeAt(kLabel, 500, 100, 100, 60);
    auto *shape = placeAt(kShape, 520, 110, 30, 20);
    EXPECT_EQ(shape->Parent, nullptr);
    EXPECT_NE(shape, label);
    // Counts the top level only: layout, label and shape, but not the label inside the layout.
    EXPECT_EQ(window->Project().Count(), 3);
}

TEST_F(CanvasEditing, AnEmptyPageControlTakesNothingAndKeepsItsSize)
{
    auto *pages = static_cast<TPnPageControlObject *>(placeAt(kPageControl, 100, 100, 300, 200));
    const QRect before = rectOf(pages);
    window->PaletteButtons.at(kLabel)->click();
    press(150, 150);
    release(150, 150);
    // The refused press leaves the page control selected, unlike the grid's refusal, which clears
    // the selection.
    EXPECT_EQ(window->Selected(), pages);
    EXPECT_EQ(window->Project().Count(), 1);
    EXPECT_EQ(pages->Children.size(), 0u);
    EXPECT_EQ(rectOf(pages), before) << "the refused placement must not resize the page control";

    // With a page to receive it, a press at the same point succeeds, and the parent is the page
    // rather than the page control.
    TPnLayoutObject *page = pages->AddPage();
    auto *label = placeAt(kLabel, 150, 150, 50, 20);
    EXPECT_EQ(label->Parent, page);
    EXPECT_EQ(page->Children.size(), 1u);
}

TEST_F(CanvasEditing, AGridRefusesContainersAndLocksWhatItTakes)
{
    auto *grid = static_cast<TPnGridLayoutObject *>(placeAt(kGrid, 100, 100, 400, 200));
    window->PaletteButtons.at(kLayout)->click();
    drag(QPoint(150, 150), QPoint(200, 200));
    // The message is waited for because it may only be shown once events are processed after the
    // release.
    ASSERT_TRUE(pntest::waitUntil([this] { return !dialogs.Messages.isEmpty(); }));
    EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("Can't add Layout to Grid Layout.")});
    // The refusal also drops the selection and closes the property panel, so the grid has to be
    // selected again further down.
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_TRUE(grid->Children.empty());
    EXPECT_EQ(window->Project().Count(), 1);
    EXPECT_EQ(rectOf(grid), QRect(100, 100, 400, 200));

    click(150, 150); // select the grid again
    ASSERT_EQ(window->Selected(), grid);
    window->PaletteButtons.at(kLabel)->click();
    // A click without a drag is enough here, as the checks look at the parent and the lock, not at
    // a size.
    click(150, 150);
    ASSERT_EQ(grid->Children.size(), 1u);
    TPnCustomObject *cell = grid->Children.front().get();
    EXPECT_EQ(cell->Parent, grid);
    // The lock comes from the grid, not from the test; it keeps the canvas from dragging the
    // object out of its place.
    EXPECT_TRUE(cell->Lock);
    EXPECT_EQ(window->Selected(), cell);
}

TEST_F(CanvasEditing, DoubleClickEditsTheCaptionOfLabelsAndTextButtons)
{
    auto *label = static_cast<TPnLabelObject *>(placeAt(kLabel, 100, 100, 200, 50));
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        // Casting to a reference throws if some other dialog opened, so a wrong dialog cannot pass
        // unnoticed.
        auto &form = dynamic_cast<TEditTextForm &>(d);
        EXPECT_EQ(form.MemoText->toPlainText(), QStringLiteral("Add Text"));
        form.MemoText->setPlainText(QStringLiteral("Hello\nthere"));
        form.btn_ok->click();
    });
    window->btn_save->setEnabled(false);
    QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(150, 120));
    ASSERT_TRUE(pntest::waitUntil([this] { return !dialogs.DialogTitles.isEmpty(); }));
    // The memo works with plain newlines, while the object stores its line breaks as CR LF.
    EXPECT_EQ(label->Text, QStringLiteral("Hello\r\nthere"));
    EXPECT_EQ(window->Selected(), label);
    EXPECT_EQ(rectOf(label), QRect(100, 100, 200, 50)) << "the double-click moves nothing";
    EXPECT_TRUE(window->btn_save->isEnabled());

    // A cancelled dialog keeps the text; a shape has no text to edit.
    dialogs.DialogHandlers.push_back([](QDialog &d) { dynamic_cast<TEditTextForm &>(d).btn_cancel->click(); });
    QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(150, 120));
    ASSERT_TRUE(pntest::waitUntil([this] { return dialogs.DialogTitles.size() == 2; }));
    EXPECT_EQ(label->Text, QStringLiteral("Hello\r\nthere"));
    placeAt(kShape, 500, 500, 50, 50);
    QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(520, 520));
    placeAt(kImageButton, 600, 500, 50, 50);
    QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(620, 520));
    // Gives a dialog that was wrongly requested the chance to open before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.DialogTitles.size(), 2);

    // The text and icon buttons edit their off-state caption.
    for (int kind : {kButton, kIconButton}) {
        // The kind code spreads the buttons vertically: 104 goes to y = 320 and 114 to y = 370, so
        // at 40 high they do not overlap.
        auto *button = static_cast<TPnCaptionButton *>(placeAt(kind, 100, 300 + (kind - 100) * 5, 120, 40));
        dialogs.DialogHandlers.push_back([](QDialog &d) {
            auto &form = dynamic_cast<TEditTextForm &>(d);
            form.MemoText->setPlainText(QStringLiteral("Go"));
            form.btn_ok->click();
        });
        const int before = int(dialogs.DialogTitles.size());
        QTest::mouseDClick(canvas(), Qt::LeftButton, {}, QPoint(button->Left + 60, button->Top + 20));
        ASSERT_TRUE(pntest::waitUntil([&] { return dialogs.DialogTitles.size() == before + 1; }));
        EXPECT_EQ(button->Text, QStringLiteral("Go")) << button->ClassName().toStdString();
    }
}

TEST_F(CanvasEditing, RightPressSelectsThenOpensTheCanvasMenuAfterTheHandler)
{
    auto *label = placeAt(kLabel, 100, 100, 200, 50);
    // Takes the selection off the label, so that the right press has to select it anew.
    click(600, 600);
    press(150, 120, Qt::RightButton);
    // Checked before the release, which pins the selection to the press itself.
    EXPECT_EQ(window->Selected(), label);
    release(150, 120, Qt::RightButton);
    ASSERT_TRUE(pntest::waitUntil([this] { return !dialogs.MenusShown.isEmpty(); }));
    EXPECT_EQ(dialogs.MenusShown, QStringList{QStringLiteral("PopupMenu_Box")});

    // On empty canvas: the panel closes, the frame flag stays as it was.
    const bool frame = window->FrameShown();
    press(700, 700, Qt::RightButton);
    release(700, 700, Qt::RightButton);
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_EQ(window->FrameShown(), frame);
}

TEST_F(CanvasEditing, TheReadoutShowsTheSelectionHoweverItWasChosen)
{
    dir.write(QStringLiteral("two.pnu"),
              R"({"name":"Two","objects":[{"TPnLabelObject":{"name":"A","top":20,"left":30,"height":40,"width":100}},)"
              R"({"TPnLabelObject":{"name":"B","top":200,"left":300,"height":50,"width":120}}]})");
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("two.pnu")));
    QTest::mouseClick(window->btn_open, Qt::LeftButton);
    ASSERT_EQ(rootItem()->childCount(), 2);
    // The arguments follow the order of the readout text, top before left and height before width,
    // not the usual x, y, width, height.
    const auto readout = [](int top, int left, int height, int width) {
        return QStringLiteral("Top: %1   Left: %2   Height: %3   Width: %4").arg(top).arg(left).arg(height).arg(width);
    };
    const auto clickRow = [this](int row) {
        QTreeWidgetItem *item = rootItem()->child(row);
        QTest::mouseClick(window->PN_Project_View->viewport(), Qt::LeftButton, {},
                          window->PN_Project_View->visualItemRect(item).center());
    };

    // In the tree, on a panel just opened, and after a choice on the canvas.
    clickRow(1);
    EXPECT_EQ(window->l_info->text(), readout(200, 300, 50, 120));
    // Inside object A, which spans x 30 to 130 and y 20 to 60.
    click(50, 30);
    EXPECT_EQ(window->l_info->text(), readout(20, 30, 40, 100));
    clickRow(1);
    EXPECT_EQ(window->l_info->text(), readout(200, 300, 50, 120));

    // Pasted at the right click; then moved by the number typed into its
    // panel.
    canvasMenuAt(350, 220, [this](QMenu &) { window->menu_copy->trigger(); });
    // The click is clear of both labels, so the copy lands on the top level with left 600 and top
    // 500 and keeps B's size of 120 x 50.
    canvasMenuAt(600, 500, [this](QMenu &) { window->menu_paste->trigger(); });
    ASSERT_EQ(window->Project().Count(), 3);
    EXPECT_EQ(window->Selected(), window->Project().Items(2));
    EXPECT_EQ(window->l_info->text(), readout(500, 600, 50, 120));
    QSpinBox *top = control<QSpinBox>("e_top");
    ASSERT_NE(top, nullptr);
    QTest::mouseClick(top, Qt::LeftButton);
    // Selects the old number so that the typed one replaces it; Return then confirms the value.
    QTest::keyClick(top, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(top, QStringLiteral("420"));
    QTest::keyClick(top, Qt::Key_Return);
    EXPECT_EQ(window->l_info->text(), readout(420, 600, 50, 120));

    // Deleted: nothing is selected.
    canvasMenuAt(650, 440, [this](QMenu &) { window->menu_delete->trigger(); });
    EXPECT_EQ(window->l_info->text(), readout(0, 0, 0, 0));
}

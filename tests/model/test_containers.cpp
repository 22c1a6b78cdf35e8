/*
 * Tests the three container kinds, layout, page control and grid, first alone and then nested
 * inside a project. Most tests build objects in memory through the small helpers below, change
 * bounds, pages or cells, and compare the resulting geometry, pixels or saved text with exact
 * values. Others feed hand-written elements to the loader to check defaults and failures. Messages
 * are captured by a RecordingNotifier, which is installed as the notifier only while it lives, so
 * it has to be created before the call whose messages matter. Tests that load or nest objects
 * through a project call RegisterModelKinds first.
 */
#include "KindTestSupport.h"
#include "TestKinds.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/model/PnPluginCanvasObj.h"
#include "designer/model/PnShapeObj.h"
#include "designer/model/PnTree.h"

using namespace pntest;

namespace {

// The message the tests below expect when an element in an object list cannot be loaded.
const QString kLoadError = QStringLiteral("#015: Error loading objects!");

struct Geometry {
    int left, top, width, height;
};

// Also checks the stored Right and Bottom, which must equal left plus width and top plus height:
// left 10 with width 100 gives Right 110. The trace puts the object's name into the failure
// output.
void expectGeometry(const TPnCustomObject &o, Geometry g)
{
    SCOPED_TRACE(o.Name.toStdString());
    EXPECT_EQ(o.Left, g.left);
    EXPECT_EQ(o.Top, g.top);
    EXPECT_EQ(o.Width, g.width);
    EXPECT_EQ(o.Height, g.height);
    EXPECT_EQ(o.Right, g.left + g.width);
    EXPECT_EQ(o.Bottom, g.top + g.height);
}

// Bounds are set before the object joins the layout, while it has no parent rectangle to be held
// to. They are in canvas coordinates, not relative to the layout. The layout takes ownership and
// the returned pointer only refers to the object.
template <class Kind>
Kind *addTo(TPnLayoutObject &layout, const char *name, Geometry g)
{
    auto o = std::make_unique<Kind>(layout.ProjectData);
    o->Name = QString::fromUtf8(name);
    o->SetBounds(g.left, g.top, g.width, g.height);
    return static_cast<Kind *>(layout.AddObject(std::move(o)));
}

// Sets no bounds, because the grid places the shape itself when it is added. A refused shape would
// come back as null, since casting a null pointer keeps it null.
TPnShapeObject *addShape(TPnGridLayoutObject &grid, const char *name)
{
    auto s = std::make_unique<TPnShapeObject>(grid.ProjectData);
    s->Name = QString::fromUtf8(name);
    return static_cast<TPnShapeObject *>(grid.AddObject(std::move(s)));
}

QImage pictureOf(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

// ---------------------------------------------------------------- layout

TEST(Layout, DefaultElementTextAndEmptyDrawing)
{
    TProjectDataObject data;
    TPnLayoutObject layout(&data);
    EXPECT_EQ(elementText(layout),
              R"({"TPnLayoutObject":{"name":"Layout","top":0,"left":0,"height":0,"width":0,"corner_radius":0,)"
              R"("index":-1,"margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,)"
              R"("enabled":true,"visible":true,"locked":false,"fill":)"
                  + defaultFill("Black")
                  + R"(,"stroke":{"color":"White","kind":"None","thickness":1,"dash":"Solid","bitmap":""},"objects":[]}})");

    layout.SetBounds(10, 10, 100, 60);
    auto notBlack = [](const QColor &c) { return !isBlack(c); };
    // Asking for the design frame is not enough by itself: with DesignMode still off, the default
    // layout leaves every pixel black.
    EXPECT_EQ(countPixels(render(layout, {130, 90}, true), {0, 0, 130, 90}, notBlack), 0);
    layout.DesignMode = true;
    const QImage framed = render(layout, {130, 90}, true);
    // A dashed frame only: lit along the edge in places, nothing inside.
    const int edge = countPixels(framed, {10, 9, 101, 2}, notBlack);
    // The strip along the top edge is 101 by 2, or 202 pixels. Between 21 and 179 lit ones pass,
    // which rules out both a missing line and one that fills both rows.
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 180);
    // The inner area starts 3 pixels in from each side: 10 + 3 = 13, 100 - 6 = 94 and 60 - 6 = 54.
    EXPECT_EQ(countPixels(framed, {13, 13, 94, 54}, notBlack), 0);
}

TEST(Layout, MovingCarriesChildrenThatStillFit)
{
    TProjectDataObject data;
    TPnLayoutObject layout(&data);
    layout.SetBounds(100, 100, 200, 200);
    auto *inner = addTo<TPnLabelObject>(layout, "inner", {150, 150, 50, 50});
    auto *edge = addTo<TPnLabelObject>(layout, "edge", {250, 120, 50, 20}); // touches the right edge
    // A move of 20 to the right. The inner label would span 170 to 220 and is carried along. The
    // edge label would reach 320, past the old right side at 300, and stays put even though the
    // new right side is 320, so the fit is judged by the rectangle before the move.
    ASSERT_TRUE(layout.SetBounds(120, 100, 200, 200));
    expectGeometry(*inner, {170, 150, 50, 50});
    expectGeometry(*edge, {250, 120, 50, 20});
    expectGeometry(layout, {120, 100, 200, 200});

    // Resizing by the rectangle leaves unaligned children where they are.
    ASSERT_TRUE(layout.SetBoundsRect(100, 90, 330, 310));
    // The left side went from 120 back to 100, yet the label keeps 170, whereas SetBounds above
    // carried it along.
    expectGeometry(*inner, {170, 150, 50, 50});
}

TEST(Layout, AlignsChildrenInsideItsRectangleAfterEveryChange)
{
    TProjectDataObject data;
    TPnLayoutObject layout(&data);
    layout.SetBounds(10, 20, 100, 200);
    auto *top1 = addTo<TPnLabelObject>(layout, "top1", {0, 0, 10, 30});
    // Alignment and margins are assigned after the labels have joined the layout, so AlignChildren
    // has to be called once they are all set.
    top1->Align = alTop;
    top1->MarginLeft = 2;
    top1->MarginTop = 3;
    top1->MarginRight = 4;
    top1->MarginBottom = 1;
    auto *top2 = addTo<TPnLabelObject>(layout, "top2", {0, 0, 10, 10});
    top2->Align = alTop;
    auto *hidden = addTo<TPnLabelObject>(layout, "hidden", {0, 0, 10, 10});
    hidden->Align = alTop;
    hidden->Visible = false;
    auto *rest = addTo<TPnLabelObject>(layout, "rest", {0, 0, 10, 10});
    rest->Align = alAll;
    layout.AlignChildren();
    // The layout spans 10 to 110 across and 20 to 220 down. The first label starts at 10 + 2 and
    // 20 + 3 and is 100 - 2 - 4 = 94 wide. It ends at 53, and its bottom margin of 1 puts the
    // second at 54. The last one takes what remains, 220 - 64 = 156. The hidden label uses no
    // space and keeps its bounds.
    expectGeometry(*top1, {12, 23, 94, 30});
    expectGeometry(*top2, {10, 54, 100, 10});
    expectGeometry(*rest, {10, 64, 100, 156});
    expectGeometry(*hidden, {0, 0, 10, 10});

    // No AlignChildren call follows, so changing the bounds must realign by itself. Down the new
    // height of 100, the first label ends at 33 plus margin 1, the second covers 34 to 44, and 56
    // is left for the last.
    ASSERT_TRUE(layout.SetBoundsRect(0, 0, 50, 100));
    expectGeometry(*top1, {2, 3, 44, 30});
    expectGeometry(*rest, {0, 44, 50, 56});
}

TEST(Layout, RefusesRectanglesOutsideItsParent)
{
    TProjectDataObject data;
    TPnLayoutObject outer(&data);
    outer.SetBounds(0, 0, 100, 100);
    auto *inner = addTo<TPnLayoutObject>(outer, "inner", {10, 10, 50, 50});
    auto *child = addTo<TPnLabelObject>(*inner, "child", {20, 20, 10, 10});
    // 10 + 91 = 101 is one past the outer width of 100, and the next call starts one before its
    // left side. A refused change must return false and move neither the layout nor its child.
    EXPECT_FALSE(inner->SetBounds(10, 10, 91, 50));
    EXPECT_FALSE(inner->SetBoundsRect(-1, 10, 50, 50));
    expectGeometry(*inner, {10, 10, 50, 50});
    expectGeometry(*child, {20, 20, 10, 10});
}

TEST(Layout, ScaleAssignAndTree)
{
    TProjectDataObject data;
    TPnLayoutObject layout(&data);
    layout.SetBounds(10, 20, 100, 60);
    layout.CornerRadius = 5;
    layout.Fill.Kind = TPnBrushKind::Solid;
    layout.Locked = true;
    auto *child = addTo<TPnLabelObject>(layout, "child", {20, 30, 40, 20});
    // The first factor is vertical and the second horizontal: top 20 becomes 10 and height 60
    // becomes 30, while left 10 becomes 20 and width 100 becomes 200. Children are scaled by the
    // same factors.
    layout.Scale(0.5f, 2.0f);
    expectGeometry(layout, {20, 10, 200, 30});
    expectGeometry(*child, {40, 15, 80, 10});

    TPnLayoutObject copy(&data);
    // Assign takes over looks and geometry, but neither the Locked flag nor the children.
    copy.Assign(&layout);
    EXPECT_EQ(copy.CornerRadius, 5);
    EXPECT_EQ(copy.Fill.Kind, TPnBrushKind::Solid);
    EXPECT_FALSE(copy.Locked);
    EXPECT_TRUE(copy.Children.empty());
    expectGeometry(copy, {20, 10, 200, 30});

    TPnMemoryTreeNode root;
    // The layout adds one node for itself under the given root and its children below that node.
    // Each node's tag points back at the model object it stands for.
    layout.AddToTree(&root);
    ASSERT_EQ(root.Children.size(), 1u);
    EXPECT_EQ(root.Children[0]->Text, QStringLiteral("Layout"));
    ASSERT_EQ(root.Children[0]->Children.size(), 1u);
    EXPECT_EQ(root.Children[0]->Children[0]->Tag(), child);
    EXPECT_TRUE(root.Children[0]->Expanded);
}

TEST(Layout, BackgroundIsStretchedOncePerSizeAndSaved)
{
    TProjectDataObject data;
    TPnLayoutObject layout(&data);
    layout.SetBounds(0, 0, 80, 40);
    layout.BgImage.setImage(pictureOf(8, 8, 0xFF00FF00));
    // The size stays the same over three draws, so the stretched picture must come from the cache
    // after the first one and the rescale count must stop at 1. The pixel at x = 90 lies outside
    // the 80 wide layout and must stay black.
    for (int i = 0; i < 3; ++i) {
        const QImage drawn = render(layout, {100, 50});
        EXPECT_EQ(QColor(drawn.pixel(40, 20)), QColor(Qt::green));
        EXPECT_TRUE(isBlack(QColor(drawn.pixel(90, 20))));
    }
    EXPECT_EQ(layout.StretchCache().rescaleCount(), 1);

    const std::string text = elementText(layout);
    EXPECT_NE(text.find(R"("locked":false,"layout_bgimage":")"), std::string::npos);
    expectStableRoundTrip(layout, &data);

    RecordingNotifier notes;
    // A background value that cannot be loaded fails the whole element, not just that key: no
    // object comes back, and the error is shown once.
    EXPECT_FALSE(readElement(R"({"TPnLayoutObject":{"layout_bgimage":"bm90IGEgcGljdHVyZQ=="}})", &data));
    EXPECT_EQ(notes.messages, QStringList{kLoadError});
}

// Design mode, ordering and removal reach objects in page controls and grids
// nested in a layout, not only in nested layouts.
TEST(Layout, ReachesIntoEveryNestedContainer)
{
    RegisterModelKinds();
    TPnProjectContainer project;
    auto layoutOwned = std::make_unique<TPnLayoutObject>(project.ProjectData.get());
    auto *layout = static_cast<TPnLayoutObject *>(project.AddObject(std::move(layoutOwned)));
    layout->SetBounds(0, 0, 400, 400);
    auto *pages = addTo<TPnPageControlObject>(*layout, "pages", {0, 0, 200, 200});
    TPnLayoutObject *page = pages->AddPage();
    auto *onPage1 = addTo<TPnLabelObject>(*page, "onPage1", {10, 10, 20, 20});
    auto *onPage2 = addTo<TPnLabelObject>(*page, "onPage2", {10, 10, 20, 20});
    auto *grid = addTo<TPnGridLayoutObject>(*layout, "grid", {200, 200, 200, 200});
    auto *inGrid = addShape(*grid, "inGrid");
    addShape(*grid, "second");

    // Switching on first matters, because a flag that was never reached would still pass the later
    // check for off.
    project.SetDesignMode(true);
    EXPECT_TRUE(onPage1->DesignMode);
    EXPECT_TRUE(inGrid->DesignMode);
    project.SetDesignMode(false);
    EXPECT_FALSE(onPage1->DesignMode);
    EXPECT_FALSE(inGrid->DesignMode);

    // Both lists hold two entries. Code 1 takes the second label to the front, and code 4 takes
    // the first shape to the back.
    project.MoveObject(onPage2, 1);
    EXPECT_EQ(page->Children.front().get(), onPage2);
    project.MoveObject(inGrid, 4);
    EXPECT_EQ(grid->Children.back().get(), inGrid);

    EXPECT_TRUE(project.RemoveObject(onPage1));
    EXPECT_EQ(page->Children.size(), 1u);
    EXPECT_TRUE(project.RemoveObject(inGrid));
    EXPECT_EQ(grid->Children.size(), 1u);
    EXPECT_FALSE(project.RemoveObject(page)); // pages are never removed this way
    EXPECT_EQ(pages->PageCount(), 1);
}

// ---------------------------------------------------------------- page control

TEST(PageControl, PagesAreInsetLayoutsAndOnlyTheActiveOneShows)
{
    TProjectDataObject data;
    TPnPageControlObject pc(&data);
    pc.SetBounds(0, 0, 300, 200);
    // Without pages the active index is -1 and there is no current page.
    EXPECT_EQ(pc.ActivePage(), -1);
    EXPECT_EQ(pc.CurrentPage(), nullptr);
    TPnLayoutObject *p0 = pc.AddPage();
    // A page is inset by 3 on each side, so a 300 by 200 control gives 294 by 194 at 3, 3.
    expectGeometry(*p0, {3, 3, 294, 194});
    EXPECT_EQ(p0->Name, QStringLiteral("Page(0)"));
    EXPECT_EQ(p0->Index, 0);
    EXPECT_TRUE(p0->Locked);
    EXPECT_TRUE(p0->Lock);
    EXPECT_EQ(p0->Parent, &pc);
    EXPECT_TRUE(p0->Visible);
    EXPECT_EQ(pc.ActivePage(), 0);

    // Adding a page makes it the active one and hides the page shown before.
    TPnLayoutObject *p1 = pc.AddPage();
    EXPECT_FALSE(p0->Visible);
    EXPECT_TRUE(p1->Visible);
    EXPECT_EQ(pc.ActivePage(), 1);
    EXPECT_EQ(pc.CurrentPage(), p1);
    EXPECT_EQ(pc.PageAt(2), nullptr);
    EXPECT_EQ(pc.PageAt(-1), nullptr);

    auto *obj = addTo<TPnLabelObject>(*p1, "obj", {50, 50, 10, 10});
    // The control moves by 20 and 10. The hidden page has to follow as well, or it would appear in
    // the wrong place once activated, and objects on a page move with it: 50, 50 becomes 70, 60.
    ASSERT_TRUE(pc.SetBounds(20, 10, 300, 200));
    expectGeometry(*p0, {23, 13, 294, 194});
    expectGeometry(*p1, {23, 13, 294, 194});
    expectGeometry(*obj, {70, 60, 10, 10});
    // Pages are fitted to the new size with the same inset: 400 - 6 = 394 and 300 - 6 = 294.
    ASSERT_TRUE(pc.SetBoundsRect(0, 0, 400, 300));
    expectGeometry(*p1, {3, 3, 394, 294});
}

TEST(PageControl, RunTimeWords)
{
    struct Case {
        int active;       // page active before
        const char *name; // object name in the action
        const char *property, *sub, *value;
        int expectedActive;
    };
    // NEXT on the last page and PREV on the first stay where they are instead of wrapping round.
    // PAGE ignores an index out of range and a value that is no number. Property words match in
    // any letter case, but the object name must match exactly, so "PC" does nothing.
    const Case cases[] = {
        {2, "pc", "NEXT", "", "", 2},   {0, "pc", "next", "", "", 1},  {0, "pc", "PREV", "", "", 0},
        {2, "pc", "Prev", "", "", 1},   {0, "pc", "PAGE", "", "1", 1}, {0, "pc", "PAGE", "", "5", 0},
        {1, "pc", "PAGE", "", "-1", 1}, {1, "pc", "PAGE", "", "x", 1}, {1, "pc", "PAGE", "", "1", 1},
        {0, "PC", "NEXT", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + "=" + c.value + " from " + std::to_string(c.active));
        TProjectDataObject data;
        TPnPageControlObject pc(&data);
        pc.Name = QStringLiteral("pc");
        for (int i = 0; i < 3; ++i)
            pc.AddPage();
        // Each AddPage activates its page, which leaves page 2 active, so the starting page of the
        // case has to be set explicitly.
        pc.WriteActivePage(c.active);
        RecordingNotifier notes;
        pc.RunFunction(QString::fromUtf8(c.name), QString::fromUtf8(c.property), QString::fromUtf8(c.sub),
                       QString::fromUtf8(c.value));
        EXPECT_EQ(pc.ActivePage(), c.expectedActive);
        EXPECT_EQ(pc.CurrentPage(), pc.PageAt(c.expectedActive));
        // Exactly one page may be visible, and it must agree with the active index. Ignored words
        // must not show a message either.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pc.PageAt(i)->Visible, i == c.expectedActive);
        EXPECT_TRUE(notes.messages.isEmpty());
    }

    TProjectDataObject data;
    TPnPageControlObject pc(&data);
    pc.Name = QStringLiteral("pc");
    pc.RunFunction(QStringLiteral("pc"), QStringLiteral("NEXT"), {}, {}); // no pages
    EXPECT_EQ(pc.ActivePage(), -1);
    pc.AddPage();
    RecordingNotifier notes;
    auto run = [&pc](const char *p, const char *s, const char *v) {
        pc.RunFunction(QStringLiteral("pc"), QString::fromUtf8(p), QString::fromUtf8(s), QString::fromUtf8(v));
    };
    run("FILL", "COLOR", "#FF00FF00");
    run("FILL", "kind", "Solid");
    run("STROKE", "COLOR", "not a colour"); // swallowed, unchanged
    run("STROKE", "THICKNESS", "4");
    run("STROKE", "THICKNESS", "4.5");
    EXPECT_EQ(pc.Fill.Color, 0xFF00FF00u);
    EXPECT_EQ(pc.Fill.Kind, TPnBrushKind::Solid);
    // A refused colour leaves the default, opaque white. In the same way "4.5" is not taken as a
    // thickness, so the 4 set before it stays.
    EXPECT_EQ(pc.Stroke.Color, 0xFFFFFFFFu);
    EXPECT_EQ(pc.Stroke.Thickness, 4);
    EXPECT_TRUE(notes.messages.isEmpty());
    run("TOP", "", "40"); // base words still apply, with their message
    run("TOP", "", "x");
    EXPECT_EQ(pc.Top, 40);
    // Only the bad TOP value is reported. The bad colour and thickness before it are dropped
    // silently, so the two groups of words differ in how they treat errors.
    EXPECT_EQ(notes.messages, QStringList{QStringLiteral("#287, Object Propertie Value Error: ")});

    // The sampled pixel is the centre of the control, 0 + 25 and 40 + 25. It shows the green set
    // by the FILL words, so the page inside must not cover it.
    pc.SetBounds(0, 40, 50, 50);
    const QImage drawn = render(pc, {60, 100});
    EXPECT_EQ(QColor(drawn.pixel(25, 65)), QColor(Qt::green));
}

TEST(PageControl, SaveLoadKeepsActivePageCornerRadiusAndCurrentPage)
{
    TProjectDataObject data;
    TPnPageControlObject pc(&data);
    EXPECT_EQ(elementText(pc),
              R"({"TPnPageControlObject":{"name":"Page Control","top":0,"left":0,"height":0,"width":0,)"
              R"("margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,"enabled":true,)"
              R"("visible":true,"active_page":-1,"fill":)"
                  + defaultFill("Black")
                  + R"(,"stroke":{"color":"White","kind":"None","thickness":1,"dash":"Solid","bitmap":""},)"
                    R"("objects":[],"corner_radius":0}})");

    pc.SetBounds(0, 0, 300, 200);
    pc.CornerRadius = 12;
    for (int i = 0; i < 2; ++i) {
        TPnLayoutObject *page = pc.AddPage();
        for (int j = 0; j < 3; ++j)
            addTo<TPnLabelObject>(*page, "l", {10, 10 + 20 * j, 50, 20});
    }
    pc.WriteActivePage(1);
    // Saving adds to this counter, and the earlier elementText call has already done so, hence the
    // reset. One control, two pages and six labels make 9.
    data.TotalObjectsCount = 0;
    const std::string text = elementText(pc);
    EXPECT_EQ(data.TotalObjectsCount, 9);

    // The last argument asks for design mode, which must reach the loaded pages.
    auto back = readElement(text, &data, true);
    ASSERT_TRUE(back);
    auto &loaded = static_cast<TPnPageControlObject &>(*back);
    EXPECT_EQ(loaded.ActivePage(), 1);
    EXPECT_EQ(loaded.CornerRadius, 12);
    ASSERT_EQ(loaded.PageCount(), 2);
    EXPECT_FALSE(loaded.PageAt(0)->Visible);
    EXPECT_TRUE(loaded.PageAt(1)->Visible);
    EXPECT_EQ(loaded.CurrentPage(), loaded.PageAt(1));
    EXPECT_TRUE(loaded.PageAt(1)->DesignMode);
    // Saving the loaded control again must give the same text, so nothing was lost, added or
    // reordered on the way.
    EXPECT_EQ(elementText(loaded), text);

    // A file without the radius keeps the default.
    auto old = readElement(R"({"TPnPageControlObject":{"name":"p"}})", &data);
    ASSERT_TRUE(old);
    EXPECT_EQ(static_cast<TPnPageControlObject &>(*old).CornerRadius, 0);
    // The element names no pages, so there is none to be current.
    EXPECT_EQ(static_cast<TPnPageControlObject &>(*old).CurrentPage(), nullptr);
}

TEST(PageControl, OnlyLayoutsAreTakenAsPages)
{
    TProjectDataObject data;
    data.TotalObjectsCount = 0;
    // The label is skipped, and active_page 0 then means the first page accepted, not the first
    // entry in the list. The last piece uses the raw string delimiter j because the name Page(0)
    // followed by a quote would end a plain raw string early.
    auto pc = readElement(R"({"TPnPageControlObject":{"active_page":0,"objects":[)"
                          R"({"TPnLabelObject":{"name":"not a page"}},)"
                          R"j({"TPnLayoutObject":{"name":"Page(0)","objects":[{"TPnShapeObject":{}}]}}]}})j",
                          &data);
    ASSERT_TRUE(pc);
    auto &loaded = static_cast<TPnPageControlObject &>(*pc);
    ASSERT_EQ(loaded.PageCount(), 1);
    EXPECT_EQ(loaded.PageAt(0)->Name, QStringLiteral("Page(0)"));
    EXPECT_EQ(loaded.CurrentPage(), loaded.PageAt(0));
    EXPECT_EQ(data.TotalObjectsCount, 3); // page control, page, shape
}

// ---------------------------------------------------------------- grid layout

TEST(GridLayout, PlacesChildrenRowByRow)
{
    TProjectDataObject data;
    TPnGridLayoutObject grid(&data);
    // The default of 4 columns and 2 rows divides 400 by 200 into cells of 100 by 100. With a
    // spacing of 5 on every side, a child gets 90 by 90.
    ASSERT_TRUE(grid.SetBoundsRect(0, 0, 400, 200));
    EXPECT_EQ(grid.CellWidth(), 100);
    EXPECT_EQ(grid.CellHeight(), 100);
    std::vector<TPnShapeObject *> shapes;
    for (int i = 0; i < 9; ++i) {
        shapes.push_back(addShape(grid, ("s" + std::to_string(i)).c_str()));
        ASSERT_TRUE(shapes.back());
    }
    const Geometry expected[] = {{5, 5, 90, 90},     {105, 5, 90, 90},   {205, 5, 90, 90},
                                 {305, 5, 90, 90},   {5, 105, 90, 90},   {105, 105, 90, 90},
                                 {205, 105, 90, 90}, {305, 105, 90, 90}};
    for (int i = 0; i < 8; ++i)
        expectGeometry(*shapes[size_t(i)], expected[i]);
    EXPECT_TRUE(shapes[0]->Lock);
    // The ninth gets the cell size but no cell.
    EXPECT_EQ(shapes[8]->Left, 0);
    EXPECT_EQ(shapes[8]->Width, 100);

    // Removing the second moves the ones behind up a cell.
    EXPECT_TRUE(grid.RemoveObject(shapes[1]));
    expectGeometry(*shapes[2], expected[1]);
    expectGeometry(*shapes[8], expected[7]);

    // An invisible child keeps its cell empty.
    shapes[3]->Visible = false;
    // Gives the hidden shape odd bounds that AlignChildren must leave alone, to prove it is not
    // placed.
    shapes[3]->SetBounds(0, 0, 1, 1);
    grid.Cols = 3;
    grid.AlignChildren();
    expectGeometry(*shapes[3], {0, 0, 1, 1});
    // Cells of 133 now; the hidden child holds the third cell.
    expectGeometry(*shapes[2], {138, 5, 123, 90});
    expectGeometry(*shapes[4], {5, 105, 123, 90});
    expectGeometry(*shapes[5], {138, 105, 123, 90});
}

TEST(GridLayout, RefusesContainers)
{
    TProjectDataObject data;
    TPnGridLayoutObject grid(&data);
    RecordingNotifier notes;
    // Each container kind is refused with a null result and a message naming it, and the child
    // list stays empty.
    EXPECT_FALSE(grid.AddObject(std::make_unique<TPnLayoutObject>(&data)));
    EXPECT_FALSE(grid.AddObject(std::make_unique<TPnPageControlObject>(&data)));
    EXPECT_FALSE(grid.AddObject(std::make_unique<TPnGridLayoutObject>(&data)));
    EXPECT_EQ(notes.messages, (QStringList{QStringLiteral("Can't add Layout to Grid Layout."),
                                           QStringLiteral("Can't add Page Control to Grid Layout."),
                                           QStringLiteral("Can't add Grid Layout to Grid Layout.")}));
    EXPECT_TRUE(grid.Children.empty());
}

TEST(GridLayout, CountsBelowOneMeanNoCells)
{
    for (int cols : {0, -1}) {
        SCOPED_TRACE(cols);
        TProjectDataObject data;
        TPnGridLayoutObject grid(&data);
        grid.SetBounds(0, 0, 100, 100);
        // Added while the grid still has its default 4 by 2 cells, so the shape starts at 5. After
        // the counts drop below one, moving the grid by 10 carries it to 15.
        TPnShapeObject *s = addShape(grid, "s");
        grid.Cols = cols;
        grid.Rows = cols;
        EXPECT_EQ(grid.CellWidth(), 0);
        grid.AlignChildren();
        ASSERT_TRUE(grid.SetBounds(10, 10, 100, 100));
        EXPECT_EQ(s->Left, 15); // carried along, not placed
        // Drawing with design frames must get by without any cells to divide the area into. A
        // shape added now takes the cell width, which is 0.
        render(grid, {120, 120}, true);
        TPnShapeObject *added = addShape(grid, "t");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Width, 0);
    }
}

TEST(GridLayout, FileWithZeroCountsStopsTheList)
{
    RegisterModelKinds();
    for (const char *body : {R"({"cols":0})", R"({"rows":0})"}) {
        TPnProjectContainer project;
        RecordingNotifier notes;
        ASSERT_TRUE(project.LoadFromText(QStringLiteral(R"({"objects":[{"TPnShapeObject":{}},{"TPnGridLayoutObject":)")
                                         + QString::fromUtf8(body)
                                         + QStringLiteral(R"(},{"TPnShapeObject":{}}],"actions":[{}]})")));
        // Loading stops at the bad grid: the shape before it is kept and the one after it is
        // dropped. The load as a whole still succeeds, and the actions are read.
        EXPECT_EQ(notes.messages, QStringList{kLoadError});
        EXPECT_EQ(project.Count(), 1);
        EXPECT_EQ(project.Actions.size(), 1u);
    }
    // A huge table with few children is placed by walking the children.
    TProjectDataObject data;
    auto grid = readElement(R"({"TPnGridLayoutObject":{"width":100000,"height":100000,"cols":100000,)"
                            R"("rows":100000,"grid_objects":[{"TPnShapeObject":{}},{"TPnShapeObject":{}}]}})",
                            &data);
    ASSERT_TRUE(grid);
    grid->AlignChildren();
    // Cells are 1 pixel wide, so the second child starts at 1 + 5 = 6 and its size becomes 1 - 10
    // = -9. Walking the cells instead would mean 100000 times 100000 steps.
    expectGeometry(*grid->Children[1], {6, 5, -9, -9});
    render(*grid, {50, 50});
}

TEST(GridLayout, SavesFrameDashAndCornerRadius)
{
    TProjectDataObject data;
    TPnGridLayoutObject grid(&data);
    EXPECT_EQ(elementText(grid),
              R"({"TPnGridLayoutObject":{"name":"Grid Layout","top":0,"left":0,"height":0,"width":0,"index":-1,)"
              R"("margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,"enabled":true,)"
              R"("visible":true,"locked":false,"cols":4,"rows":2,"spacing":5,"grid_lines":true,"fill":)"
                  + defaultFill("Black")
                  + R"(,"stroke":{"color":"White","kind":"None","thickness":1,"dash":"Solid"},)"
                    R"("grid_stroke":{"color":"White","kind":"Solid","thickness":1},"grid_objects":[],)"
                    R"("corner_radius":0}})");

    grid.SetBoundsRect(0, 0, 400, 200);
    // The values set here differ from the defaults, so a key lost in saving or loading would
    // change the result.
    grid.Stroke.Dash = TPnDash::DashDotDot;
    grid.CornerRadius = 8;
    grid.Cols = 3;
    grid.Rows = 5;
    grid.Spacing = 2;
    grid.GridLines = false;
    grid.BgImage.setImage(pictureOf(3, 3, 0xFF0000FF));
    addShape(grid, "s");
    expectStableRoundTrip(grid, &data);
    auto back = readElement(elementText(grid), &data);
    ASSERT_TRUE(back);
    const auto &g = static_cast<TPnGridLayoutObject &>(*back);
    EXPECT_EQ(g.Stroke.Dash, TPnDash::DashDotDot);
    EXPECT_EQ(g.CornerRadius, 8);
    EXPECT_EQ(g.Cols, 3);
    EXPECT_FALSE(g.Children.front()->Lock); // the lock flag is not part of the file

    auto old = readElement(R"({"TPnGridLayoutObject":{"stroke":{"color":"Red","kind":"Solid","thickness":2}}})",
                           &data);
    ASSERT_TRUE(old);
    // The stroke in this element has no dash key, and the grid has no radius key, so both must
    // fall back to their defaults.
    EXPECT_EQ(static_cast<TPnGridLayoutObject &>(*old).Stroke.Dash, TPnDash::Solid);
    EXPECT_EQ(static_cast<TPnGridLayoutObject &>(*old).CornerRadius, 0);
}

TEST(GridLayout, DrawsCellLines)
{
    TProjectDataObject data;
    TPnGridLayoutObject grid(&data);
    grid.SetBounds(0, 0, 410, 100);
    // With a single row, no horizontal line crosses y = 50, where the columns are sampled. A
    // second row would put one right there and light every column.
    grid.Rows = 1;
    const QImage drawn = render(grid, {420, 110});
    // A line at x may light the pixel on either side of that coordinate, so both columns are
    // looked at.
    auto litColumn = [&drawn](int x) {
        return !isBlack(QColor(drawn.pixel(x - 1, 50))) || !isBlack(QColor(drawn.pixel(x, 50)));
    };
    // 410 / 4 gives cells of 102, so lines fall at multiples of 102. The last is at 408, which
    // leaves 2 pixels before the right edge.
    for (int x : {102, 204, 306, 408})
        EXPECT_TRUE(litColumn(x)) << x;
    EXPECT_FALSE(litColumn(410)); // the last line falls short of the right edge
    EXPECT_FALSE(litColumn(150));

    grid.GridLines = false;
    EXPECT_EQ(countPixels(render(grid, {420, 110}), {0, 0, 420, 110}, [](const QColor &c) { return !isBlack(c); }),
              0);
}

// ---------------------------------------------------------------- nesting

TEST(Containers, NestedProjectRoundTripsByteForByte)
{
    RegisterModelKinds();
    TPnProjectContainer project;
    TProjectDataObject *data = project.ProjectData.get();
    auto *layout = static_cast<TPnLayoutObject *>(project.AddObject(std::make_unique<TPnLayoutObject>(data)));
    layout->SetBounds(0, 0, 600, 400);
    auto *pc = addTo<TPnPageControlObject>(*layout, "pc", {0, 0, 300, 200});
    for (int i = 0; i < 2; ++i) {
        TPnLayoutObject *page = pc->AddPage();
        addTo<TPnLabelObject>(*page, "label", {10, 10, 50, 20});
        addTo<TPnPluginCanvas>(*page, "cam", {10, 40, 50, 20});
    }
    auto *grid = addTo<TPnGridLayoutObject>(*layout, "grid", {300, 0, 300, 200});
    addShape(*grid, "shape");
    auto image = std::make_unique<TPnImageObject>(data);
    image->Bitmap.setImage(pictureOf(2, 2, 0xFFFF00FF));
    grid->AddObject(std::move(image));

    const QByteArray first = project.SaveToBytes(pn::JsonLayout::Compact);
    // One layout, one page control, two pages with two objects each, one grid, one shape and one
    // image make 11.
    EXPECT_EQ(project.ProjectData->TotalObjectsCount, 11);

    TPnProjectContainer again;
    RecordingNotifier notes;
    // Loading starts after the first three bytes of the saved data, but the comparison below
    // covers the whole output including them.
    ASSERT_TRUE(again.LoadFromText(QString::fromUtf8(first.mid(3))));
    EXPECT_TRUE(notes.messages.isEmpty());
    EXPECT_EQ(again.ObjectCount, 11);
    EXPECT_EQ(again.SaveToBytes(pn::JsonLayout::Compact), first);
    EXPECT_EQ(again.SaveToBytes(pn::JsonLayout::Indented), project.SaveToBytes(pn::JsonLayout::Indented));

    // Tree: layout > page control > pages > objects.
    TPnMemoryTreeNode root;
    again.AddToTree(&root);
    ASSERT_EQ(root.Children.size(), 1u);
    // The page control was added to the layout before the grid, so it is the first node. Its
    // second page was added last and is active, which is why the first page is the hidden one.
    const auto &pcNode = *root.Children[0]->Children[0];
    EXPECT_EQ(pcNode.Text, QStringLiteral("pc"));
    ASSERT_EQ(pcNode.Children.size(), 2u);
    EXPECT_EQ(pcNode.Children[0]->Text, QStringLiteral("Page(0)"));
    EXPECT_EQ(pcNode.Children[0]->TextColor, 0xFF656565u); // hidden page shows grey
    EXPECT_EQ(pcNode.Children[1]->Children.size(), 2u);
}

TEST(Containers, PressOnAButtonInAGridInsideALayoutReachesIt)
{
    // Hit testing descends through every container kind to the object.
    RegisterModelKinds();
    TPnProjectContainer project;
    TProjectDataObject *data = project.ProjectData.get();
    auto *layout = static_cast<TPnLayoutObject *>(project.AddObject(std::make_unique<TPnLayoutObject>(data)));
    layout->SetBounds(0, 0, 400, 400);
    auto *grid = addTo<TPnGridLayoutObject>(*layout, "grid", {0, 0, 400, 200});
    auto box = std::make_unique<TestBox>(data);
    // The default grid gives this first child the cell from 0 to 100 both ways, so it covers 5 to
    // 95 and the press at 50, 50 lands on it.
    auto *b = static_cast<TestBox *>(grid->AddObject(std::move(box)));
    ASSERT_TRUE(b);
    project.SetDesignMode(true);
    project.SetDesignMode(false);
    EXPECT_FALSE(b->DesignMode);
    project.MouseDown(50, 50);
    // Current must be the innermost object, not the grid or layout around it, and the press
    // arrives there with its coordinates unchanged.
    EXPECT_EQ(project.Current, b);
    EXPECT_EQ(b->calls, QStringList{QStringLiteral("down:50,50")});
}

TEST(Containers, ActionLinesReachEveryContainerKind)
{
    // Every kind, the grid included, applies the queued actions when drawn.
    RegisterModelKinds();
    TPnProjectContainer project;
    TProjectDataObject *data = project.ProjectData.get();
    auto *grid = static_cast<TPnGridLayoutObject *>(project.AddObject(std::make_unique<TPnGridLayoutObject>(data)));
    grid->Name = QStringLiteral("grid");
    auto *layout = static_cast<TPnLayoutObject *>(project.AddObject(std::make_unique<TPnLayoutObject>(data)));
    layout->Name = QStringLiteral("lay");
    // Queues one line per container, addressed by the names set above. The fields are checked
    // after Paint because the queue is applied while drawing.
    data->AddActions(QStringLiteral("UI grid.LEFT=7\nUI lay.TOP=9"));
    // The image only gives the painter something to draw on, and its pixels are not checked. It is
    // declared before the painter so that it outlives it.
    QImage canvas(32, 32, QImage::Format_ARGB32);
    QPainter p(&canvas);
    project.Paint(&p);
    EXPECT_EQ(grid->Left, 7);
    EXPECT_EQ(layout->Top, 9);
}

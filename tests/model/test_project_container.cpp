/*
 * Exercises the project container from outside: it is filled with boxes and layouts, then aligned,
 * reordered, painted, scaled and cleared. The container owns its objects, and the tests hold raw
 * pointers that stay valid until removal or Clear. Pointer input goes through Current, which has
 * to be dropped as soon as its object is freed. Actions queued by button events wait in
 * ProjectData until the next Paint, which applies them, empties the queue and reports errors
 * afterwards. Order in the object list matters throughout, since it decides both what is drawn on
 * top and which object a press reaches.
 */
#include "TestKinds.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/model/PnTree.h"

#include <QImage>
#include <gtest/gtest.h>

using pntest::RecordingNotifier;
using pntest::TestBox;
using pntest::TestLayout;

namespace {

// The cast is sound because the object handed in was created as a TestBox just above. The
// container becomes the owner, so the returned pointer must not be used after the box is removed.
TestBox *addBox(TPnProjectContainer &c, const char *name, int l, int t, int w, int h)
{
    auto b = std::make_unique<TestBox>(c.ProjectData.get());
    b->Name = QString::fromUtf8(name);
    b->SetBounds(l, t, w, h);
    return static_cast<TestBox *>(c.AddObject(std::move(b)));
}

// Lists names in list order, which lets the reordering tests compare a whole list at once.
QStringList names(const TPnObjectList &list)
{
    QStringList out;
    for (const auto &o : list)
        out << o->Name;
    return out;
}

struct Geometry {
    int left, top, width, height;
};

// Each check carries the object's name, as one table row may cover several boxes.
void expectGeometry(const TPnCustomObject *o, Geometry g)
{
    EXPECT_EQ(o->Left, g.left) << o->Name.toStdString();
    EXPECT_EQ(o->Top, g.top) << o->Name.toStdString();
    EXPECT_EQ(o->Width, g.width) << o->Name.toStdString();
    EXPECT_EQ(o->Height, g.height) << o->Name.toStdString();
}

} // namespace

TEST(ProjectContainer, NewProjectDefaults)
{
    TPnProjectContainer c;
    EXPECT_EQ(c.Width, 1024);
    EXPECT_EQ(c.Height, 600);
    EXPECT_EQ(c.BgColor, 0xFF000000u);
    EXPECT_EQ(c.Name, QStringLiteral("New Project"));
    EXPECT_EQ(c.Version, QStringLiteral("1.0"));
    EXPECT_FALSE(c.DesignMode);
    EXPECT_EQ(c.Count(), 0);
    // An index outside the list gives null, so callers can probe without checking Count first.
    EXPECT_EQ(c.Items(0), nullptr);
    EXPECT_EQ(c.Items(-1), nullptr);
}

// Top and bottom bands are taken off the free area before left and right ones, whatever the order
// of adding, and alAll gets what remains. A band takes its size plus both margins: with margin 5
// and height 50, the top box sits at (5, 5), is 1024 - 10 = 1014 wide and uses up 60, which leaves
// 540 for the next. Two right bands stack inwards: 1024 - 100 = 924, then 924 - 24 = 900.
TEST(ProjectContainer, AlignmentBands)
{
    struct Obj {
        const char *name;
        int align, width, height, margin;
        bool visible;
        Geometry expected;
    };
    struct Case {
        const char *title;
        std::vector<Obj> objects;
    } cases[] = {
        {"top with margins, then all",
         {{"top", alTop, 10, 50, 5, true, {5, 5, 1014, 50}}, {"all", alAll, 10, 10, 0, true, {0, 60, 1024, 540}}}},
        {"two left bands between top and bottom",
         {{"l1", alLeft, 100, 1, 0, true, {0, 20, 100, 560}},
          {"l2", alLeft, 50, 1, 0, true, {100, 20, 50, 560}},
          {"t", alTop, 1, 20, 0, true, {0, 0, 1024, 20}},
          {"b", alBottom, 1, 20, 0, true, {0, 580, 1024, 20}}}},
        {"right bands and the rest",
         {{"r1", alRight, 100, 1, 0, true, {924, 0, 100, 600}},
          {"r2", alRight, 24, 1, 0, true, {900, 0, 24, 600}},
          {"rest", alAll, 1, 1, 0, true, {0, 0, 900, 600}}}},
        {"an invisible band takes no space",
         {{"ghost", alTop, 10, 50, 0, false, {7, 7, 10, 50}}, {"all", alAll, 1, 1, 0, true, {0, 0, 1024, 600}}}},
        {"unaligned objects stay",
         {{"free", alNone, 10, 10, 3, true, {7, 7, 10, 10}}, {"top", alTop, 1, 30, 0, true, {0, 0, 1024, 30}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TPnProjectContainer project;
        std::vector<TestBox *> boxes;
        for (const Obj &o : c.objects) {
            // Starting everything at (7, 7) shows which boxes the alignment left alone: the
            // invisible and the unaligned ones keep that position.
            TestBox *b = addBox(project, o.name, 7, 7, o.width, o.height);
            b->Align = o.align;
            b->MarginLeft = b->MarginRight = b->MarginTop = b->MarginBottom = o.margin;
            b->Visible = o.visible;
            boxes.push_back(b);
        }
        // Align, margins and Visible were set as plain fields after adding, so the layout has to
        // be requested once they are complete.
        project.AlignObjects();
        for (size_t i = 0; i < boxes.size(); ++i)
            expectGeometry(boxes[i], c.objects[i].expected);
    }
}

// From the list "a b c", 1 moves an object to the front, 2 one place towards the front, 3 one
// place towards the end and 4 to the end. A step beyond either end changes nothing, and neither do
// the codes 0 and 5. As painting follows the list, the front is the bottom of the picture.
TEST(ProjectContainer, MoveObjectOrders)
{
    struct Case {
        const char *object;
        int how;
        const char *expected;
    } cases[] = {
        {"c", 1, "c a b"}, {"a", 2, "a b c"}, {"b", 2, "b a c"}, {"c", 3, "a b c"},
        {"a", 3, "b a c"}, {"a", 4, "b c a"}, {"b", 0, "a b c"}, {"b", 5, "a b c"},
    };
    // A new project per row keeps the starting order at "a b c".
    for (const Case &c : cases) {
        TPnProjectContainer project;
        for (const char *n : {"a", "b", "c"})
            addBox(project, n, 0, 0, 1, 1);
        TPnCustomObject *target = nullptr;
        for (auto &o : project.Objects)
            if (o->Name == QString::fromUtf8(c.object))
                target = o.get();
        project.MoveObject(target, c.how);
        EXPECT_EQ(names(project.Objects).join(QLatin1Char(' ')), QString::fromUtf8(c.expected))
            << c.object << " how " << c.how;
    }
}

// The objects sit two layouts deep, so moving and removing must search recursively and act on the
// list that directly holds the object.
TEST(ProjectContainer, MoveAndRemoveReachIntoLayouts)
{
    TPnProjectContainer project;
    auto layout = std::make_unique<TestLayout>(project.ProjectData.get());
    layout->SetBounds(0, 0, 500, 500);
    auto *inner = static_cast<TestLayout *>(layout->AddObject(std::make_unique<TestLayout>(project.ProjectData.get())));
    inner->SetBounds(0, 0, 400, 400);
    auto *x = inner->AddObject(std::make_unique<TestBox>(project.ProjectData.get()));
    x->Name = QStringLiteral("x");
    auto *y = inner->AddObject(std::make_unique<TestBox>(project.ProjectData.get()));
    y->Name = QStringLiteral("y");
    // Moving the unique_ptr transfers ownership without relocating the layout, so inner, x and y
    // remain valid.
    project.AddObject(std::move(layout));

    project.MoveObject(y, 1);
    EXPECT_EQ(names(inner->Children), QStringList({QStringLiteral("y"), QStringLiteral("x")}));
    EXPECT_TRUE(project.RemoveObject(x));
    EXPECT_EQ(names(inner->Children), QStringList{QStringLiteral("y")});
    // This box lives on the stack and was never added. The container has to answer false and must
    // not delete it.
    TestBox stray(project.ProjectData.get());
    EXPECT_FALSE(project.RemoveObject(&stray));
    EXPECT_EQ(project.Count(), 1);
}

// The press that follows a removal must not reach the freed object: run
// under AddressSanitizer this would be a use after free.
TEST(ProjectContainer, RemovingOrClearingForgetsTheCurrentObject)
{
    TPnProjectContainer project;
    auto layout = std::make_unique<TestLayout>(project.ProjectData.get());
    layout->SetBounds(0, 0, 100, 100);
    auto *child = static_cast<TestBox *>(layout->AddObject(std::make_unique<TestBox>(project.ProjectData.get())));
    child->SetBounds(10, 10, 20, 20);
    auto *holder = project.AddObject(std::move(layout));
    TestBox *other = addBox(project, "other", 200, 200, 10, 10);

    project.SetDesignMode(true);
    ASSERT_EQ(project.SelectObjectAt(QPointF(15, 15)), child);
    EXPECT_TRUE(child->Selected);
    // Current points at the child, not at the layout being removed. Comparing Current with the
    // removed object alone would miss this case; the removal has to consider what the layout owns.
    ASSERT_TRUE(project.RemoveObject(holder)); // the selected child goes with its layout
    EXPECT_EQ(project.Current, nullptr);
    // Design mode is left so that the presses below take the test-run path, where a stale Current
    // would be used.
    project.SetDesignMode(false);
    project.MouseDown(15, 15);
    project.MouseUp(15, 15);

    project.MouseDown(205, 205);
    EXPECT_EQ(project.Current, other);
    // Here the freed object is Current through a press, not a selection. The press, move and
    // release that follow land where it used to be and must find nothing.
    project.Clear();
    EXPECT_EQ(project.Current, nullptr);
    project.MouseDown(205, 205);
    project.MouseMove(206, 206);
    project.MouseUp(206, 206);
}

// Boxes a (0 to 50) and b (25 to 75) overlap, and the hidden box covers 60 to 90. A press goes to
// the first visible match in list order, so (30, 30) reaches a although b is painted above it.
TEST(ProjectContainer, TestRunPressesAndDesignSelection)
{
    TPnProjectContainer project;
    TestBox *a = addBox(project, "a", 0, 0, 50, 50);
    TestBox *b = addBox(project, "b", 25, 25, 50, 50);
    TestBox *hidden = addBox(project, "hidden", 60, 60, 30, 30);
    hidden->Visible = false;
    std::vector<TPnCustomObject *> selected;
    // Records the objects announced by the event. The miss at (500, 500) adds no entry, so the
    // list ends as a, b.
    project.OnObjSelected = [&selected](TPnCustomObject *o) { selected.push_back(o); };

    project.MouseDown(30, 30); // overlap: the one drawn underneath
    EXPECT_EQ(project.Current, a);
    project.MouseMove(31, 32);
    project.MouseDown(70, 70); // releases a, hits b (hidden is skipped)
    EXPECT_EQ(project.Current, b);
    project.MouseDown(500, 500); // a miss releases b and clears Current
    EXPECT_EQ(project.Current, nullptr);
    // With Current already cleared, this release reaches no box, which is why neither call list
    // holds an entry for it.
    project.MouseUp(0, 0);
    // Being replaced by another press shows up as "state:0", so a button does not stay down when
    // the pointer goes elsewhere.
    EXPECT_EQ(a->calls, QStringList({QStringLiteral("down:30,30"), QStringLiteral("move:31,32"), QStringLiteral("state:0")}));
    EXPECT_EQ(b->calls, QStringList({QStringLiteral("down:70,70"), QStringLiteral("state:0")}));
    EXPECT_EQ(selected, (std::vector<TPnCustomObject *>{a, b}));

    // Design selection: no pointer calls, no event, no button release.
    project.SetDesignMode(true);
    // Drops the test-run entries, so that an empty list below proves design selection made no
    // pointer calls.
    a->calls.clear();
    EXPECT_EQ(project.SelectObjectAt(QPointF(10, 10)), a);
    EXPECT_EQ(project.SelectObjectAt(QPointF(70, 70)), b);
    EXPECT_TRUE(a->calls.isEmpty());
    EXPECT_FALSE(a->Selected);
    EXPECT_TRUE(b->Selected);
    EXPECT_EQ(project.SelectObjectAt(QPointF(500, 500)), nullptr);
    EXPECT_FALSE(b->Selected);
    EXPECT_EQ(selected.size(), 2u);
}

// Follows an action from the event to the screen: the event puts it in the queue, and the object's
// text changes during the next paint.
TEST(ProjectContainer, ButtonEventsQueueActionsForTheNextPaint)
{
    TPnProjectContainer project;
    TestBox *label = addBox(project, "lbl", 0, 0, 10, 10);
    project.ProjectData->FireButtonEvent(QStringLiteral("btn"), {}, QString(), true);
    EXPECT_EQ(project.ProjectData->ActionsCount(), 0);
    project.ProjectData->FireButtonEvent(QStringLiteral("btn"), {}, QStringLiteral("UI lbl.TEXT=Hi\nVAR t=1"), true);
    // Two lines were sent but one is queued, because the VAR line sets a variable at once.
    EXPECT_EQ(project.ProjectData->ActionsCount(), 1);

    // The image is declared before the painter, so the painter is destroyed first; QPainter must
    // not outlive its device.
    QImage image(100, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    project.Paint(&painter);
    EXPECT_EQ(label->Text, QStringLiteral("Hi"));
    EXPECT_EQ(project.ProjectData->ActionsCount(), 0);
    EXPECT_FALSE(project.ProjectData->Locked());
}

// The panel is 80 by 60 on a 100 by 100 image, so (90, 90) lies outside the panel but inside the
// canvas. It tells the clearing of the whole canvas apart from drawing on the panel.
TEST(ProjectContainer, PaintDrawsBackgroundAndVisibleObjectsInOrder)
{
    TPnProjectContainer project;
    project.Width = 80;
    project.Height = 60;
    project.BgColor = 0xFF102030;
    TestBox *under = addBox(project, "under", 10, 10, 40, 40);
    TestBox *over = addBox(project, "over", 30, 30, 40, 20);
    TestBox *hidden = addBox(project, "hidden", 0, 0, 80, 60);
    under->Fill.Color = 0xFFFF0000;
    over->Fill.Color = 0xFF00FF00;
    hidden->Visible = false;
    // Without text, the sampled pixels can hold just fill or background colours.
    for (TestBox *b : {under, over})
        b->Text.clear();

    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    project.Paint(&painter);
    // The painter is ended before the pixels are read, and again before the image is refilled
    // below.
    painter.end();
    EXPECT_EQ(image.pixel(90, 90), 0xFF102030u) << "the whole canvas is cleared";
    EXPECT_EQ(image.pixel(5, 5), 0xFF102030u);
    EXPECT_EQ(image.pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(40, 40), 0xFF00FF00u) << "the later object is drawn over";

    // The picture is 2 by 2, so blue at (5, 5) can come only from stretching. The point (90, 90)
    // keeps the plain colour because the stretch stops at the panel.
    project.BgImage.setImage([] {
        QImage bg(2, 2, QImage::Format_ARGB32);
        bg.fill(0xFF0000FF);
        return bg;
    }());
    image.fill(Qt::white);
    painter.begin(&image);
    project.Paint(&painter);
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), 0xFF0000FFu) << "the background picture is stretched over the panel";
    EXPECT_EQ(image.pixel(90, 90), 0xFF102030u);

    // A null painter must be tolerated; the test asks no more than that the call returns.
    project.Paint(nullptr);
}

// Three errors arise in one paint: two boxes fail with the same text, and TOP=abc can't be read.
// Equal texts are merged, so two messages appear.
TEST(ProjectContainer, PaintErrorsAreShownAfterThePaintOnceEach)
{
    RecordingNotifier notes;
    TPnProjectContainer project;
    TestBox *first = addBox(project, "first", 0, 0, 10, 10);
    TestBox *second = addBox(project, "second", 0, 0, 10, 10);
    TestBox *third = addBox(project, "third", 0, 0, 10, 10);
    first->ThrowInDraw = true;
    second->ThrowInDraw = true;
    project.ProjectData->AddActions(QStringLiteral("UI third.TEXT=done\nUI third.TOP=abc"));

    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    int paintsFromMessages = 0;
    // Stays true as long as each message finds the queue unlocked, meaning the outer paint is done
    // with it.
    bool queueHeldWhileShown = true;
    // A message box runs the event loop; the test-run timer would paint from there.
    notes.onMessage = [&](const QString &) {
        ++paintsFromMessages;
        queueHeldWhileShown = queueHeldWhileShown && !project.ProjectData->Locked();
        // Paints again from inside the message. The boxes still throw, so reporting those errors
        // anew would open message after message; the count of 2 shows that this does not happen.
        project.Paint(&painter);
    };
    project.Paint(&painter);

    EXPECT_EQ(third->Text, QStringLiteral("done")) << "the loop goes on after a failing object";
    EXPECT_EQ(notes.messages, QStringList({QStringLiteral("Error drawing object: box broke"),
                                           QStringLiteral("#287, Object Propertie Value Error: ")}));
    EXPECT_EQ(paintsFromMessages, 2);
    EXPECT_TRUE(queueHeldWhileShown) << "messages come after the queue was cleared";
    EXPECT_EQ(project.ProjectData->ActionsCount(), 0);
}

// The arguments are height first, then width. Both factors are 0.5 here (300 / 600 and 512 /
// 1024), and results are cut to whole numbers: 11 becomes 5, 101 becomes 50 and margin 5 becomes
// 2. The right edge is the new left plus the new width, 5 + 50 = 55.
TEST(ProjectContainer, ScaleToSize)
{
    TPnProjectContainer project;
    TestBox *b = addBox(project, "b", 11, 7, 101, 51);
    b->MarginLeft = 5;
    b->MarginBottom = 3;
    project.ScaleToSize(300, 512);
    expectGeometry(b, {5, 3, 50, 25});
    EXPECT_EQ(b->MarginLeft, 2);
    EXPECT_EQ(b->MarginBottom, 1);
    EXPECT_EQ(b->Right, 55);
    EXPECT_EQ(project.Width, 512);
    EXPECT_EQ(project.Height, 300);

    // A zero width allows no factor to be computed. The objects then stay as they are, even though
    // the height doubles, and the project still takes the new size.
    project.Width = 0;
    project.ScaleToSize(600, 1024);
    expectGeometry(b, {5, 3, 50, 25});
    EXPECT_EQ(project.Width, 1024);
}

TEST(ProjectContainer, DesignModeReachesLayoutChildren)
{
    TPnProjectContainer project;
    auto layout = std::make_unique<TestLayout>(project.ProjectData.get());
    auto *child = layout->AddObject(std::make_unique<TestBox>(project.ProjectData.get()));
    project.AddObject(std::move(layout));
    TestBox *top = addBox(project, "top", 0, 0, 1, 1);
    project.SetDesignMode(true);
    EXPECT_TRUE(child->DesignMode);
    EXPECT_TRUE(top->DesignMode);
    // An object added later takes over the current mode, so switching modes need not be repeated
    // after adding.
    EXPECT_TRUE(project.AddObject(std::make_unique<TestBox>(project.ProjectData.get()))->DesignMode);
}

// Clear resets what belongs to the project's content and identity, but keeps the panel size and
// the output flags. Variables survive as well: they live in ProjectData, which is not replaced.
TEST(ProjectContainer, ClearKeepsSizeFlagsAndVariables)
{
    TPnProjectContainer project;
    addBox(project, "b", 0, 0, 1, 1);
    project.Actions.push_back(std::make_unique<TPnCActionsObject>());
    project.Width = 800;
    project.Height = 480;
    project.SensorOutput = true;
    project.DesignFrame = true;
    project.Name = QStringLiteral("Old");
    project.Author = QStringLiteral("me");
    project.BgColor = 0xFFFFFFFF;
    project.FileName = QStringLiteral("/x.pnu");
    project.ObjectCount = 4;
    project.Icon.setImage(QImage(1, 1, QImage::Format_ARGB32));
    project.ProjectData->VariablesItems().setValue(QStringLiteral("t"), QStringLiteral("1"));

    project.Clear();
    EXPECT_EQ(project.Count(), 0);
    EXPECT_TRUE(project.Actions.empty());
    EXPECT_EQ(project.Name, QStringLiteral("New Project"));
    EXPECT_TRUE(project.Author.isEmpty());
    EXPECT_TRUE(project.FileName.isEmpty());
    EXPECT_EQ(project.BgColor, 0xFF000000u);
    EXPECT_EQ(project.ObjectCount, 0);
    EXPECT_TRUE(project.Icon.isEmpty());
    EXPECT_EQ(project.Width, 800);
    EXPECT_EQ(project.Height, 480);
    EXPECT_TRUE(project.SensorOutput);
    EXPECT_TRUE(project.DesignFrame);
    // Reading through a placeholder shows the variable is still usable, not merely listed.
    EXPECT_EQ(project.ProjectData->ReplaceVariables(QStringLiteral("{t}")), QStringLiteral("1"));
}

// Objects become direct children of the given node; the container adds no node of its own.
TEST(ProjectContainer, TreeAndRulesEditor)
{
    TPnProjectContainer project;
    addBox(project, "a", 0, 0, 1, 1);
    addBox(project, "b", 0, 0, 1, 1);
    TPnMemoryTreeNode root;
    project.AddToTree(&root);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[1]->Text, QStringLiteral("b"));

    project.EditActions(); // nothing installed: nothing happens
    // The editor receives the project's own list by reference, so the rule it appends is in
    // project.Actions when the call returns.
    project.ActionsEditor = [](TPnActionsList &rules) { rules.push_back(std::make_unique<TPnCActionsObject>()); };
    project.EditActions();
    ASSERT_EQ(project.Actions.size(), 1u);
    // These are the values a new rule starts with, since the editor set nothing on it.
    EXPECT_EQ(project.Actions[0]->ActionType, QStringLiteral("="));
    EXPECT_TRUE(project.Actions[0]->Enabled);
}

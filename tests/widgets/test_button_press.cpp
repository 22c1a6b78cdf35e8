// Presses, radio groups and button events of the three button kinds, run
// through the project container the way the designer's test run drives them.
#include "ButtonTestSupport.h"
#include "TestKinds.h"
#include "designer/model/PnProjectContainer.h"

#include <gtest/gtest.h>

using buttontest::kButtonKinds;
using buttontest::makeButton;

namespace {

// One recorded call of the project data's button event. The fields stand in the order the handler
// fills them by brace initialization; the three strings share a type, so swapping two of them
// would still compile and mix up the checks.
struct Event {
    QString name, key, action;
    bool status;
};

// A container whose button events are recorded and still reach the project
// data the way the container's own handler sends them.
struct RecordingPanel {
    // The handler captures this, so the object has to stay where it was built; the tests hold it
    // as a local and reach the container through a reference.
    RecordingPanel()
    {
        RegisterButtonKinds();
        panel.SetDesignMode(false);
        // This assignment replaces the handler that was there. Without the DoButtonEvent call
        // inside it, the events would still be recorded but no action line would be queued, and
        // the ActionsCount check after a press would fail.
        panel.ProjectData->OnButtonEvent = [this](const QString &name, const QString &key, const QString &action,
                                                  bool status) {
            events.push_back({name, key, action, status});
            panel.DoButtonEvent(name, key, action, status);
        };
    }
    // A full click at one point. The event comes with the release: a test that sends MouseDown
    // alone sees the state change but finds no event recorded.
    void press(int x, int y)
    {
        panel.MouseDown(x, y);
        panel.MouseUp(x, y);
    }

    TPnProjectContainer panel;
    std::vector<Event> events;
};

// Hands the button to the layout, or to the container itself when layout is null, and returns a
// plain pointer that the new owner keeps alive. At 60 by 30, a button placed at (10, 10) covers x
// 10 to 70 and y 10 to 40, so the press at (40, 25) hits its middle.
TPnButtonCore *place(std::unique_ptr<TPnButtonCore> button, int left, int top, TPnProjectContainer &panel,
                     pntest::TestLayout *layout)
{
    // The bounds are set first because the unique_ptr is empty once it has been moved into
    // AddObject.
    button->SetBounds(left, top, 60, 30);
    if (layout)
        return static_cast<TPnButtonCore *>(layout->AddObject(std::move(button)));
    return static_cast<TPnButtonCore *>(panel.AddObject(std::move(button)));
}

} // namespace

// The rows spell out four rules. In design mode nothing changes. A momentary button takes the
// value of down. A toggle flips on down and keeps its state on up. A toggle releases its group
// whenever it was off before the call, on down and on up alike.
TEST(ButtonPress, StateMachine)
{
    // SetButtonState alone, against the table it follows; a group mate shows
    // whether the group was released.
    struct Row {
        // The first four fields are the input, the last two the expected result. For example,
        // {false, true, false, false, false, true} is the release of a toggle that is off: it
        // stays off, yet its group is released.
        bool design, toggle, before, down;
        bool after, releasesGroup;
    } rows[] = {
        {true, false, false, true, false, false},  {true, true, true, false, true, false},
        {true, true, false, false, false, false},  {false, false, false, true, true, false},
        {false, false, true, false, false, false}, {false, false, true, true, true, false},
        {false, true, false, true, true, true},    {false, true, false, false, false, true},
        {false, true, true, true, false, false},   {false, true, true, false, true, false},
    };
    for (const char *kind : kButtonKinds) {
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << kind << " design " << r.design << " toggle " << r.toggle << " before "
                                            << r.before << " down " << r.down);
            TProjectDataObject data;
            pntest::TestLayout layout(&data);
            layout.SetBounds(0, 0, 500, 500);
            auto *button = static_cast<TPnButtonCore *>(layout.AddObject(makeButton(kind, &data)));
            auto *mate = static_cast<TPnButtonCore *>(layout.AddObject(makeButton(kind, &data)));
            // Both sit in the same layout and the same group, which is what lets one release the
            // other.
            button->Group = mate->Group = 1;
            button->DesignMode = r.design;
            button->Toggle = r.toggle;
            button->ButtonOn = r.before;
            // The mate starts on, so finding it off afterwards can only come from the
            // SetButtonState call.
            mate->ButtonOn = true;
            button->SetButtonState(r.down);
            EXPECT_EQ(button->ButtonOn, r.after);
            EXPECT_EQ(mate->ButtonOn, !r.releasesGroup);
        }
    }
}

TEST(ButtonPress, PressTableThroughTheContainer)
{
    // The three results are separate because they can disagree. A momentary button reports true in
    // its event but is off again after the click, and mateReleased speaks of the visible, enabled
    // mate of the same kind in group 1.
    struct Row {
        const char *what;
        // A toggle that is on also releases its mates when clicked in a layout: the down switches
        // it off without touching the group, then the up finds it off and releases the group. At
        // the top level the same click leaves the mates on.
        bool toggle, onBefore, grouped, inLayout;
        bool eventOn, onAfter, mateReleased;
    } rows[] = {
        {"momentary off, grouped, in a layout", false, false, true, true, true, false, false},
        {"momentary already on", false, true, true, true, true, false, false},
        {"momentary at the top level", false, false, true, false, true, false, false},
        {"toggle off, grouped, in a layout", true, false, true, true, true, true, true},
        {"toggle off, grouped, top level", true, false, true, false, true, true, false},
        {"toggle off, alone, in a layout", true, false, false, true, true, true, false},
        {"toggle on, grouped, in a layout", true, true, true, true, false, false, true},
        {"toggle on, grouped, top level", true, true, true, false, false, false, false},
        {"toggle on, alone, in a layout", true, true, false, true, false, false, false},
    };
    for (const char *kind : kButtonKinds) {
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << kind << ": " << r.what);
            // A new panel for each row keeps the event list and the action queue at exactly one
            // entry after the press.
            RecordingPanel rec;
            TPnProjectContainer &panel = rec.panel;
            TProjectDataObject *data = panel.ProjectData.get();
            pntest::TestLayout *layout = nullptr;
            if (r.inLayout) {
                auto holder = std::make_unique<pntest::TestLayout>(data);
                // The layout starts at the origin, so positions inside it equal container
                // positions and the same press point works with and without a layout.
                holder->SetBounds(0, 0, 800, 600);
                layout = static_cast<pntest::TestLayout *>(panel.AddObject(std::move(holder)));
            }
            TPnButtonCore *button = place(makeButton(kind, data), 10, 10, panel, layout);
            button->Name = QStringLiteral("B");
            // The on and off texts differ, so the checks below can tell which set was sent. Each
            // action text is a single line, which is why one queued action is expected.
            button->CommandKey = QStringLiteral("[CTRL] + A");
            button->CommandKeyOff = QStringLiteral("Escape");
            button->ActionsOn = QStringLiteral("UI Box.TEXT=on");
            button->ActionsOff = QStringLiteral("UI Box.TEXT=off");
            button->Toggle = r.toggle;
            button->ButtonOn = r.onBefore;
            // Group 0 keeps the button out of the mates' group 1; in the "alone" rows the mates
            // must therefore stay on.
            button->Group = r.grouped ? 1 : 0;

            // Group 1 mates, all on: the same kind, each other kind, a hidden
            // and a disabled one of the same kind, and one in another group.
            auto mate = [&](const char *mateKind, int left) {
                // The mates stand in a row from y 100 to 130, clear of the press at y 25.
                TPnButtonCore *m = place(makeButton(mateKind, data), left, 100, panel, layout);
                m->Toggle = true;
                m->ButtonOn = true;
                m->Group = 1;
                return m;
            };
            TPnButtonCore *same = mate(kind, 10);
            std::vector<TPnButtonCore *> untouched;
            // The other kinds land at x 80 and then 150, since the offset grows by 70 with each
            // one stored. The later mates start at 300, so no two of them overlap.
            for (const char *other : kButtonKinds)
                if (QLatin1String(other) != QLatin1String(kind))
                    untouched.push_back(mate(other, 80 + 70 * int(untouched.size())));
            TPnButtonCore *hidden = mate(kind, 300);
            hidden->Visible = false;
            TPnButtonCore *disabled = mate(kind, 370);
            disabled->Enabled = false;
            TPnButtonCore *otherGroup = mate(kind, 440);
            otherGroup->Group = 2;
            untouched.insert(untouched.end(), {hidden, disabled, otherGroup});

            rec.press(40, 25);

            // An assertion rather than an expectation, because the next line indexes the first
            // event.
            ASSERT_EQ(rec.events.size(), 1u);
            const Event &e = rec.events[0];
            EXPECT_EQ(e.name, QStringLiteral("B"));
            EXPECT_EQ(e.status, r.eventOn);
            // Key and action follow the status in the event, not the state after the click: a
            // momentary button ends up off but still sends its on key.
            EXPECT_EQ(e.key, r.eventOn ? QStringLiteral("[CTRL] + A") : QStringLiteral("Escape"));
            EXPECT_EQ(e.action, r.eventOn ? QStringLiteral("UI Box.TEXT=on") : QStringLiteral("UI Box.TEXT=off"));
            EXPECT_EQ(button->ButtonOn, r.onAfter);
            EXPECT_EQ(same->ButtonOn, !r.mateReleased);
            // Releasing a group passes over other kinds, hidden and disabled buttons and other
            // groups, whatever the row.
            for (TPnButtonCore *m : untouched)
                EXPECT_TRUE(m->ButtonOn) << m->ClassName().toStdString();
            EXPECT_EQ(panel.ProjectData->ActionsCount(), 1) << "the event's action line is queued";
        }
    }
}

// Radio behaviour over two clicks: the first button goes on, then the click on the second switches
// it on and the first off.
TEST(ButtonPress, SecondToggleOfAGroupTakesOver)
{
    for (const char *kind : kButtonKinds) {
        SCOPED_TRACE(kind);
        RecordingPanel rec;
        auto holder = std::make_unique<pntest::TestLayout>(rec.panel.ProjectData.get());
        holder->SetBounds(0, 0, 400, 200);
        auto *layout = static_cast<pntest::TestLayout *>(rec.panel.AddObject(std::move(holder)));
        TPnButtonCore *first = place(makeButton(kind, rec.panel.ProjectData.get()), 10, 10, rec.panel, layout);
        TPnButtonCore *second = place(makeButton(kind, rec.panel.ProjectData.get()), 100, 10, rec.panel, layout);
        for (TPnButtonCore *b : {first, second}) {
            b->Toggle = true;
            b->Group = 1;
        }
        first->Name = QStringLiteral("first");
        second->Name = QStringLiteral("second");

        rec.press(40, 25);
        // The second button covers x 100 to 160, so 130 is its middle.
        rec.press(130, 25);
        EXPECT_FALSE(first->ButtonOn);
        EXPECT_TRUE(second->ButtonOn);
        // Two clicks give two events; an event from the released first button would make it three.
        ASSERT_EQ(rec.events.size(), 2u);
        EXPECT_EQ(rec.events[1].name, QStringLiteral("second"));
        EXPECT_TRUE(rec.events[1].status) << "the released mate fires nothing";
    }
}

// The button gets its mouse calls directly, without a container. In design mode a click leaves
// ButtonOn alone and the event carries that unchanged state.
TEST(ButtonPress, DesignModeKeepsTheStateAndFiresIt)
{
    for (const char *kind : kButtonKinds) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind << " on " << on);
            TProjectDataObject data;
            std::vector<bool> fired;
            data.OnButtonEvent = [&](const QString &, const QString &, const QString &, bool status) {
                fired.push_back(status);
            };
            auto button = makeButton(kind, &data);
            button->DesignMode = true;
            button->Toggle = true;
            button->ButtonOn = on;
            button->MouseDown(1, 1);
            button->MouseUp();
            EXPECT_EQ(button->ButtonOn, on);
            // Comparing the whole vector also checks that down and up together fire exactly once.
            EXPECT_EQ(fired, std::vector<bool>{on});
        }
    }
}

TEST(ButtonPress, ANewPressLetsTheHeldButtonGo)
{
    // A press that never saw its release: the next press switches the held
    // momentary button off before anything else happens.
    RecordingPanel rec;
    TPnButtonCore *held = place(makeButton("TPnButtonObject", rec.panel.ProjectData.get()), 10, 10, rec.panel, nullptr);
    // There is no MouseUp after this, so the button stays held and on.
    rec.panel.MouseDown(40, 25);
    EXPECT_TRUE(held->ButtonOn);
    rec.panel.MouseDown(700, 500); // misses everything
    EXPECT_FALSE(held->ButtonOn);
    EXPECT_EQ(rec.panel.Current, nullptr);
    // Letting the held button go is silent; an event needs a real release.
    EXPECT_TRUE(rec.events.empty());
}

// Uses the container's own handler instead of the recording one, and follows an action text from
// the click through the queue to the painted object.
TEST(ButtonPress, TestRunAppliesTheActionLinesAtTheNextPaint)
{
    pntest::registerTestKinds();
    for (const char *kind : kButtonKinds) {
        SCOPED_TRACE(kind);
        TPnProjectContainer panel;
        panel.SetDesignMode(false);
        auto *box = static_cast<pntest::TestBox *>(
            panel.AddObject(std::make_unique<pntest::TestBox>(panel.ProjectData.get())));
        box->SetBounds(200, 10, 80, 30);
        auto button = makeButton(kind, panel.ProjectData.get());
        button->SetBounds(10, 10, 60, 30);
        button->Toggle = true;
        // Three lines, but two end up in the queue: the VAR line takes effect at the click, while
        // the two UI lines wait for the paint.
        button->ActionsOn = QStringLiteral("UI Box.TEXT=lit\r\nVAR lamp=1\r\nUI Box.LEFT=150");
        button->ActionsOff = QStringLiteral("UI Box.TEXT=dark");
        panel.AddObject(std::move(button));

        panel.MouseDown(40, 25);
        panel.MouseUp(40, 25);
        EXPECT_EQ(panel.ProjectData->ActionsCount(), 2);
        EXPECT_EQ(panel.ProjectData->VariablesItems().value(QStringLiteral("lamp")), QStringLiteral("1"));
        EXPECT_EQ(box->Text, QStringLiteral("Box")) << "nothing applies before the paint";

        QImage canvas(400, 100, QImage::Format_ARGB32);
        // Declared after the image it draws on, so it is destroyed first, as QPainter requires.
        QPainter painter(&canvas);
        panel.Paint(&painter);
        EXPECT_EQ(box->Text, QStringLiteral("lit"));
        EXPECT_EQ(box->Left, 150);
        // Painting empties the queue, so the next click starts from zero and its single line is
        // not mixed with these.
        EXPECT_EQ(panel.ProjectData->ActionsCount(), 0);

        // The box now starts at x 150, still clear of the press point. The toggle is on, so this
        // click sends the off actions.
        panel.MouseDown(40, 25);
        panel.MouseUp(40, 25);
        panel.Paint(&painter);
        EXPECT_EQ(box->Text, QStringLiteral("dark"));
    }
}

// The event itself does not depend on the action text: it fires with its key, and just the queue
// stays empty.
TEST(ButtonPress, AnEmptyActionTextQueuesNothing)
{
    RecordingPanel rec;
    TPnButtonCore *b = place(makeButton("TPnIconButtonObject", rec.panel.ProjectData.get()), 10, 10, rec.panel, nullptr);
    b->CommandKey = QStringLiteral("F5");
    rec.press(40, 25);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].key, QStringLiteral("F5"));
    EXPECT_EQ(rec.panel.ProjectData->ActionsCount(), 0);
}

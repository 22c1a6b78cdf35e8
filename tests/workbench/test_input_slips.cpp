// No slip of key or mouse edits the panel: the wheel turns only a focused
// box, Return in a dialog's field presses no button, a drag ends when a
// menu opens or its button is let go, a paint error in the test run is
// shown once, and the smaller traps found in use (page list, "Pages" menu,
// library list by keyboard, object names, the tree in the test run).
// Driven by mouse, keys and wheel on the real main window.
#include "UserInput.h"
#include "WorkbenchFixture.h"
#include "common/UiLibrary.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/model/PnShapeObj.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/workbench/ActionsWin.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/OpenUIWin.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnGraphDataSourceWin.h"
#include "designer/workbench/PnTreeView.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageLogContext>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

constexpr int kButton = 104;

// Works the window by real clicks, wheel turns and keys through the base fixture's helpers.
// Dialogs, menus and messages reach the tests through the handlers and lists of `dialogs`, so a
// handler has to be queued before the input that opens its dialog or menu.
class InputSlips : public pntest::WorkbenchTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the window activated next is already in place after
        // it. Activation is required, not cosmetic: a Qt widget reports and receives keyboard
        // focus only in the active window.
        WorkbenchTest::SetUp();
        ASSERT_TRUE(pntest::activate(window.get()));
    }
    TPnProjectContainer &project() { return window->Project(); }
    // The next dialog of the kind is shown on screen and runs step, which
    // must end it.
    template <class Form>
    void onDialog(std::function<void(Form &)> step)
    {
        // The step is moved into the handler because the dialog opens after this function has
        // returned. Whatever the step captures by reference must still be alive then, which holds
        // for test locals.
        dialogs.DialogHandlers.push_back([step = std::move(step)](QDialog &d) {
            auto *form = dynamic_cast<Form *>(&d);
            // A fatal assertion here leaves the handler, not the test: with a dialog of another
            // kind the step is skipped and the test goes on to its later checks. The title in the
            // message tells which dialog came instead.
            ASSERT_NE(form, nullptr) << d.windowTitle().toStdString();
            form->show();
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form));
            step(*form);
        });
    }
    // Records the caption of every push button of the dialog that fires.
    static void recordClicks(QDialog &dialog, QStringList &clicked)
    {
        // The search goes through nested children too, so buttons inside embedded panels are
        // watched, but not ones created later. The final click on OK or Close is recorded as well,
        // so a test has to check that the list is empty before it ends the dialog. The list must
        // outlive the dialog.
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [button, &clicked] { clicked << button->text(); });
    }
    QByteArray log() const { return dir.read(QStringLiteral("Data/editor_log.txt")); }
    // A progress circle with Min = Max: its drawing fails with a division
    // by zero.
    TPnPercentageCircleObject *addBrokenGauge(int l, int t)
    {
        auto *circle = addObject<TPnPercentageCircleObject>(l, t, 120, 120);
        circle->Name = QStringLiteral("Gauge");
        circle->MinValue = 50;
        circle->MaxValue = 50;
        return circle;
    }
    int paintErrorsShown() const
    {
        // Counts over the whole message list, so the number keeps growing through a test unless
        // the list is cleared. The design test relies on this when it expects 1, then 2, then 3.
        return int(dialogs.Messages.filter(QStringLiteral("Error drawing object")).size());
    }
    // Writes a library of panels of those names into the data folder.
    void writeLibraryOf(std::initializer_list<const char *> names)
    {
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        // Starts from an empty object, so the index handed over at the end lists just the names of
        // this call. For "Pump" the panel is saved as Data/ui/Pump.pnu and its entry gets the key
        // "Pump.pnu".
        pn::Json library = pn::Json::object();
        for (const char *name : names) {
            TPnProjectContainer panel;
            panel.Name = QString::fromLatin1(name);
            const QString fileName = panel.Name + QStringLiteral(".pnu");
            const QString path = dir.file(QStringLiteral("Data/ui/") + fileName);
            ASSERT_TRUE(panel.SaveToFile(path).ok());
            // The header is read back from the saved file instead of being taken from the panel in
            // memory, so the index entry describes what is really on disk.
            library[fileName.toStdString()] = pn::uiLibraryEntry(pn::readPanelHeader(path).header, fileName);
        }
        ASSERT_TRUE(pn::writeUiLibrary(dir.file(QStringLiteral("Data/uimanager.cfg")), library).ok());
    }
};

// A message box as the program shows it: modal, so the event loop (and the
// test run's timer) goes on while it is open. The rest is recorded.
class ModalMessages final : public TPnDialogService {
public:
    // Keeps a reference, so the recording service has to outlive this one. Everything is passed on
    // to it, which is why queued handlers and the recorded message list work as they do in the
    // other tests.
    explicit ModalMessages(TPnRecordingDialogService &recorded) : m_recorded(recorded) {}
    bool Execute(QDialog &dialog) override { return m_recorded.Execute(dialog); }
    void ShowMessage(QWidget *parent, const QString &text) override
    {
        // Recorded before the hook runs, so code waiting inside the hook already finds the message
        // in the list. The call returns after the hook does, which is what makes the box modal for
        // its caller.
        m_recorded.ShowMessage(parent, text);
        if (WhileOpen)
            WhileOpen();
    }
    QString OpenFileName(QWidget *parent, const TPnFileDialogSpec &spec) override
    {
        return m_recorded.OpenFileName(parent, spec);
    }
    QString SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec) override
    {
        return m_recorded.SaveFileName(parent, spec);
    }
    void Popup(QMenu &menu, const QPoint &globalPos) override { m_recorded.Popup(menu, globalPos); }

    // Stands for the time the box is open; left empty, the box closes at once. It may capture
    // locals of the test, so it has to be emptied before they go.
    std::function<void()> WhileOpen;

private:
    TPnRecordingDialogService &m_recorded;
};

// Counts Qt's warnings that contain a text, while it lives.
class WarningCounter {
public:
    explicit WarningCounter(const char *text)
    {
        // Text and count are set before the handler is installed, since a message may arrive from
        // then on.
        s_text = text;
        s_count = 0;
        // Qt takes a plain function pointer here, so the lambda can't capture anything and reaches
        // the text and the count through static members. While the counter lives, messages are not
        // passed on to the previous handler.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtWarningMsg && message.contains(QLatin1String(s_text)))
                ++s_count;
        });
    }
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }

private:
    // Shared by all instances, so two counters must not live at the same time: the second would
    // reset the count and replace the text of the first.
    static inline const char *s_text = nullptr;
    static inline int s_count = 0;
    QtMessageHandler m_previous;
};

} // namespace

TEST_F(InputSlips, TheWheelTurnsOnlyTheBoxThatHasTheFocus)
{
    auto *button = addObject<TPnButtonObject>(100, 100, 120, 50);
    click(150, 120);
    ASSERT_EQ(window->Selected(), button);
    QScrollBar *scroll = window->VertScrollBoxSettings->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the button panel is taller than its box";

    // What the box shows, as text, so every kind of box compares alike.
    const auto shown = [](QWidget *box) {
        // Combo boxes are told apart by a checked cast; the rest are taken for spin boxes
        // unchecked. A name added to the list below must therefore belong to one of these two
        // kinds.
        if (auto *combo = qobject_cast<QComboBox *>(box))
            return combo->currentText();
        return static_cast<QAbstractSpinBox *>(box)->text();
    };
    for (const char *name : {"e_width", "e_thickness", "cb_align", "cb_fill_color"}) {
        SCOPED_TRACE(name);
        auto *box = control<QWidget>(name);
        ASSERT_NE(box, nullptr);
        scroll->setValue(0);
        // Takes the focus away from the box under test and from the box the previous round left
        // focused, so the first wheel turn meets a box without focus.
        window->pBox->setFocus();
        const QString before = shown(box);
        // Name and width together serve as a fingerprint of the object. They show that the wheel
        // left the edited object alone too, not just the text in its box.
        const QByteArray object = button->Name.toUtf8() + QByteArray::number(button->Width);
        pntest::wheelDownOver(box);
        EXPECT_EQ(shown(box), before) << "an unfocused box ignores the wheel";
        EXPECT_GT(scroll->value(), 0) << "the panel scrolls instead";
        EXPECT_EQ(button->Name.toUtf8() + QByteArray::number(button->Width), object);

        // The first wheel turn scrolled the panel. Back at 0, the last check of the round can tell
        // that the second turn went to the box and did not scroll as well.
        scroll->setValue(0);
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(box->hasFocus());
        pntest::wheelDownOver(box);
        EXPECT_NE(shown(box), before) << "a focused box takes the wheel";
        EXPECT_EQ(scroll->value(), 0);
    }
}

TEST_F(InputSlips, ReturnInAColourDialogFieldPressesNoButton)
{
    auto *shape = addObject<TPnShapeObject>(100, 100, 120, 50);
    click(150, 120);
    ASSERT_EQ(window->Selected(), shape);
    QStringList clicked;
    onDialog<TColorSelectForm>([&clicked](TColorSelectForm &f) {
        recordClicks(f, clicked);
        // "Lime" is full green, so the opaque colour read back is 0xFF00FF00: alpha FF, red 00,
        // green FF, blue 00. A changed colour proves that Return was taken by the field, not
        // merely ignored.
        pntest::typeInto(f.e_color, QStringLiteral("Lime"), true);
        EXPECT_EQ(f.PanelColor(), 0xFF00FF00u);
        // The fields of the colour panel itself.
        for (QLineEdit *field : f.ColorPanel1->findChildren<QLineEdit *>()) {
            // A spin box holds a line edit of its own, which this search finds too. Those are left
            // to the loop below, and hidden fields are skipped because a user can't type into
            // them.
            if (qobject_cast<QAbstractSpinBox *>(field->parentWidget()) || !field->isVisible())
                continue;
            pntest::typeInto(field, QStringLiteral("#0000ff"), true);
        }
        // Each visible spin box gets its own value typed again, so Return is tried in it while the
        // colour stays the blue entered above.
        for (QSpinBox *field : f.ColorPanel1->findChildren<QSpinBox *>())
            if (field->isVisible())
                pntest::typeInto(field, QString::number(field->value()), true);
        EXPECT_TRUE(clicked.isEmpty()) << clicked.join(u',').toStdString();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.PanelColor(), 0xFF0000FFu) << "Return took the colour panel's field";
        f.btn_ok->click();
    });
    control<QPushButton>("btn_fill_color")->click();
    EXPECT_EQ(shape->Fill.Color, 0xFF0000FFu);
}

TEST_F(InputSlips, ReturnInTheSeriesDialogAddsNoSeries)
{
    auto *graph = addObject<TPnGraphObject>(100, 100, 300, 200);
    click(150, 150);
    ASSERT_EQ(window->Selected(), graph);
    // Taken before the dialog opens, so the later comparison shows that no series was added
    // without depending on how many a new graph starts with.
    const size_t series = graph->DataSources.size();
    QStringList clicked;
    onDialog<TPnGraphDataSourceForm>([&clicked](TPnGraphDataSourceForm &f) {
        recordClicks(f, clicked);
        pntest::typeInto(f.e_name, QStringLiteral("cpu"), true);
        pntest::typeInto(f.e_axstyle_thick, QStringLiteral("2.5"), true);
        EXPECT_TRUE(clicked.isEmpty()) << clicked.join(u',').toStdString();
        EXPECT_EQ(f.lb_DataSources->item(0)->text(), QStringLiteral("cpu"));
        f.btn_cancel->click();
    });
    control<QPushButton>("btn_data_sources")->click();
    ASSERT_EQ(graph->DataSources.size(), series);
    EXPECT_EQ(graph->DataSources[0]->Variable, QStringLiteral("cpu"));
    EXPECT_FLOAT_EQ(graph->DataSources[0]->LineStyle.Thickness, 2.5f);
}

TEST_F(InputSlips, ReturnOnARuleCellAddsNoRule)
{
    // One action gives the grid its single row. Column 1 edits the Value of that action, so at the
    // end "high" must be in Value while Variable keeps "level".
    project().Actions.push_back(std::make_unique<TPnCActionsObject>());
    project().Actions[0]->Variable = QStringLiteral("level");
    QStringList clicked;
    onDialog<TActionsForm>([&clicked](TActionsForm &f) {
        recordClicks(f, clicked);
        f.sg_GridList->setFocus();
        f.sg_GridList->setCurrentCell(0, 1);
        QTest::keyClick(f.sg_GridList, Qt::Key_Return); // on the cell, not editing
        QTest::keyClick(f.sg_GridList, Qt::Key_F2);
        // The cell editor is a temporary child of the grid's viewport, so it can be looked up only
        // after F2 has opened it.
        auto *editor = f.sg_GridList->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr) << "F2 edits the cell";
        QTest::keyClicks(editor, QStringLiteral("high"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt's item delegate commits the text on Return through a queued call, so the cell may
        // still show the old text right after the key. Checking at once could fail for no reason.
        ASSERT_TRUE(pntest::waitUntil([&f] { return f.sg_GridList->item(0, 1)->text() == QStringLiteral("high"); }));
        EXPECT_TRUE(clicked.isEmpty()) << clicked.join(u',').toStdString();
        EXPECT_EQ(f.sg_GridList->rowCount(), 1);
        f.btn_ok->click();
    });
    QTest::mouseClick(window->bnt_actions, Qt::LeftButton);
    ASSERT_EQ(project().Actions.size(), 1u);
    EXPECT_EQ(project().Actions[0]->Variable, QStringLiteral("level"));
    EXPECT_EQ(project().Actions[0]->Value, QStringLiteral("high"));
}

TEST_F(InputSlips, ADragEndsWhenAMenuOpensOrItsButtonIsNoLongerHeld)
{
    auto *shape = addObject<TPnShapeObject>(100, 100, 100, 60);
    click(150, 130);
    ASSERT_EQ(window->Selected(), shape);
    const auto moveWithoutButtons = [this](int x, int y) {
        // Built by hand with no button held, as a plain hover over the canvas would report it. The
        // drag code has to notice from this state alone that the release has passed it by.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), canvas()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &move);
    };

    // Resizing by the bottom-right handle, the right button opens the menu,
    // which takes both releases.
    press(200, 160);
    // The handle lies at 100+100, 100+60. Pulling it by 40 and 30 makes the shape 140 by 90 while
    // its top left corner stays at 100, 100.
    move(240, 190);
    dialogs.MenuHandlers.push_back([this](QMenu &) {
        // Both releases go to a label, so the canvas never sees them. A drag still alive would
        // follow the bare moves below: at 300, 260 the shape would grow to 200 by 160.
        QTest::mouseRelease(window->lab_count, Qt::LeftButton);
        QTest::mouseRelease(window->lab_count, Qt::RightButton);
    });
    QTest::mousePress(canvas(), Qt::RightButton, {}, QPoint(180, 150));
    // The menu may open after the press has been handled, so its appearance is waited for before
    // the shape is measured.
    ASSERT_TRUE(pntest::waitUntil([this] { return !dialogs.MenusShown.isEmpty(); }));
    EXPECT_EQ(window->Selected(), shape);
    const QRect afterMenu(shape->Left, shape->Top, shape->Width, shape->Height);
    EXPECT_EQ(afterMenu, QRect(100, 100, 140, 90));
    moveWithoutButtons(300, 260);
    moveWithoutButtons(320, 280);
    EXPECT_EQ(QRect(shape->Left, shape->Top, shape->Width, shape->Height), afterMenu);

    // A move whose button was let go where the canvas didn't see it.
    press(150, 130);
    move(160, 140);
    // The move by 10, 10 has put the shape at 110, 110. Its release goes to the label, so the next
    // bare move must end the drag without taking the shape along.
    QTest::mouseRelease(window->lab_count, Qt::LeftButton);
    const QRect moved(shape->Left, shape->Top, shape->Width, shape->Height);
    EXPECT_EQ(moved, QRect(110, 110, 140, 90));
    moveWithoutButtons(260, 240);
    EXPECT_EQ(QRect(shape->Left, shape->Top, shape->Width, shape->Height), moved);
    // The next drag works as ever.
    drag(QPoint(150, 130), QPoint(155, 135));
    EXPECT_EQ(QRect(shape->Left, shape->Top, shape->Width, shape->Height), QRect(115, 115, 140, 90));
}

TEST_F(InputSlips, APaintErrorInTheTestRunIsShownOnceUntilTheRunStartsAgain)
{
    // A gauge that can't be drawn, on the canvas and inside a layout (whose
    // drawing catches its children's errors itself).
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "inside a layout" : "on the canvas");
        window->Project().Clear();
        // Built here and not with addBrokenGauge, because ownership has to go either to the layout
        // or to the project, depending on the round.
        auto circle = std::make_unique<TPnPercentageCircleObject>(window->Project().ProjectData.get());
        circle->SetBounds(100, 100, 120, 120);
        circle->Name = QStringLiteral("Gauge");
        circle->MinValue = 50;
        circle->MaxValue = 50;
        if (nested)
            addObject<TPnLayoutObject>(50, 50, 400, 400)->AddObject(std::move(circle));
        else
            window->Project().AddObject(std::move(circle));
        window->BuildObjectTree();

        int ticks = 0;
        const auto counter =
            QObject::connect(window->TimerRender, &QTimer::timeout, window.get(), [&ticks] { ++ticks; });
        const auto shownErrors = [this] {
            return int(dialogs.Messages.filter(QStringLiteral("Error drawing object")).size());
        };
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            dialogs.Messages.clear();
            // Messages and ticks start from nothing in each run. The second run must therefore
            // show the error anew, which a report kept from the first run would prevent.
            ticks = 0;
            QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
            ASSERT_TRUE(window->TestRun());
            // Eight timer ticks give the running panel several chances to repaint. One message
            // after all of them shows that repeated failures of the same object stay quiet.
            ASSERT_TRUE(pntest::waitUntil([&] { return ticks >= 8; }));
            EXPECT_EQ(shownErrors(), 1);
            // The run can be left; the design paint tells the error again
            // (once the click has been handled).
            QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
            EXPECT_FALSE(window->TestRun());
            EXPECT_TRUE(pntest::waitUntil([&] { return shownErrors() == 2; }));
        }
        // The connection captures the tick counter of this round by reference. It has to be cut
        // before the round ends, since the window lives on and its timer could fire again.
        QObject::disconnect(counter);
        EXPECT_TRUE(log().contains("Gauge")) << log().toStdString();
    }
    EXPECT_TRUE(log().contains("Division by zero"));
}

TEST_F(InputSlips, NewPageFromTheCanvasMenuShowsInThePanelAndPagesStayOffered)
{
    auto *pages = addObject<TPnPageControlObject>(100, 100, 300, 200);
    click(150, 150);
    ASSERT_EQ(window->Selected(), pages);
    ASSERT_NE(control<QListWidget>("lb_pages"), nullptr);
    EXPECT_EQ(control<QListWidget>("lb_pages")->count(), 0);
    canvasMenuAt(150, 150, [](QMenu &menu) { pntest::menuItem(menu, QStringLiteral("New Page"))->trigger(); });
    ASSERT_EQ(pages->PageCount(), 1);
    ASSERT_EQ(window->Selected(), pages);
    // The list is looked up again instead of being kept from before the menu, so the check holds
    // even if the panel was rebuilt for the new page.
    EXPECT_EQ(control<QListWidget>("lb_pages")->count(), 1);

    // The page now lies under the pointer; its page control's pages are
    // still offered and grow.
    bool offered = false;
    canvasMenuAt(150, 150, [this, &offered](QMenu &menu) {
        // Visibility is read while the menu is being handled, when it is set up for the object
        // under the pointer, and carried out through the captured flag.
        offered = window->MenuItemPages->menuAction()->isVisible();
        pntest::menuItem(menu, QStringLiteral("New Page"))->trigger();
    });
    EXPECT_TRUE(offered);
    EXPECT_EQ(pages->PageCount(), 2);
}

TEST_F(InputSlips, AKeyboardChoiceInTheLibraryListOpensThatPanel)
{
    ASSERT_NO_FATAL_FAILURE(writeLibraryOf({"Alpha", "Pump"}));

    QString chosen;
    onDialog<TOpenUIForm>([&chosen](TOpenUIForm &f) {
        ASSERT_EQ(f.ListViewUI->count(), 2);
        f.ListViewUI->setFocus();
        QTest::keyClick(f.ListViewUI, Qt::Key_Down);
        ASSERT_EQ(f.ListViewUI->selectedItems().size(), 1);
        // The test doesn't assume which entry the Down key selects. It notes the selected name
        // before the dialog ends and then expects exactly that panel and file in the project.
        chosen = f.ListViewUI->selectedItems().constFirst()->data(TOpenUIForm::UiName).toString();
        f.btn_open->click();
    });
    QTest::mouseClick(window->btn_brows_library, Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages.filter(QStringLiteral("#011")), QStringList());
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(project().Name, chosen);
    EXPECT_EQ(project().FileName, dir.file(QStringLiteral("Data/ui/") + chosen + QStringLiteral(".pnu")));
    EXPECT_TRUE(window->LibraryMode());
}

TEST_F(InputSlips, NewObjectsOfOneKindGetNamesOfTheirOwn)
{
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << place(kButton, QPoint(50 + 150 * i, 50), QPoint(150 + 150 * i, 100))->Name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Button"), QStringLiteral("Button2"), QStringLiteral("Button3")}));

    // The point is the middle of the first button, so "Button" is copied. The pasted object must
    // not keep that name: it gets the next free one, "Button4".
    canvasMenuAt(100, 75, [](QMenu &menu) { pntest::menuItem(menu, QStringLiteral("Copy"))->trigger(); });
    canvasMenuAt(600, 400, [](QMenu &menu) { pntest::menuItem(menu, QStringLiteral("Paste"))->trigger(); });
    ASSERT_EQ(project().Count(), 4);
    EXPECT_EQ(project().Items(3)->Name, QStringLiteral("Button4"));
}

TEST_F(InputSlips, AClickInTheTreeDuringTheTestRunOpensNoPanel)
{
    auto *first = addObject<TPnShapeObject>(300, 100, 120, 50);
    auto *shape = addObject<TPnShapeObject>(100, 100, 120, 50);
    click(350, 120);
    ASSERT_EQ(window->Selected(), first);
    // The row of the shape selected before the run is kept, since the tree must still mark it
    // after the click on the other row.
    QTreeWidgetItem *firstRow = dynamic_cast<TPnTreeWidgetNode *>(first->TreeItem)->Item();
    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    auto *node = dynamic_cast<TPnTreeWidgetNode *>(shape->TreeItem);
    ASSERT_NE(node, nullptr);
    // The rectangle is taken once and used for all three clicks on this row, so nothing in between
    // may move the tree's rows.
    const QRect item = window->PN_Project_View->visualItemRect(node->Item());
    QTest::mouseClick(window->PN_Project_View->viewport(), Qt::LeftButton, {}, item.center());
    // No panel of the clicked object: the one open stays with its object.
    ASSERT_NE(window->PropertyPanel(), nullptr);
    EXPECT_EQ(window->PropertyPanel()->EditedObject, first);
    EXPECT_FALSE(window->FrameShown());
    // The tree keeps marking the object the canvas and the panel had.
    EXPECT_EQ(window->Selected(), first);
    EXPECT_EQ(window->PN_Project_View->selectedItems(), QList<QTreeWidgetItem *>{firstRow});

    // A right click offers no commands (Delete, Order, Visible ...): the
    // running panel is not edited.
    const int menus = int(dialogs.MenusShown.size());
    // Qt delivers a context menu request as an event of its own, apart from the press and release,
    // so it is sent directly to the viewport. The count taken before shows whether a menu came up.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, item.center(),
                                 window->PN_Project_View->viewport()->mapToGlobal(item.center()));
    QApplication::sendEvent(window->PN_Project_View->viewport(), &rightClick);
    EXPECT_EQ(int(dialogs.MenusShown.size()), menus);
    EXPECT_EQ(window->Project().Count(), 2);

    // Out of the run the same click selects as ever.
    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    QTest::mouseClick(window->PN_Project_View->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(window->Selected(), shape);
    EXPECT_NE(window->PropertyPanel(), nullptr);
    EXPECT_EQ(window->PN_Project_View->selectedItems(), QList<QTreeWidgetItem *>{node->Item()});
}

TEST_F(InputSlips, APaintErrorInDesignIsShownOnceUntilItsObjectChanges)
{
    addBrokenGauge(100, 100);
    addObject<TPnShapeObject>(400, 100, 120, 50);
    // Each step ends with a repaint; a box it raised opens once the event
    // has been handled, so one turn of the queue shows it.
    const auto shownAfter = [this](const std::function<void()> &step) {
        // One pass through the event queue must follow the step: the message is raised during the
        // paint but opens later, so counting straight after the step would miss it.
        step();
        QCoreApplication::processEvents();
        return paintErrorsShown();
    };
    EXPECT_EQ(shownAfter([this] { click(450, 120); }), 1) << "selecting the shape paints";
    // Edits of another object, and selecting the gauge, tell nothing new.
    EXPECT_EQ(shownAfter([this] { pntest::typeInto(control<QLineEdit>("e_name"), QStringLiteral("Lid"), true); }), 1);
    EXPECT_EQ(shownAfter([this] { drag(QPoint(450, 120), QPoint(470, 140)); }), 1);
    EXPECT_EQ(shownAfter([this] { click(160, 160); }), 1);
    // An edit of the broken gauge tells again, once.
    EXPECT_EQ(shownAfter([this] { pntest::typeInto(control<QSpinBox>("e_width"), QStringLiteral("130"), true); }), 2);
    // The click lands outside both objects, so the gauge is no longer selected. That is what makes
    // the first drag below select it without moving it.
    EXPECT_EQ(shownAfter([this] { click(900, 700); }), 2);
    // Run twice with the same points. The first press just selects, so the gauge is still under
    // 160, 160 for the second, which moves it by 10, 10 and thereby allows one more report.
    const auto dragGauge = [this] { drag(QPoint(160, 160), QPoint(170, 170)); };
    EXPECT_EQ(shownAfter(dragGauge), 2) << "a press off the frame selects only";
    EXPECT_EQ(shownAfter(dragGauge), 3) << "moved";
    EXPECT_TRUE(log().contains("Division by zero"));
}

TEST_F(InputSlips, APaintErrorBoxOpensOnceThePaintIsOverAndTheCanvasGoesOnPainting)
{
    ModalMessages modal(dialogs);
    // The window goes before the module it was built on is replaced. The new module gets the modal
    // service, and makeWindow then builds a window that uses it.
    window.reset();
    module = std::make_unique<TMainModule>(modal, dir.path());
    makeWindow();
    ASSERT_TRUE(pntest::activate(window.get()));
    addBrokenGauge(100, 100);

    int ticks = 0;
    QObject::connect(window->TimerRender, &QTimer::timeout, window.get(), [&ticks] { ++ticks; });
    WarningCounter twoPainters("QPainter::begin");
    // Both flags start with the value that fails the test, so the checks can't pass if the box
    // never opened.
    bool paintingWhenOpened = true;
    bool paintedWhileOpen = false;
    modal.WhileOpen = [&] {
        // A bitmap counts as being painted while a painter is active on it. Both the offscreen
        // bitmap and the canvas's own are asked, because a repaint during the open box would begin
        // a second painter on one still in use.
        paintingWhenOpened = window->OffscreenBitmap().paintingActive() || window->pBox->Bitmap.paintingActive();
        // The box stays open while the running panel repaints a few times.
        const int until = ticks + 3;
        // Waiting keeps the event loop turning inside the message call, as a modal box would, so
        // the timer goes on. Three more ticks after opening prove it.
        paintedWhileOpen = pntest::waitUntil([&] { return ticks >= until; });
    };
    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    ASSERT_TRUE(pntest::waitUntil([this] { return paintErrorsShown() == 1; }));
    ASSERT_TRUE(paintedWhileOpen);
    EXPECT_FALSE(paintingWhenOpened);
    EXPECT_EQ(twoPainters.count(), 0);
    // The hook refers to locals of this test. Leaving the run paints the design again and may
    // raise another box, which now returns at once.
    modal.WhileOpen = nullptr;
    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    // The service goes before the window's queued messages could reach it.
    window.reset();
    module.reset();
}

TEST_F(InputSlips, ReturnInTheLibraryOpensTheChosenPanelWithoutAClick)
{
    // The arrays behind the panel lists live as long as the `cases` array, because the lists are
    // initialized in place there. The loop takes each case by reference, so they are valid
    // throughout.
    struct Case {
        std::initializer_list<const char *> panels;
        std::vector<Qt::Key> keys; // before Return
        QString opened;
    };
    // Without a key, Return opens the first entry: "Pump" when it is alone, "Alpha" when both are
    // there. One Down moves on to "Pump", so Return follows the current row and needs no mouse
    // click first.
    const Case cases[] = {
        {{"Pump"}, {}, QStringLiteral("Pump")},
        {{"Alpha", "Pump"}, {}, QStringLiteral("Alpha")},
        {{"Alpha", "Pump"}, {Qt::Key_Down}, QStringLiteral("Pump")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opened.toStdString() + " after " + std::to_string(c.keys.size()) + " keys");
        // Each case starts with a new window, so the library mode and the panel opened by the case
        // before can't make its checks pass.
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        writeLibraryOf(c.panels);
        dialogs.Messages.clear();
        onDialog<TOpenUIForm>([&c](TOpenUIForm &f) {
            for (Qt::Key key : c.keys)
                QTest::keyClick(f.ListViewUI, key);
            QTest::keyClick(f.ListViewUI, Qt::Key_Return);
            // Return must have ended the dialog by itself. The handler presses no button, so an
            // accepted result can come only from the key.
            EXPECT_EQ(f.result(), QDialog::Accepted);
        });
        QTest::mouseClick(window->btn_brows_library, Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages, QStringList());
        EXPECT_EQ(project().Name, c.opened);
        EXPECT_TRUE(window->LibraryMode());
    }
}

// No edit is lost: a change made outside the property panel survives the
// next panel edit, a panel writes back only the rows the user changed, a
// value typed without Return reaches the object before a toolbar command,
// every change enables Save and marks the title, and unsaved changes are
// asked about before the project goes. Driven by mouse and keys on the
// real main window.
#include "UserInput.h"
#include "WorkbenchFixture.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnShapeObj.h"
#include "designer/widgets/PnLedObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/workbench/ActionsWin.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/ProjectSettingsWin.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// Fixture for edits made with real mouse and key events. The case tables hold lambdas that take an
// EditSafety reference, and protected members of the base cannot be reached through one, so the
// using lines make them public.
class EditSafety : public pntest::WorkbenchTest {
public:
    // The cases' steps reach the fixture through a reference.
    using WorkbenchTest::canvas;
    using WorkbenchTest::control;
    using WorkbenchTest::dialogs;
    using WorkbenchTest::dir;
    using WorkbenchTest::drag;
    using WorkbenchTest::press;
    using WorkbenchTest::release;
    using WorkbenchTest::window;

    // The base set-up has to come first, since it provides the window. The window is then
    // activated so that typed keys and focus checks work. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        ASSERT_TRUE(pntest::activate(window.get()));
    }
    TPnProjectContainer &project() { return window->Project(); }
    // Adds an object directly to the project, without the palette. The name is set before the tree
    // is rebuilt so that its item shows it, and the canvas is drawn again. The tests then click
    // the object to select it and open its panel.
    template <class Kind>
    Kind *add(const QString &name, int l, int t, int w, int h)
    {
        Kind *object = addObject<Kind>(l, t, w, h);
        object->Name = name;
        window->BuildObjectTree();
        window->RenderCanvas();
        return object;
    }
    // Types a new name into the open panel and confirms it with Return.
    void renameInPanel(const QString &name)
    {
        auto *field = control<QLineEdit>("e_name");
        ASSERT_NE(field, nullptr);
        pntest::typeInto(field, name, true);
    }
    // Saves the project to path as it stands, as the program would.
    void saveAs(const QString &path)
    {
        // The answer is queued first because the file dialog is asked for during the click.
        // Afterwards the project has a file name and counts as unchanged, the starting point for
        // most cases here.
        dialogs.FileAnswers.push_back(path);
        window->btn_save_as->click();
        ASSERT_FALSE(window->isWindowModified());
    }
    // The next dialog of the kind runs step.
    template <class Form>
    void onDialog(std::function<void(Form &)> step)
    {
        // The handler runs after this function has returned, so it owns step instead of referring
        // to it. A dialog of another type fails the test and step is not run on it.
        dialogs.DialogHandlers.push_back([step = std::move(step)](QDialog &d) {
            auto *form = dynamic_cast<Form *>(&d);
            ASSERT_NE(form, nullptr) << d.windowTitle().toStdString();
            step(*form);
        });
    }
    // The next unsaved-changes question is answered with the button of
    // that name; asked counts the questions.
    void answerUnsaved(const char *button, int *asked)
    {
        // The handler keeps the pointer, so the counter must outlive the dialog. The question is
        // counted before the button is looked up, so it is counted even if that button is missing.
        dialogs.DialogHandlers.push_back([button, asked](QDialog &d) {
            ++*asked;
            auto *choice = d.findChild<QPushButton *>(QString::fromLatin1(button));
            ASSERT_NE(choice, nullptr) << d.windowTitle().toStdString();
            choice->click();
        });
    }
};

} // namespace

TEST_F(EditSafety, AChangeMadeOutsideThePanelSurvivesTheNextPanelEdit)
{
    // One way to change the label while its panel is open. expect runs twice, after the change and
    // again after a panel edit; shown checks in between that the open panel has caught up.
    struct Case {
        const char *what;
        std::function<void(EditSafety &, TPnLabelObject *)> change;
        std::function<void(TPnLabelObject *)> expect;
        std::function<void(EditSafety &)> shown; // what the open panel shows then
    };
    const Case cases[] = {
        {"text edited by a double-click on the canvas",
         [](EditSafety &t, TPnLabelObject *) {
             t.onDialog<TEditTextForm>([](TEditTextForm &f) {
                 f.MemoText->setPlainText(QStringLiteral("Hello"));
                 f.btn_ok->click();
             });
             // The second press of a double-click arrives as the double-click.
             t.press(150, 120);
             t.release(150, 120);
             // Qt delivers a double-click as press, release, double-click, release. The full
             // sequence is sent because the canvas also acts on the single press that comes first.
             QTest::mouseDClick(t.canvas(), Qt::LeftButton, {}, QPoint(150, 120));
             t.release(150, 120);
             // The editor may open only after the events have been handled, so the test waits
             // until its queued handler has been used up.
             ASSERT_TRUE(pntest::waitUntil([&t] { return t.dialogs.DialogHandlers.empty(); }));
         },
         [](TPnLabelObject *label) { EXPECT_EQ(label->Text, QStringLiteral("Hello")); },
         [](EditSafety &t) {
             auto *text = t.control<QLineEdit>("e_text");
             ASSERT_NE(text, nullptr);
             EXPECT_EQ(text->text(), QStringLiteral("Hello"));
         }},
        {"objects scaled by the project settings",
         [](EditSafety &t, TPnLabelObject *) {
             t.onDialog<TProjectSettingsForm>([](TProjectSettingsForm &f) {
                 // Half the former size in both directions, so with scaling on the label goes from
                 // 100, 100, 200, 40 to 50, 50, 100, 20.
                 f.e_vp_width->setText(QStringLiteral("512"));
                 f.e_vp_height->setText(QStringLiteral("384"));
                 f.cb_scale->setChecked(true);
                 f.btn_ok->click();
             });
             QTest::mouseClick(t.window->btn_project, Qt::LeftButton);
         },
         [](TPnLabelObject *label) {
             EXPECT_EQ(QRect(label->Left, label->Top, label->Width, label->Height), QRect(50, 50, 100, 20));
         },
         [](EditSafety &t) {
             // The four rows must already show the scaled numbers. A panel still showing 100, 100,
             // 200, 40 could write them back with its next edit.
             for (const auto &[name, value] : {std::pair{"e_left", 50}, {"e_top", 50}, {"e_width", 100}, {"e_height", 20}}) {
                 auto *box = t.control<QSpinBox>(name);
                 ASSERT_NE(box, nullptr) << name;
                 EXPECT_EQ(box->value(), value) << name;
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so neither the project nor an open panel is carried over.
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        auto *label = add<TPnLabelObject>(QStringLiteral("Caption"), 100, 100, 200, 40);
        click(150, 120);
        ASSERT_EQ(window->Selected(), label);
        c.change(*this, label);
        c.expect(label);
        c.shown(*this);
        // Only the name is edited. If the panel wrote all its rows, the change made outside it
        // would be lost here, which the second expect would show.
        renameInPanel(QStringLiteral("Renamed"));
        EXPECT_EQ(label->Name, QStringLiteral("Renamed"));
        c.expect(label);
    }
}

TEST_F(EditSafety, AStoredValueOutsideABoxRangeSurvivesAnEditOfAnotherRow)
{
    // make adds an object with a value its panel row cannot show exactly; expect checks that the
    // stored value is still there. The cast in expect holds because make of the same case created
    // the object.
    struct Case {
        const char *what;
        std::function<TPnCustomObject *(EditSafety &)> make;
        std::function<void(TPnCustomObject *)> expect;
    };
    const Case cases[] = {
        {"progress bar Max 20000",
         [](EditSafety &t) -> TPnCustomObject * {
             auto *bar = t.add<TPnProgressObject>(QStringLiteral("Bar"), 100, 100, 200, 40);
             // Set on the object itself before the panel opens. A spin box clamps what it is given
             // to its range, so the row shows another number than the one stored, and that number
             // must not be written back.
             bar->Max = 20000;
             return bar;
         },
         [](TPnCustomObject *o) { EXPECT_EQ(static_cast<TPnProgressObject *>(o)->Max, 20000); }},
        {"slider Max 65535",
         [](EditSafety &t) -> TPnCustomObject * {
             auto *slider = t.add<TPnSliderObject>(QStringLiteral("Volume"), 100, 100, 200, 40);
             slider->Max = 65535;
             return slider;
         },
         [](TPnCustomObject *o) { EXPECT_EQ(static_cast<TPnSliderObject *>(o)->Max, 65535); }},
        {"LED display of 60 digits",
         [](EditSafety &t) -> TPnCustomObject * {
             auto *led = t.add<TPnLedObject>(QStringLiteral("Clock"), 100, 100, 200, 40);
             led->Digits = 60;
             return led;
         },
         [](TPnCustomObject *o) { EXPECT_EQ(static_cast<TPnLedObject *>(o)->Digits, 60); }},
        {"negative margins",
         [](EditSafety &t) -> TPnCustomObject * {
             auto *shape = t.add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 200, 40);
             shape->MarginLeft = -5;
             shape->MarginBottom = -12;
             return shape;
         },
         [](TPnCustomObject *o) {
             EXPECT_EQ(o->MarginLeft, -5);
             EXPECT_EQ(o->MarginBottom, -12);
         }},
        {"a thickness finer than the box shows",
         [](EditSafety &t) -> TPnCustomObject * {
             auto *shape = t.add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 200, 40);
             // Here the loss would come from rounding, not from the range: the box shows fewer
             // decimals than 0.125 has. The value is exact in binary, so any difference later on
             // comes from a write.
             shape->Stroke.Thickness = 0.125f;
             return shape;
         },
         [](TPnCustomObject *o) { EXPECT_FLOAT_EQ(static_cast<TPnShapeObject *>(o)->Stroke.Thickness, 0.125f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        TPnCustomObject *object = c.make(*this);
        click(150, 120);
        ASSERT_EQ(window->Selected(), object);
        renameInPanel(QStringLiteral("Renamed"));
        EXPECT_EQ(object->Name, QStringLiteral("Renamed"));
        c.expect(object);
        // A change of the row itself is written as the user typed it.
        auto *top = control<QSpinBox>("e_top");
        pntest::typeInto(top, QStringLiteral("90"), true);
        // The object started at Top 100. The typed 90 has to arrive while the odd value in the
        // other row stays, even though both belong to the same panel.
        EXPECT_EQ(object->Top, 90);
        c.expect(object);
    }
}

TEST_F(EditSafety, AValueTypedWithoutReturnIsTakenByEveryToolbarCommand)
{
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    // run gives the command while the width is typed but not confirmed. fileHasIt tells whether
    // the command also writes the project: Run and Export take 250 into the object but leave 100
    // in the file.
    struct Case {
        const char *command;
        std::function<void(EditSafety &)> run;
        bool fileHasIt;
    };
    const Case cases[] = {
        {"Save", [](EditSafety &t) { QTest::mouseClick(t.window->btn_save, Qt::LeftButton); }, true},
        {"Save As",
         [path](EditSafety &t) {
             t.dialogs.FileAnswers.push_back(path);
             QTest::mouseClick(t.window->btn_save_as, Qt::LeftButton);
         },
         true},
        {"Run",
         [](EditSafety &t) {
             // The first click starts the test run and the second ends it, so the window is back
             // in editing when the width is checked.
             QTest::mouseClick(t.window->btn_test_run, Qt::LeftButton);
             QTest::mouseClick(t.window->btn_test_run, Qt::LeftButton);
         },
         false},
        {"Export",
         [](EditSafety &t) {
             // The exported picture gets a file of its own, so the project file that is read again
             // below stays as saved.
             t.dialogs.FileAnswers.push_back(t.dir.file(QStringLiteral("picture.png")));
             QTest::mouseClick(t.window->btn_export, Qt::LeftButton);
         },
         false},
        {"Exit",
         [](EditSafety &t) {
             int asked = 0;
             // Exit has to take the typed width before it decides whether to ask. Otherwise the
             // project would still look saved, no question would come, and asked would stay 0.
             t.answerUnsaved("btn_save", &asked);
             QTest::mouseClick(t.window->btn_close, Qt::LeftButton);
             EXPECT_EQ(asked, 1);
             EXPECT_FALSE(t.window->isVisible());
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Answers that a failed case left in the queues would be used by the next one, so both
        // start empty.
        dialogs.DialogHandlers.clear();
        dialogs.FileAnswers.clear();
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        auto *shape = add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 100, 40);
        // Puts the shape on disk with its width of 100, which is what the file must still hold
        // after commands that do not save.
        saveAs(path);
        click(150, 120);
        ASSERT_EQ(window->Selected(), shape);
        auto *width = control<QSpinBox>("e_width");
        pntest::typeInto(width, QStringLiteral("250"), false);
        ASSERT_TRUE(width->hasFocus());
        // Proves the precondition: the text is in the focused field but has not reached the
        // object. Without it the case could pass although the command did nothing.
        ASSERT_EQ(shape->Width, 100) << "not taken before the command";
        c.run(*this);
        EXPECT_EQ(shape->Width, 250);
        // A second container reads the file from disk, so the check does not depend on what the
        // window holds in memory.
        TPnProjectContainer reread;
        ASSERT_TRUE(reread.LoadFromFile(path).ok());
        ASSERT_EQ(reread.Count(), 1);
        EXPECT_EQ(reread.Items(0)->Width, c.fileHasIt ? 250 : 100);
    }
}

TEST_F(EditSafety, TypingIntoARowMarksTheSavedProjectAndSaveTakesIt)
{
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    auto *shape = add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 100, 40);
    click(150, 120);
    saveAs(path);
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    ASSERT_FALSE(window->btn_save->isEnabled());
    // Reads the name and width back from disk. If the file does not hold exactly one object the
    // result is an empty name and -1, which matches no expected pair and avoids asking for an item
    // that is not there.
    const auto reread = [&path] {
        TPnProjectContainer project;
        EXPECT_TRUE(project.LoadFromFile(path).ok());
        return project.Count() == 1 ? std::make_pair(project.Items(0)->Name, project.Items(0)->Width)
                                    : std::make_pair(QString(), -1);
    };

    // A number typed, then the shown one typed back: nothing is left to save.
    auto *width = control<QSpinBox>("e_width");
    ASSERT_NE(width, nullptr);
    pntest::typeInto(width, QStringLiteral("250"), false);
    EXPECT_TRUE(window->btn_save->isEnabled());
    EXPECT_TRUE(window->isWindowModified());
    // The mark follows the difference between the typed and the stored value. Going from 100 to
    // 250 sets it, and typing 100 again clears it, without Return and without a save.
    pntest::typeInto(width, QStringLiteral("100"), false);
    EXPECT_FALSE(window->btn_save->isEnabled());
    EXPECT_FALSE(window->isWindowModified());

    // Typed into a number box and into a text row, saved without Return or Tab.
    struct Case {
        const char *field;
        QString typed;
        std::pair<QString, int> saved;
    };
    // The second case builds on the first: the width of 250 is already saved when the name is
    // typed, so both values are expected in the file.
    const Case cases[] = {
        {"e_width", QStringLiteral("250"), {QStringLiteral("Box"), 250}},
        {"e_name", QStringLiteral("Lid"), {QStringLiteral("Lid"), 250}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // The fields are of different classes, a number box and a text row, so they are looked up
        // by their common base.
        auto *field = control<QWidget>(c.field);
        ASSERT_NE(field, nullptr);
        pntest::typeInto(field, c.typed, false);
        ASSERT_TRUE(field->hasFocus());
        // Save must already be enabled while the value is only typed, or the click below would
        // have no effect.
        ASSERT_TRUE(window->btn_save->isEnabled());
        EXPECT_TRUE(window->isWindowModified());
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        EXPECT_EQ(reread(), c.saved);
        EXPECT_FALSE(window->btn_save->isEnabled());
        EXPECT_FALSE(window->isWindowModified());
    }
    EXPECT_EQ(shape->Name, QStringLiteral("Lid"));
}

TEST_F(EditSafety, SelectingAnObjectOfAnyKindChangesNothing)
{
    // Opening and leaving a panel writes nothing: the project stays saved.
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    // Goes through the program's own list of kinds, so a kind added there is tested too. It needs
    // a palette button under its code.
    for (const TPnObjectKind &kind : PnObjectKinds()) {
        SCOPED_TRACE(QString::fromUtf16(kind.ClassName).toStdString());
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        window->PaletteButtons.at(kind.Code)->click();
        drag(QPoint(100, 100), QPoint(300, 250));
        ASSERT_NE(window->Selected(), nullptr);
        saveAs(path);
        // The file as saved right after drawing, kept to compare byte by byte.
        const QByteArray saved = pntest::readFile(path);
        click(900, 700);
        // The point lies inside the object drawn from (100, 100) to (300, 250). Selecting it opens
        // its panel, and the click on the empty canvas after that closes it again.
        click(200, 170);
        ASSERT_NE(window->PropertyPanel(), nullptr);
        click(900, 700);
        EXPECT_FALSE(window->isWindowModified());
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        // Looks past the modified mark: a row that changed a value on opening or leaving, without
        // marking the project, would show up as different bytes.
        EXPECT_EQ(pntest::readFile(path), saved);
    }
}

TEST_F(EditSafety, EveryKindOfChangeEnablesSaveAndMarksTheTitle)
{
    struct Case {
        const char *what;
        std::function<void(EditSafety &)> change;
    };
    const Case cases[] = {
        {"a panel edit", [](EditSafety &t) { t.renameInPanel(QStringLiteral("Other")); }},
        {"a move on the canvas", [](EditSafety &t) { t.drag(QPoint(150, 120), QPoint(170, 150)); }},
        {"a menu command",
         [](EditSafety &t) {
             t.dialogs.MenuHandlers.push_back([](QMenu &menu) { pntest::menuItem(menu, QStringLiteral("Lock"))->trigger(); });
             t.press(150, 120, Qt::RightButton);
             t.release(150, 120, Qt::RightButton);
             // The menu may come up after the release has been handled, so the test waits for its
             // handler to be used before it looks at the project.
             ASSERT_TRUE(pntest::waitUntil([&t] { return t.dialogs.MenuHandlers.empty(); }));
         }},
        {"the project settings",
         [](EditSafety &t) {
             t.onDialog<TProjectSettingsForm>([](TProjectSettingsForm &f) {
                 f.e_author->setText(QStringLiteral("Ann"));
                 f.btn_ok->click();
             });
             QTest::mouseClick(t.window->btn_project, Qt::LeftButton);
         }},
        {"a new rule",
         [](EditSafety &t) {
             t.onDialog<TActionsForm>([](TActionsForm &f) {
                 f.btn_add->click();
                 f.btn_ok->click();
             });
             QTest::mouseClick(t.window->bnt_actions, Qt::LeftButton);
         }},
    };
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 100, 40);
        // Selecting comes before saving, so the panel edit, the move and the menu command find
        // their object selected, and the selection itself falls before the saved state.
        click(150, 120);
        saveAs(path);
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        // The button has to be off before the change; otherwise finding it on afterwards would
        // prove nothing.
        ASSERT_FALSE(window->btn_save->isEnabled());
        EXPECT_FALSE(window->isWindowModified()); // no "*" in the title
        c.change(*this);
        EXPECT_TRUE(window->btn_save->isEnabled());
        EXPECT_TRUE(window->isWindowModified());
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        // Each kind of change must also be cleared by a save, so that the mark does not stay on
        // once the file is up to date.
        EXPECT_FALSE(window->btn_save->isEnabled());
        EXPECT_FALSE(window->isWindowModified());
    }
}

TEST_F(EditSafety, PanelStepsThatChangeNothingLeaveTheProjectSaved)
{
    const QString picture = dir.file(QStringLiteral("dot.png"));
    // A small picture made on the spot, so the last case has a real file to load.
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(picture));
    // Clicks a panel button by its name. The cases keep a copy of this lambda, since their steps
    // run later from the table.
    const auto clickButton = [](EditSafety &t, const char *name) {
        auto *button = t.control<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    struct Case {
        const char *what;
        QPoint object; // where the object the step edits lies
        std::function<void(EditSafety &)> step;
        // False for steps that must leave the project as saved, true for the one that really edits
        // it.
        bool changes;
    };
    const Case cases[] = {
        {"Return in a field that shows what it stored", {150, 120},
         [](EditSafety &t) {
             auto *field = t.control<QLineEdit>("e_text");
             ASSERT_NE(field, nullptr);
             pntest::typeInto(field, field->text(), true);
         },
         false},
        {"the text editor left with Cancel", {150, 120},
         [clickButton](EditSafety &t) {
             t.onDialog<TEditTextForm>([](TEditTextForm &f) {
                 // The text is altered in the editor before it is cancelled, so the case shows
                 // that the changed text is dropped and not merely that an untouched one stays.
                 f.MemoText->setPlainText(QStringLiteral("Not taken"));
                 f.reject();
             });
             clickButton(t, "btn_text_edit");
         },
         false},
        {"the colour dialog left with Cancel", {150, 270},
         [clickButton](EditSafety &t) {
             t.onDialog<TColorSelectForm>([](TColorSelectForm &f) { f.reject(); });
             clickButton(t, "btn_frame_color");
         },
         false},
        {"the picture file dialog left with Cancel", {150, 270},
         [clickButton](EditSafety &t) {
             t.dialogs.FileAnswers.push_back(QString());
             // An empty name is what a file dialog returns when the user cancels it.
             clickButton(t, "btn_image");
         },
         false},
        {"a picture loaded", {150, 270},
         [clickButton, picture](EditSafety &t) {
             // The counterpart to the cancelled dialog: the same button must mark the project once
             // a file is chosen.
             t.dialogs.FileAnswers.push_back(picture);
             clickButton(t, "btn_image");
         },
         true},
    };
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        ASSERT_TRUE(pntest::activate(window.get()));
        add<TPnLabelObject>(QStringLiteral("Caption"), 100, 100, 200, 40);
        add<TPnImageObject>(QStringLiteral("Picture"), 100, 250, 200, 40);
        // The label lies at 100 to 140 down and the picture at 250 to 290, so y 120 picks the
        // first and y 270 the second.
        click(c.object.x(), c.object.y());
        saveAs(path);
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        ASSERT_FALSE(window->btn_save->isEnabled());
        c.step(*this);
        // A step whose dialog did not open would change nothing either and pass by mistake.
        // Used-up queues prove that it did open.
        EXPECT_TRUE(dialogs.DialogHandlers.empty() && dialogs.FileAnswers.empty()) << "the step's dialog did not open";
        EXPECT_EQ(window->isWindowModified(), c.changes);
        EXPECT_EQ(window->btn_save->isEnabled(), c.changes);
    }
}

TEST_F(EditSafety, UnsavedChangesAreAskedAboutBeforeTheProjectGoes)
{
    const QString work = dir.file(QStringLiteral("work.pnu"));
    const QString other = dir.file(QStringLiteral("other.pnu"));
    {
        // Writes the project that Open will load. Its name is how the test later tells that it
        // replaced the old one.
        TPnProjectContainer file;
        file.Name = QStringLiteral("Other");
        ASSERT_TRUE(file.SaveToFile(other).ok());
    }
    // The values serve as indexes into commandNames, so both must keep the same order.
    enum Command { Exit, CloseWindow, New, Open };
    const char *commandNames[] = {"Exit", "close the window", "New", "Open"};
    const char *answers[] = {"btn_save", "btn_discard", "btn_cancel"};
    // Four commands with three answers each make twelve rounds. Each gets a window of its own,
    // because some of them close it.
    for (Command command : {Exit, CloseWindow, New, Open}) {
        for (const char *answer : answers) {
            SCOPED_TRACE(std::string(commandNames[command]) + " answered " + answer);
            makeWindow();
            ASSERT_TRUE(pntest::activate(window.get()));
            dialogs.FileRequests.clear();
            add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 100, 40);
            saveAs(work);
            click(150, 120);
            renameInPanel(QStringLiteral("Changed"));
            ASSERT_TRUE(window->isWindowModified());

            int asked = 0;
            answerUnsaved(answer, &asked);
            // Counted after saveAs(), which asks for a file itself, so that any rise comes from
            // the command.
            const int fileRequestsBefore = int(dialogs.FileRequests.size());
            // New and Open ask for a file once the question is settled, so the name is queued
            // ahead. After Cancel it must remain unused.
            if (command == New)
                dialogs.FileAnswers.push_back(dir.file(QStringLiteral("fresh.pnu")));
            if (command == Open)
                dialogs.FileAnswers.push_back(other);
            switch (command) {
            case Exit: QTest::mouseClick(window->btn_close, Qt::LeftButton); break;
            case CloseWindow: window->close(); break;
            case New: QTest::mouseClick(window->btn_New, Qt::LeftButton); break;
            case Open: QTest::mouseClick(window->btn_open, Qt::LeftButton); break;
            }
            EXPECT_EQ(asked, 1);
            const bool cancelled = QByteArray(answer) == "btn_cancel";
            // Only Save may bring the new name into the file. Discard and Cancel both leave the
            // file with Box.
            EXPECT_EQ(pntest::readFile(work).contains("Changed"), QByteArray(answer) == "btn_save");
            if (cancelled) {
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(int(dialogs.FileRequests.size()), fileRequestsBefore) << "no file dialog after Cancel";
                ASSERT_EQ(project().Count(), 1);
                EXPECT_EQ(project().Items(0)->Name, QStringLiteral("Changed"));
                EXPECT_TRUE(window->isWindowModified());
                EXPECT_EQ(project().FileName, work);
                // The unused name of New or Open would otherwise be the first answer in the next
                // round and be taken by its saveAs() in place of work.pnu.
                dialogs.FileAnswers.clear();
                continue;
            }
            switch (command) {
            case Exit:
            case CloseWindow: EXPECT_FALSE(window->isVisible()); break;
            // Reached after Save and after Discard alike: in both cases the old project gives way
            // to an empty one under the new file name, with nothing to save.
            case New:
                EXPECT_EQ(project().Count(), 0);
                EXPECT_EQ(project().FileName, dir.file(QStringLiteral("fresh.pnu")));
                EXPECT_FALSE(window->isWindowModified());
                break;
            case Open:
                EXPECT_EQ(project().Name, QStringLiteral("Other"));
                EXPECT_EQ(project().FileName, other);
                EXPECT_FALSE(window->isWindowModified());
                break;
            }
        }
    }
}

TEST_F(EditSafety, NothingIsAskedWithoutChangesAndAFailedSaveKeepsTheProgramOpen)
{
    add<TPnShapeObject>(QStringLiteral("Box"), 100, 100, 100, 40);
    saveAs(dir.file(QStringLiteral("kept.pnu")));
    int asked = 0;
    // No question is expected, but an answer is queued all the same. If one were asked, it would
    // be counted and cancelled.
    answerUnsaved("btn_cancel", &asked);
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("kept.pnu")));
    QTest::mouseClick(window->btn_open, Qt::LeftButton);
    EXPECT_EQ(asked, 0) << "a project as saved is replaced without a question";

    // Changes that cannot be saved: the question's Save fails, the failure
    // is shown, and the program stays with the changes.
    click(150, 120);
    renameInPanel(QStringLiteral("Changed"));
    // The folder does not exist, so writing there has to fail. The name is set on the project
    // directly because the saved one would work.
    project().FileName = dir.file(QStringLiteral("no/such/folder/kept.pnu"));
    // The Cancel answer from the first half was not used. Left in the queue, it would answer
    // before Save does.
    dialogs.DialogHandlers.clear();
    answerUnsaved("btn_save", &asked);
    dialogs.Messages.clear();
    QTest::mouseClick(window->btn_close, Qt::LeftButton);
    // The counter still stood at 0 after the first half, so 1 means a single question: the failed
    // save does not ask again.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    // The list was emptied just before Exit, so a message found here belongs to the failed save.
    EXPECT_FALSE(dialogs.Messages.isEmpty());
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_EQ(project().Count(), 1);
    // The edit is still in memory and marked as unsaved, so the user can save it under another
    // name.
    EXPECT_EQ(project().Items(0)->Name, QStringLiteral("Changed"));
}

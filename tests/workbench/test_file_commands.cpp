// The main window's file commands (New, Open, Save, Save As, Export), the
// project command and the test run, driven through the toolbar with a
// scripted dialog service.
#include "WorkbenchFixture.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/workbench/OpenUIWin.h"
#include "designer/workbench/PnSettingsForm.h"
#include "designer/workbench/ProjectSettingsWin.h"
#include "designer/workbench/RecoveryCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

namespace {

constexpr int kLabel = 101;
// A panel whose second label can't be read: opened, it holds A alone.
const QByteArray kHalfRead = QByteArrayLiteral("{\"name\":\"Half\",\"objects\":[{\"TPnLabelObject\":{\"name\":\"A\"}},"
                                              "{\"TPnLabelObject\":{\"name\":\"B\",\"top\":\"high\"}}]}");

// Drives the window through queued answers: paths go into FileAnswers and form handlers into
// DialogHandlers before the click that uses them. A file dialog without an answer counts as
// cancelled, and so does a form without a handler; several tests rely on that by queueing nothing.
class FileCommands : public pntest::WorkbenchTest {
protected:
    TPnProjectContainer &project() { return window->Project(); }
    // Puts an object straight into the project or into a layout, without the toolbar. Ownership
    // moves to that container, and the returned pointer only points at the object. Alignment, the
    // object tree and the canvas are not brought up to date here, so callers do that after their
    // last add.
    template <class Kind>
    Kind *add(const QString &name, int l, int t, int w, int h, TPnLayoutObject *into = nullptr)
    {
        auto object = std::make_unique<Kind>(project().ProjectData.get());
        object->Name = name;
        object->DesignMode = true;
        object->SetBounds(l, t, w, h);
        if (into)
            return static_cast<Kind *>(into->AddObject(std::move(object)));
        return static_cast<Kind *>(project().AddObject(std::move(object)));
    }
    // A project with a nested object, a button with actions and a label.
    void buildSample()
    {
        // The order of adding fixes the indexes the tests use: Items(0) is Box, Items(1) is Go,
        // Items(2) is Target, and Inner is the first child of Box. Go covers x 400 to 520 and y 40
        // to 90, so a press at (450, 60) hits it; Target covers (450, 220).
        project().Name = QStringLiteral("Sample");
        auto *box = add<TPnLayoutObject>(QStringLiteral("Box"), 10, 10, 300, 200);
        add<TPnLabelObject>(QStringLiteral("Inner"), 20, 20, 80, 30, box);
        auto *button = add<TPnButtonObject>(QStringLiteral("Go"), 400, 40, 120, 50);
        // The action finds its object by name, so this text and the name "Target" have to change
        // together. A press of Go then turns "Idle" into "Pressed".
        button->ActionsOn = QStringLiteral("UI Target.TEXT=Pressed");
        add<TPnLabelObject>(QStringLiteral("Target"), 400, 200, 200, 40)->Text = QStringLiteral("Idle");
        project().AlignObjects();
        window->BuildObjectTree();
        window->RenderCanvas();
    }
    bool exists(const QString &name) const { return QFile::exists(dir.file(name)); }
    // Writes the file and opens it with the Open button; its path.
    QString openWritten(const QString &name, const QByteArray &bytes)
    {
        dir.write(name, bytes);
        dialogs.FileAnswers.push_back(dir.file(name));
        QTest::mouseClick(window->btn_open, Qt::LeftButton);
        return dir.file(name);
    }
    // The project settings dialog's next run, answered by `fill`.
    void onProjectDialog(std::function<void(TProjectSettingsForm &)> fill)
    {
        // fill is captured by value because the handler runs after this method has returned. The
        // cast to a reference throws when another kind of dialog opens, so the wrong dialog can't
        // be filled in unnoticed.
        dialogs.DialogHandlers.push_back([fill](QDialog &d) { fill(dynamic_cast<TProjectSettingsForm &>(d)); });
    }
};

} // namespace

TEST_F(FileCommands, NewAsksForTheFileFirstAndCancelLeavesTheProjectUntouched)
{
    buildSample();
    window->menu_copyClick();
    // The compact bytes stand for the whole project: comparing them later shows a change in any
    // saved property without checking the objects one by one.
    const QByteArray before = project().SaveToBytes(pn::JsonLayout::Compact);
    window->btn_New->click();
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    const TPnFileDialogSpec &spec = dialogs.FileRequests[0];
    EXPECT_EQ(spec.Title, QStringLiteral("Save As"));
    EXPECT_EQ(spec.Filter, QStringLiteral("Panelon UI|*.pnu|JSON|*.json|All Files|*.*"));
    EXPECT_EQ(spec.DefaultExtension, QStringLiteral("pnu"));
    EXPECT_EQ(spec.FileName, QStringLiteral("default.pnu"));
    // No form was opened, which shows that the file question comes before the project dialog and
    // that cancelling it ends the command.
    EXPECT_TRUE(dialogs.DialogTitles.isEmpty());
    EXPECT_EQ(project().SaveToBytes(pn::JsonLayout::Compact), before);
    EXPECT_EQ(window->PN_Project_View->topLevelItem(0)->childCount(), 3);
}

TEST_F(FileCommands, NewWithTheProjectDialogCancelledStillSavesA1024x600Project)
{
    buildSample();
    // Library mode, a selection with its panel and a copied object are set up first, so the checks
    // after New prove that each of them was cleared and not merely empty from the start.
    window->SetLibraryMode(true);
    // The canvas is clicked so a panel is open and the copied object set.
    press(450, 60);
    release(450, 60);
    window->menu_copyClick();
    ASSERT_NE(window->PropertyPanel(), nullptr);
    const QString path = dir.file(QStringLiteral("fresh.pnu"));
    dialogs.FileAnswers.push_back(path);
    window->btn_New->click();

    // The file question was answered but no handler waited for this form, so it was cancelled. The
    // new project is kept and saved all the same, with its starting values.
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Project Settings")});
    EXPECT_EQ(project().Count(), 0);
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(window->CopiedObject(), nullptr);
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_EQ(project().Current, nullptr);
    EXPECT_FALSE(window->LibraryMode());
    EXPECT_EQ(project().Name, QStringLiteral("New Project"));
    EXPECT_EQ(QSize(project().Width, project().Height), QSize(1024, 600));
    EXPECT_EQ(project().Icon.image(), window->DefaultImage);
    EXPECT_EQ(project().FileName, path);
    EXPECT_EQ(window->lab_filename->text(), path);
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("New Project"));
    // The canvas keeps its size until the dialog is confirmed.
    EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), QSize(1024, 768));

    // A second container reads the file, so these checks see what was written to disk and not what
    // the window holds in memory.
    TPnProjectContainer reread;
    ASSERT_TRUE(reread.LoadFromFile(path).ok());
    EXPECT_EQ(QSize(reread.Width, reread.Height), QSize(1024, 600));
    EXPECT_FALSE(reread.Icon.isEmpty());
}

TEST_F(FileCommands, NewWithTheProjectDialogConfirmedSizesTheCanvas)
{
    const QString path = dir.file(QStringLiteral("pump.pnu"));
    dialogs.FileAnswers.push_back(path);
    onProjectDialog([](TProjectSettingsForm &f) {
        f.e_name->setText(QStringLiteral("Pump"));
        f.e_vp_width->setText(QStringLiteral("800"));
        f.e_vp_height->setText(QStringLiteral("480"));
        f.btn_ok->click();
    });
    window->btn_New->click();
    EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), QSize(800, 480));
    // The canvas size is kept in more than one place. The bitmap has to follow the confirmed size
    // too, or drawing would go on in the old 1024 x 768 area.
    EXPECT_EQ(window->pBox->Bitmap.size(), QSize(800, 480));
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("Pump"));
    TPnProjectContainer reread;
    ASSERT_TRUE(reread.LoadFromFile(path).ok());
    EXPECT_EQ(reread.Name, QStringLiteral("Pump"));
    EXPECT_EQ(QSize(reread.Width, reread.Height), QSize(800, 480));
}

TEST_F(FileCommands, ANewLibraryPanelIsSavedInTheUiFolderOnlyUnderAPlainName)
{
    struct Case {
        QString name;
        bool saved;
    } cases[] = {
        {QStringLiteral("Pump"), true},
        {QStringLiteral("../Escape"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral(".."), false},
        {QString(), false},
    };
    // PnServer makes the ui folder when it first runs; before that the
    // designer makes it.
    ASSERT_FALSE(QFileInfo::exists(module->UiFolder));
    // This first panel is saved while the ui folder does not exist yet, so it shows that saving
    // makes the folder. The cases below then run with the folder in place.
    onProjectDialog([](TProjectSettingsForm &f) {
        f.e_name->setText(QStringLiteral("Tank"));
        f.btn_ok->click();
    });
    window->NewProject(QString(), true);
    EXPECT_EQ(dialogs.Messages, QStringList());
    EXPECT_EQ(project().FileName, QDir(module->UiFolder).filePath(QStringLiteral("Tank.pnu")));
    EXPECT_TRUE(QFile::exists(project().FileName));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs.Messages.clear();
        // c can be captured by reference because the handler is used up by the NewProject call in
        // the same pass.
        onProjectDialog([&c](TProjectSettingsForm &f) {
            f.e_name->setText(c.name);
            f.btn_ok->click();
        });
        window->NewProject(QString(), true);
        // Plain joining shows where a name would lead: "../Escape" gives a path one level above
        // the ui folder, and "a/b" one inside a subfolder. Such names have to be refused before a
        // path is made from them.
        const QString expected = QDir(module->UiFolder).filePath(c.name + QStringLiteral(".pnu"));
        if (c.saved) {
            EXPECT_TRUE(QFile::exists(expected));
            EXPECT_EQ(project().FileName, expected);
            EXPECT_TRUE(dialogs.Messages.isEmpty());
        } else {
            // The pass before may have left a path in the project, as "Pump" does. A refused name
            // has to end with no path at all, or the next Save would write the new panel over the
            // earlier one.
            EXPECT_TRUE(project().FileName.isEmpty());
            EXPECT_EQ(dialogs.Messages.size(), 1);
        }
    }
    // Nothing landed beside or above the ui folder.
    EXPECT_EQ(QDir(module->UiFolder).entryList(QDir::Files),
              (QStringList{QStringLiteral("Pump.pnu"), QStringLiteral("Tank.pnu")}));
    EXPECT_FALSE(QFile::exists(QDir(module->UiFolder).filePath(QStringLiteral("../Escape.pnu"))));
}

TEST_F(FileCommands, SaveWithTheDialogCancelledWritesNothing)
{
    buildSample();
    window->btn_save->click();
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    EXPECT_EQ(dialogs.FileRequests[0].Title, QStringLiteral("Save As"));
    // Lists files at the top level of the folder only; subfolders such as Data are not looked
    // into.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(window->btn_save->isEnabled());
    EXPECT_TRUE(project().FileName.isEmpty());
}

TEST_F(FileCommands, SavedProjectsReopenAndSaveAgainByteForByte)
{
    buildSample();
    const QString first = dir.file(QStringLiteral("first.pnu"));
    dialogs.FileAnswers.push_back(first);
    window->btn_save->click();
    EXPECT_FALSE(window->btn_save->isEnabled());
    // This label counts the nested Inner as well, so it shows 4, while Count() gives 3 for the
    // objects at the top level.
    EXPECT_EQ(window->lab_count->text(), QStringLiteral("4"));
    EXPECT_EQ(window->lab_filename->text(), first);

    // A second Save asks nothing and rewrites the same file.
    window->btn_save->setEnabled(true);
    // A disabled button ignores click(), which is why Save is enabled by hand first. The number of
    // file requests staying at 1 shows that the known path was used again.
    window->btn_save->click();
    EXPECT_EQ(dialogs.FileRequests.size(), 1);

    dialogs.FileAnswers.push_back(first);
    window->btn_open->click();
    EXPECT_EQ(dialogs.FileRequests.last().Title, QStringLiteral("Open"));
    EXPECT_EQ(project().Count(), 3);
    const QString second = dir.file(QStringLiteral("second.pnu"));
    dialogs.FileAnswers.push_back(second);
    window->btn_save_as->click();
    EXPECT_EQ(project().FileName, second);
    // Equal bytes after a save, an open and a Save As show that reading loses nothing that is
    // written, and that the writer's output depends on the project alone and not on the file's
    // name.
    EXPECT_EQ(dir.read(QStringLiteral("second.pnu")), dir.read(QStringLiteral("first.pnu")));
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(FileCommands, SaveAsFromALibraryPanelWarnsAndLeavesLibraryMode)
{
    window->SetLibraryMode(true);
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("copy.pnu")));
    window->btn_save_as->click();
    EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("This UI are saved to the library. Saving to a new file "
                                                           "you will continue working to that one and not the "
                                                           "library")});
    EXPECT_FALSE(window->LibraryMode());
    EXPECT_TRUE(exists(QStringLiteral("copy.pnu")));
}

// Messages is not cleared in this test, so the sizes are running totals: 1 after the failed Save,
// 3 after the library warning and the failed Save As, 4 after the export into a missing folder and
// 5 after the unknown image type. A step put in between shifts the numbers after it.
TEST_F(FileCommands, FailedSavesAreReportedAndNothingActsAsSaved)
{
    buildSample();
    const QString nowhere = dir.file(QStringLiteral("missing/folder/x.pnu"));
    dialogs.FileAnswers.push_back(nowhere);
    window->btn_save->click();
    EXPECT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(window->btn_save->isEnabled());
    EXPECT_TRUE(project().FileName.isEmpty()); // the next Save asks again

    const QString good = dir.file(QStringLiteral("good.pnu"));
    dialogs.FileAnswers.push_back(good);
    window->btn_save->click();
    window->SetLibraryMode(true);
    dialogs.FileAnswers.push_back(nowhere);
    window->btn_save_as->click();
    EXPECT_EQ(dialogs.Messages.size(), 3); // the library warning and the failure
    // The path and library mode change only once the write has succeeded. If they changed earlier,
    // the next Save would go to a file that was never made.
    EXPECT_EQ(project().FileName, good);
    EXPECT_TRUE(window->LibraryMode());

    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("missing/shot.png")));
    window->btn_exportClick();
    EXPECT_EQ(dialogs.Messages.size(), 4);
    // The folder exists this time, so the failure comes from the extension. No empty file may stay
    // behind under that name.
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("shot.xyz")));
    window->btn_exportClick();
    EXPECT_EQ(dialogs.Messages.size(), 5);
    EXPECT_FALSE(exists(QStringLiteral("shot.xyz")));
}

TEST_F(FileCommands, OpenOfAMissingFileShowsTheMessageAndKeepsTheProject)
{
    buildSample();
    press(450, 60);
    release(450, 60);
    ASSERT_NE(window->Selected(), nullptr);
    const QString path = dir.file(QStringLiteral("gone.pnu"));
    dialogs.FileAnswers.push_back(path);
    window->btn_open->click();
    EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("#011: Can't open file: ") + path});
    EXPECT_EQ(project().Count(), 3);
    // The selection and its panel are dropped although the open failed and the objects stayed.
    // Code that runs after an open can't count on the earlier selection.
    EXPECT_EQ(window->Selected(), nullptr);
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_EQ(window->PN_Project_View->topLevelItem(0)->childCount(), 3);
}

TEST_F(FileCommands, BadFilesNeitherCrashNorGetOverwritten)
{
    buildSample();
    // The text ends in the middle of an object, so it fails as JSON before an object can be made
    // from it.
    dir.write(QStringLiteral("broken.pnu"), QByteArrayLiteral("{ \"name\": \"x\", \"objects\": [ {"));
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("broken.pnu")));
    window->btn_open->click();
    EXPECT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(project().Count(), 3); // not JSON: the project stays

    // An object of the wrong shape: what came before it is shown, and a
    // Save cannot cut the file short without the user's word.
    const QByteArray partial = QByteArrayLiteral(
        "{\"name\":\"Half\",\"objects\":[{\"TPnLabelObject\":{\"name\":\"A\"}},"
        "{\"TPnLabelObject\":{\"name\":\"B\",\"top\":\"high\"}},{\"TPnLabelObject\":{\"name\":\"C\"}}]}");
    dir.write(QStringLiteral("partial.pnu"), partial);
    dialogs.Messages.clear();
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("partial.pnu")));
    window->btn_open->click();
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(dialogs.Messages[0].startsWith(QStringLiteral("#015: Error loading objects!\n")));
    // Reading stops at the first object that fails: A was read before B, and C after it is not
    // tried, so one object remains.
    ASSERT_EQ(project().Count(), 1);
    QTreeWidgetItem *root = window->PN_Project_View->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("A"));
    window->btn_save->click(); // asks; not answered Yes
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Save")});
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), partial);
}

TEST_F(FileCommands, APanelOpenedWithObjectsLeftOutSaysWhichAndAsksBeforeSavingOverItsFile)
{
    // B can't be read; C comes after it and is never reached; D, inside a
    // layout, is read as the list it lies in stops at E.
    const QByteArray partial = QByteArrayLiteral(
        "{\"name\":\"Half\",\"objects\":[{\"TPnLabelObject\":{\"name\":\"A\",\"top\":10,\"left\":300,"
        "\"width\":80,\"height\":30}},"
        "{\"TPnLayoutObject\":{\"name\":\"Box\",\"top\":100,\"left\":10,\"width\":200,\"height\":100,"
        "\"objects\":[{\"TPnLabelObject\":{\"name\":\"D\",\"top\":110,\"left\":20}},"
        "{\"TPnShapeObject\":{\"name\":\"E\",\"left\":[]}}]}},"
        "{\"TPnLabelObject\":{\"name\":\"B\",\"top\":\"high\"}},{\"TPnLabelObject\":{\"name\":\"C\"}}]}");
    // A failure ends only the list it happens in. E stops the list inside Box, yet Box itself
    // stays with D, and the outer list goes on to B. B then stops the outer list, so C is reported
    // as not read.
    const QString path = openWritten(QStringLiteral("partial.pnu"), partial);

    // One box says what was left out and why, under the file's name.
    ASSERT_EQ(dialogs.Messages.size(), 1);
    const QString told = dialogs.Messages[0];
    EXPECT_TRUE(told.startsWith(QStringLiteral("#015: Error loading objects!\nLeft out when partial.pnu was opened:\n")))
        << told.toStdString();
    for (const char *line : {R"(object "E" (TPnShapeObject): )", R"(object "B" (TPnLabelObject): )",
                             R"(object "C" (TPnLabelObject): not read, it comes after one that could not be)"})
        EXPECT_TRUE(told.contains(QString::fromUtf8(line))) << line << " in " << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("\"D\""))) << "D was read";
    EXPECT_TRUE(told.endsWith(QStringLiteral("Saving over partial.pnu would leave them out of it.")));

    // The panel shows with its file, as changed: Save is offered.
    EXPECT_EQ(window->lab_filename->text(), path);
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("Half"));
    // The project in memory holds less than its file, so it counts as changed from the moment it
    // is opened, before the user has touched it.
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->btn_save->isEnabled());

    // Save over the file asks first; No keeps the file whole, Yes writes
    // what the panel holds.
    QString asked;
    // No has to come first: it leaves the file and the question in place for the second pass,
    // whereas Yes rewrites the file and ends the asking.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        dialogs.DialogHandlers.push_back([&asked, yes](QDialog &d) {
            auto &ask = dynamic_cast<TPnQuestionForm &>(d);
            asked = ask.lab_message->text();
            QTest::mouseClick(yes ? ask.btn_yes : ask.btn_no, Qt::LeftButton);
        });
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
        // An empty queue proves that the question was opened in this pass. Without this check,
        // asked could still hold the text of the pass before.
        EXPECT_TRUE(dialogs.DialogHandlers.empty());
        EXPECT_TRUE(asked.contains(QStringLiteral(R"(object "C" (TPnLabelObject))"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("Saving over partial.pnu leaves them out of it for good")));
        // Both sides are truth values. For No the file still equals partial, so true is compared
        // with true; for Yes it differs, so false is compared with false.
        EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")) == partial, !yes);
        EXPECT_EQ(window->isWindowModified(), !yes);
    }
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), project().SaveToBytes(pn::JsonLayout::Compact));
    // Saved once, the file is what the panel holds: no more questions.
    click(340, 25);
    // The click at (340, 25) lands on A, which covers x 300 to 380 and y 10 to 40, as given in the
    // file above.
    ASSERT_EQ(window->Selected(), project().Items(0));
    QLineEdit *name = control<QLineEdit>("e_name");
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral("2"));
    // Return commits the edited name. That makes the project changed again, so Save is offered and
    // the absence of a question can be tested.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(window->btn_save->isEnabled());
    dialogs.DialogTitles.clear();
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    EXPECT_TRUE(dialogs.DialogTitles.isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), project().SaveToBytes(pn::JsonLayout::Compact));
}

TEST_F(FileCommands, SaveAsKeepsTheFileObjectsWereLeftOutOfAndAsksOnlyOverIt)
{
    const QByteArray partial = kHalfRead;
    const QString path = openWritten(QStringLiteral("partial.pnu"), partial);

    // Save As onto the same file is saving over it: asked, and No keeps it.
    dialogs.FileAnswers.push_back(path);
    // The question depends on the target path and not on the command, so Save As back onto the
    // opened file asks just as Save does. No handler is queued, so the answer is not Yes and the
    // file is kept.
    QTest::mouseClick(window->btn_save_as, Qt::LeftButton);
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Save")});
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), partial);

    // Another file: nothing to ask, and the first stays as it was, also
    // when the project is saved again.
    const QString copy = dir.file(QStringLiteral("whole.pnu"));
    dialogs.FileAnswers.push_back(copy);
    QTest::mouseClick(window->btn_save_as, Qt::LeftButton);
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    // The list still holds the one title from the first attempt, so neither the Save As to another
    // file nor the Save after it asked again.
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Save")});
    EXPECT_EQ(project().FileName, copy);
    EXPECT_EQ(window->lab_filename->text(), copy);
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), partial);
    EXPECT_EQ(dir.read(QStringLiteral("whole.pnu")), project().SaveToBytes(pn::JsonLayout::Compact));
}

TEST_F(FileCommands, WorkKeptFromAPanelWithObjectsLeftOutStillAsksBeforeSavingOverItsFile)
{
    const QByteArray partial = kHalfRead;
    const QString path = openWritten(QStringLiteral("partial.pnu"), partial);
    // Stopped from outside, then started again: the copy is opened.
    ASSERT_TRUE(window->KeepUnsavedWork());
    // The new window knows nothing of the earlier open, so the list of objects left out has to
    // come back with the kept copy. If it were lost here, the Save below would shorten partial.pnu
    // without a word.
    makeWindow();
    dialogs.DialogHandlers.push_back(
        [](QDialog &d) { QTest::mouseClick(dynamic_cast<TPnRecoveryForm &>(d).btn_open, Qt::LeftButton); });
    window->OfferUnsavedWork();
    // The opened copy stands for the original path and not for its own place in the copies folder.
    // That is what makes Save aim at partial.pnu and the question necessary.
    ASSERT_EQ(project().FileName, path);

    // Saving over the file still says what it would lose, and No keeps it.
    QString asked;
    dialogs.DialogHandlers.push_back([&asked](QDialog &d) {
        auto &ask = dynamic_cast<TPnQuestionForm &>(d);
        asked = ask.lab_message->text();
        QTest::mouseClick(ask.btn_no, Qt::LeftButton);
    });
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    EXPECT_TRUE(asked.contains(QStringLiteral(R"(object "B" (TPnLabelObject))"))) << asked.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("partial.pnu")), partial);
}

TEST_F(FileCommands, WorkKeptDuringTheTestRunIsTheDesign)
{
    buildSample();
    // A change of the user's, so there is work to keep: the button renamed.
    click(450, 60);
    QLineEdit *name = control<QLineEdit>("e_name");
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral("2"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(window->Modified());
    // Taken after the rename and before the run, so it holds "Go2" and "Idle". It is the state
    // that both the kept copy and the end of the run have to lead back to.
    const QByteArray design = project().SaveToBytes(pn::JsonLayout::Compact);

    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    press(450, 60);
    release(450, 60);
    auto *target = static_cast<TPnLabelObject *>(project().Items(2));
    // The action does not have to be finished when the button is released, so the test waits for
    // its effect. Without it, "Idle" in the kept copy would prove nothing.
    ASSERT_TRUE(pntest::waitUntil([&] { return target->Text == QStringLiteral("Pressed"); }));

    ASSERT_TRUE(window->KeepUnsavedWork());
    const QStringList copies =
        QDir(pn::recovery::copiesFolder(module->DataFolder)).entryList({QStringLiteral("*.pnu")}, QDir::Files);
    // Exactly one copy is expected, because the next step reads the first entry and would
    // otherwise not know which one belongs to this run.
    ASSERT_EQ(copies.size(), 1);
    const QByteArray kept =
        pntest::readFile(QDir(pn::recovery::copiesFolder(module->DataFolder)).filePath(copies.front()));
    EXPECT_TRUE(kept.contains("\"Go2\"")) << "the user's change is kept";
    EXPECT_TRUE(kept.contains("\"Idle\"")) << "the design's text, not the run's";
    EXPECT_FALSE(kept.contains("\"Pressed\""));
    EXPECT_EQ(target->Text, QStringLiteral("Pressed")) << "the run goes on";
    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    // Keeping the work must not disturb the design remembered for the end of the run: leaving the
    // run still restores the same bytes.
    EXPECT_EQ(project().SaveToBytes(pn::JsonLayout::Compact), design);
}

TEST_F(FileCommands, AnObjectThatCanNotBeReadIsNamedInTheLog)
{
    struct Case {
        const char *objects; // the "objects" array
        const char *logged;  // what the log says of the element
    };
    // The cases vary how an object can be named: by name and kind, by its own name when it lies
    // inside a layout, by kind alone when it has no name, and as a plain element when it is no
    // object. A line break in a name becomes a space, so one entry stays on one line.
    const Case cases[] = {
        {R"([{"TPnLabelObject":{"name":"A"}},{"TPnLabelObject":{"name":"B","top":"high"}}])",
         R"([Load objects] object "B" (TPnLabelObject): )"},
        {R"([{"TPnLayoutObject":{"name":"Box","objects":[{"TPnShapeObject":{"name":"Inner","left":[]}}]}}])",
         R"([Load objects] object "Inner" (TPnShapeObject): )"},
        {R"([{"TPnLabelObject":{"top":"high"}}])", "[Load objects] object (TPnLabelObject): "},
        {R"([{"TPnLabelObject":{"name":"two\nlines","top":"high"}}])",
         R"([Load objects] object "two lines" (TPnLabelObject): )"},
        {"[7]", "[Load objects] an element that is not an object: "},
    };
    const QString logPath = dir.file(QStringLiteral("Data/editor_log.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objects);
        // Starts each case with no log, so an entry from an earlier case can't satisfy the search
        // below.
        QFile::remove(logPath);
        dialogs.Messages.clear();
        dir.write(QStringLiteral("partial.pnu"), QByteArray(R"({"name":"Half","objects":)") + c.objects + "}");
        dialogs.FileAnswers.push_back(dir.file(QStringLiteral("partial.pnu")));
        // The panel open before differs from its file: what it holds is
        // let go.
        if (window->Modified())
            dialogs.DialogHandlers.push_back(
                [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("btn_discard"))->click(); });
        // A partly read panel counts as changed, so after the first case the next open first asks
        // about unsaved work. The discard handler is queued only when that question is due; an
        // unused one would stay in the queue and fail the next check.
        window->btn_open->click();
        EXPECT_TRUE(dialogs.DialogHandlers.empty());
        // The box names it as the log does.
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_TRUE(dialogs.Messages[0].startsWith(QStringLiteral("#015: Error loading objects!\n")));
        // mid() drops the 15 characters of "[Load objects] ", as the message box names the object
        // without the log's prefix.
        EXPECT_TRUE(dialogs.Messages[0].contains(QString::fromUtf8(c.logged).mid(QStringLiteral("[Load objects] ").size())))
            << dialogs.Messages[0].toStdString();
        const QByteArray log = dir.read(QStringLiteral("Data/editor_log.txt"));
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        // Each line of the log begins with its time stamp.
        for (const QByteArray &line : log.split('\n'))
            EXPECT_TRUE(line.isEmpty() || line.startsWith("20")) << line.toStdString();
    }
}

TEST_F(FileCommands, OpenSaysWhetherTheWholeFileWasOpened)
{
    buildSample();
    ASSERT_TRUE(project().SaveToFile(dir.file(QStringLiteral("whole.pnu"))).ok());
    dir.write(QStringLiteral("broken.pnu"), QByteArrayLiteral("{ \"objects\": ["));
    dir.write(QStringLiteral("partial.pnu"),
              QByteArrayLiteral("{\"objects\":[{\"TPnLabelObject\":{\"name\":\"A\"}},"
                                "{\"TPnLabelObject\":{\"top\":\"high\"}}]}"));
    dir.write(QStringLiteral("wrong.pnu"), QByteArrayLiteral("{\"width\":\"wide\"}"));
    // standsFor: the project names the file afterwards (a partly read one
    // does, so the user sees which file it is).
    const struct {
        // The two flags differ for partial.pnu alone: it is not fully opened, yet the project
        // takes its path. wrong.pnu is valid JSON with text for its width, and it leaves the path
        // unchanged.
        const char *name;
        bool opened;
        bool standsFor;
    } cases[] = {
        {"whole.pnu", true, true},   {"missing.pnu", false, false}, {"broken.pnu", false, false},
        {"partial.pnu", false, true}, {"wrong.pnu", false, false},  {"whole.pnu", true, true},
    };
    // The cases share one window and run in order. whole.pnu stands first and last, so the second
    // time shows that the failed opens before it leave the window able to open a good file.
    for (const auto &c : cases) {
        const QString path = dir.file(QString::fromLatin1(c.name));
        EXPECT_EQ(window->OpenProjectFile(path), c.opened) << c.name;
        EXPECT_EQ(project().FileName == path, c.standsFor) << c.name;
    }
}

TEST_F(FileCommands, ExportWritesTheCanvasWithTheSelectionFrameInTheChosenFormat)
{
    // Placing the label also selects it, which puts the selection frame on the canvas from (100,
    // 100) to (300, 160). The pixel counts below depend on these coordinates.
    auto *label = place(kLabel, QPoint(100, 100), QPoint(300, 160));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(window->FrameShown());
    const QString png = dir.file(QStringLiteral("shot.png"));
    dialogs.FileAnswers.push_back(png);
    window->btn_export->click();
    const TPnFileDialogSpec &spec = dialogs.FileRequests.last();
    EXPECT_EQ(spec.Title, QStringLiteral("Save As Image"));
    EXPECT_EQ(spec.Filter, QStringLiteral("Jpeg|*.jpg|PNG|*.png|BMP|*.bmp"));
    EXPECT_EQ(spec.DefaultExtension, QStringLiteral("jpg"));
    EXPECT_EQ(spec.FileName, QStringLiteral("default.jpg"));

    QImage shot(png);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    const QRgb frame = window->SelectFrameColor();
    // The top edge covers 200 pixels, x 100 to 299 at y 100. The frame is dotted, so only part of
    // them has its colour, and the check asks for more than 50 instead of an exact number.
    int onFrame = 0;
    for (int x = 100; x < 300; ++x)
        onFrame += shot.pixel(x, 100) == frame;
    EXPECT_GT(onFrame, 50); // the dotted top edge of the frame
    // Counts the same colour in an empty part of the canvas. Zero there shows that the hits on the
    // edge come from the frame and not from the background.
    int elsewhere = 0;
    for (int x = 600; x < 900; ++x)
        elsewhere += shot.pixel(x, 500) == frame;
    EXPECT_EQ(elsewhere, 0);

    // The queued answer is a path and nothing else, so the image format has to come from its
    // extension and not from the filter picked in the dialog.
    for (const auto &[name, format] : {std::pair{"shot.jpg", "jpeg"}, std::pair{"shot.bmp", "bmp"}}) {
        dialogs.FileAnswers.push_back(dir.file(QString::fromLatin1(name)));
        window->btn_export->click();
        EXPECT_EQ(QImageReader(dir.file(QString::fromLatin1(name))).format(), QByteArray(format)) << name;
    }
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(FileCommands, RunSwitchesTheEditingButtonsTimerFrameAndDesignMode)
{
    buildSample();
    press(450, 60);
    release(450, 60);
    // These buttons change the design, so they rest while the panel runs; those in the second list
    // stay usable. A button added to the toolbar belongs in one of the two, or its state during a
    // run goes untested.
    const QStringList resting = {
        QStringLiteral("btn_Objects"), QStringLiteral("btn_project"),    QStringLiteral("btn_select"),
        QStringLiteral("btn_label"),   QStringLiteral("btn_button"),     QStringLiteral("btn_image_button"),
        QStringLiteral("btn_layout"),  QStringLiteral("btn_pCircle"),    QStringLiteral("btn_page_control"),
        QStringLiteral("btn_shapes"),  QStringLiteral("btn_grid"),       QStringLiteral("btn_image"),
        QStringLiteral("bnt_actions"), QStringLiteral("btn_canvas"),     QStringLiteral("btn_slider"),
        QStringLiteral("btn_progress"),
    };
    const QStringList working = {
        QStringLiteral("btn_New"),    QStringLiteral("btn_brows_library"), QStringLiteral("btn_open"),
        QStringLiteral("btn_save"),   QStringLiteral("btn_save_as"),       QStringLiteral("btn_export"),
        QStringLiteral("btn_test_run"), QStringLiteral("btn_settings"),    QStringLiteral("btn_close"),
    };
    // Inner lies inside Box, so checking it shows that the change of DesignMode reaches nested
    // objects as well as those at the top level.
    auto *inner = project().Items(0)->Children.front().get();
    // run is the state expected after the click: the first click starts the run and the second
    // ends it. The same checks therefore cover both directions, most of them with the value turned
    // round.
    for (bool run : {true, false}) {
        SCOPED_TRACE(run ? "run" : "design");
        window->btn_test_run->click();
        EXPECT_EQ(window->TestRun(), run);
        for (const QString &name : resting) {
            auto *b = window->findChild<QToolButton *>(name);
            ASSERT_NE(b, nullptr) << name.toStdString();
            EXPECT_EQ(b->isEnabled(), !run) << name.toStdString();
        }
        for (const QString &name : working)
            EXPECT_TRUE(window->findChild<QToolButton *>(name)->isEnabled()) << name.toStdString();
        EXPECT_EQ(window->TimerRender->isActive(), run);
        EXPECT_EQ(window->FrameShown(), !run);
        EXPECT_EQ(project().DesignMode, !run);
        EXPECT_EQ(project().Items(1)->DesignMode, !run);
        EXPECT_EQ(inner->DesignMode, !run);
        // The tile is green while the panel runs, and the toolbar's own
        // (no fill) once the run ends.
        QCoreApplication::processEvents();
        // The bar is grabbed and not the button, because outside the run the tile has no fill and
        // the bar's own colour shows through.
        const QImage bar = window->Layout_Top_Bar->grab().toImage();
        // The point (3, 3) lies near the tile's corner and is mapped into the bar's coordinates.
        // pixel() counts image pixels, so the two agree when the grab has one pixel for each
        // widget unit.
        const QPoint corner = window->btn_test_run->mapTo(window->Layout_Top_Bar, QPoint(3, 3));
        EXPECT_EQ(QColor(bar.pixel(corner)), run ? QColor(0x06, 0xAA, 0x33) : QColor(0x1F, 0x23, 0x25));
    }
}

TEST_F(FileCommands, AButtonPressedInTheTestRunChangesItsTargetObject)
{
    buildSample();
    auto *target = static_cast<TPnLabelObject *>(project().Items(2));
    window->btn_test_run->click();
    press(450, 60);
    release(450, 60);
    EXPECT_TRUE(pntest::waitUntil([&] { return target->Text == QStringLiteral("Pressed"); }, 2000));
    // Presses in the run neither select nor open menus.
    press(450, 220, Qt::RightButton);
    release(450, 220, Qt::RightButton);
    // Gives a menu or panel that was only queued by the right press the chance to appear before
    // the checks look for it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.MenusShown.isEmpty());
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    window->btn_test_run->click();
}

TEST_F(FileCommands, LeavingTheTestRunPutsTheCanvasBackToTheDesign)
{
    buildSample();
    // Added after the sample, so Target stays at Items(2). The slider writes the variable "vol"
    // and the label shows it through "{vol}", so dragging the knob changes a value and the drawing
    // of another object.
    auto *slider = add<TPnSliderObject>(QStringLiteral("Volume"), 100, 300, 300, 40);
    slider->Variable = QStringLiteral("vol");
    add<TPnLabelObject>(QStringLiteral("Level"), 100, 360, 200, 40)->Text = QStringLiteral("Level {vol}");
    project().AlignObjects();
    window->BuildObjectTree();
    click(250, 320);
    // The slider is selected on purpose. The run changes this very object, so the checks at the
    // end show that its values go back while selection and panel still point to it.
    ASSERT_EQ(window->Selected(), slider);
    auto *target = static_cast<TPnLabelObject *>(project().Items(2));
    // copy() makes the image independent of the canvas, which is drawn again during the run. The
    // value and the bytes below are taken at the same moment, so the three describe one state.
    const QImage design = window->pBox->Bitmap.copy();
    const QByteArray file = project().SaveToBytes(pn::JsonLayout::Compact);
    const int value = slider->Value;

    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    EXPECT_FALSE(window->VertScrollBoxSettings->isEnabled()) << "the running panel is not edited";
    // The knob dragged to the end, the button pressed.
    press(160, 320);
    // The drag goes in steps and ends at x 395, just inside the slider's right edge at 400, so the
    // value can only have grown from where it was.
    move(300, 320);
    move(395, 320);
    release(395, 320);
    press(450, 60);
    release(450, 60);
    ASSERT_TRUE(pntest::waitUntil([&] {
        return slider->Value > value && target->Text == QStringLiteral("Pressed") && window->pBox->Bitmap != design;
    }));

    // Saved while it runs, the file gets the design; the run goes on.
    const QString path = dir.file(QStringLiteral("running.pnu"));
    dialogs.FileAnswers.push_back(path);
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    // The expected bytes were taken before the run, when the slider and the label had their design
    // values. A save that wrote the live objects would differ in both.
    EXPECT_EQ(dir.read(QStringLiteral("running.pnu")), file);
    EXPECT_GT(slider->Value, value);

    QTest::mouseClick(window->btn_test_run, Qt::LeftButton);
    ASSERT_FALSE(window->TestRun());
    EXPECT_EQ(slider->Value, value);
    EXPECT_EQ(target->Text, QStringLiteral("Idle"));
    EXPECT_EQ(project().SaveToBytes(pn::JsonLayout::Compact), file);
    // The comparison covers the frame around the selected slider too, since the image was taken
    // with the slider selected. Restoring the values without drawing again would fail here.
    EXPECT_TRUE(window->pBox->Bitmap == design) << "the canvas shows the design again";
    // The same objects: selection and panel stay with them.
    EXPECT_EQ(window->Selected(), slider);
    ASSERT_NE(window->PropertyPanel(), nullptr);
    EXPECT_EQ(window->PropertyPanel()->EditedObject, slider);
    EXPECT_TRUE(window->VertScrollBoxSettings->isEnabled());
    // The save during the run wrote the design, and the run's own changes are undone, so nothing
    // is left to save.
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(FileCommands, ProjectCommandSizesTheCanvasOnOkOnly)
{
    // The width is typed before Cancel, so the test shows that the form keeps its input to itself
    // until OK and does not write it into the project while the user types.
    onProjectDialog([](TProjectSettingsForm &f) {
        f.e_vp_width->setText(QStringLiteral("640"));
        f.btn_cancel->click();
    });
    window->btn_project->click();
    EXPECT_EQ(project().Width, 1024);
    EXPECT_EQ(window->CanvasWidth(), 1024);

    onProjectDialog([](TProjectSettingsForm &f) {
        f.e_name->setText(QStringLiteral("Deck"));
        f.e_vp_width->setText(QStringLiteral("640"));
        f.e_vp_height->setText(QStringLiteral("360"));
        f.btn_ok->click();
    });
    window->btn_project->click();
    EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), QSize(640, 360));
    // The offscreen bitmap has to take the new size together with the canvas, or the parts beyond
    // its old edges could not be drawn.
    EXPECT_EQ(window->OffscreenBitmap().size(), QSize(640, 360));
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("Deck"));
}

// The designer's side of the UI library: entries written after a save, the
// "Open UI" list, the Library button and new library panels.
#include "WorkbenchFixture.h"

#include "common/UiLibrary.h"
#include "designer/model/PnLabelObj.h"
#include "designer/workbench/DesignerLibrary.h"
#include "designer/workbench/OpenUIWin.h"
#include "designer/workbench/ProjectSettingsWin.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

// A library as PnServer writes it: every value a string, a non-ASCII
// description, and a third entry after the one the tests replace.
const QByteArray kServerLibrary = kBom
    + R"({"a.pnu":{"version":"1.0","name":"A","width":"800","height":"480","hidden":"false","filename":"a.pnu",)"
      R"("author":"Ann","url":"","description":"Küche – Licht","icon":""},)"
      R"("Pump.pnu":{"version":"0.9","name":"Old pump","width":"1","height":"2","hidden":"false",)"
      R"("filename":"Pump.pnu","author":"","url":"","description":"","icon":""},)"
      R"("z.pnu":{"version":"2","name":"Z","width":"10","height":"20","hidden":"true","filename":"z.pnu",)"
      R"("author":"Zed","url":"u","description":"d","icon":""}})";

QString pngBase64(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

class DesignerLibraryTest : public pntest::WorkbenchTest {
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        QDir(dir.path()).mkpath(QStringLiteral("outside"));
    }

    QString libraryPath() const { return dir.file(QStringLiteral("Data/uimanager.cfg")); }
    QByteArray libraryBytes() const { return dir.read(QStringLiteral("Data/uimanager.cfg")); }
    void writeLibrary(const QByteArray &bytes) const { dir.write(QStringLiteral("Data/uimanager.cfg"), bytes); }
    QByteArray log() const { return dir.read(QStringLiteral("Data/editor_log.txt")); }
    pn::Json library() const
    {
        pn::UiLibraryRead read = pn::readUiLibrary(libraryPath());
        EXPECT_EQ(read.state, pn::UiLibraryRead::State::Loaded) << read.error.toStdString();
        return read.library;
    }
    static QStringList keys(const pn::Json &object)
    {
        QStringList names;
        for (auto it = object.begin(); it != object.end(); ++it)
            names << QString::fromStdString(it.key());
        return names;
    }

    // Names the project and saves it into the ui folder as a library panel.
    void saveProjectAs(const QString &fileName, const QString &name = QStringLiteral("Pump"))
    {
        TPnProjectContainer &p = window->Project();
        p.Name = name;
        p.Version = QStringLiteral("1.2");
        p.Author = QStringLiteral("Bob");
        p.Url = QStringLiteral("http://x");
        p.Description = QStringLiteral("Pumpen");
        p.Width = 640;
        p.Height = 400;
        p.FileName = dir.file(QStringLiteral("Data/ui/") + fileName);
        ASSERT_TRUE(p.SaveToFile(p.FileName).ok());
    }

    // The next "Open UI" dialog runs step (which must close it) on itself.
    void whenOpenUi(std::function<void(TOpenUIForm &)> step)
    {
        dialogs.DialogHandlers.push_back([step = std::move(step)](QDialog &d) {
            auto *form = dynamic_cast<TOpenUIForm *>(&d);
            ASSERT_NE(form, nullptr);
            step(*form);
        });
    }
    static QListWidgetItem *itemNamed(TOpenUIForm &form, const QString &name)
    {
        for (int i = 0; i < form.ListViewUI->count(); ++i)
            if (form.ListViewUI->item(i)->data(TOpenUIForm::UiName).toString() == name)
                return form.ListViewUI->item(i);
        return nullptr;
    }
    // The project settings dialog of a new panel, answered with the name
    // and OK.
    void nameNewPanel(const QString &name)
    {
        dialogs.DialogHandlers.push_back([name](QDialog &d) {
            auto &settings = dynamic_cast<TProjectSettingsForm &>(d);
            settings.e_name->setText(name);
            QTest::mouseClick(settings.btn_ok, Qt::LeftButton);
        });
    }
    // Chooses the named item, as a click does, and presses Open.
    void openFromLibrary(const QString &name)
    {
        whenOpenUi([name](TOpenUIForm &form) {
            if (QListWidgetItem *item = itemNamed(form, name))
                emit form.ListViewUI->itemClicked(item);
            form.btn_open->click();
        });
        window->btn_brows_libraryClick();
    }
};

} // namespace

TEST_F(DesignerLibraryTest, RegisteringTwiceKeepsOneEntryLastAndTheOthersByteIdentical)
{
    writeLibrary(kServerLibrary);
    saveProjectAs(QStringLiteral("Pump.pnu"));
    window->Project().Icon.setImage(QImage());

    ASSERT_TRUE(window->RegisterInLibrary());
    const QByteArray once = libraryBytes();
    ASSERT_TRUE(window->RegisterInLibrary());
    EXPECT_EQ(libraryBytes(), once);

    const QByteArray expected = kBom
        + R"({"a.pnu":{"version":"1.0","name":"A","width":"800","height":"480","hidden":"false","filename":"a.pnu",)"
          R"("author":"Ann","url":"","description":"Küche – Licht","icon":""},)"
          R"("z.pnu":{"version":"2","name":"Z","width":"10","height":"20","hidden":"true","filename":"z.pnu",)"
          R"("author":"Zed","url":"u","description":"d","icon":""},)"
          R"("Pump.pnu":{"version":"1.2","name":"Pump","width":640,"height":400,"hidden":"false",)"
          R"("filename":"Pump.pnu","author":"Bob","url":"http://x","description":"Pumpen","icon":""}})";
    EXPECT_EQ(once, expected);
}

TEST_F(DesignerLibraryTest, EntryCarriesTheProjectIconAsBase64Png)
{
    writeLibrary(kBom + "{}");
    saveProjectAs(QStringLiteral("Pump.pnu"));
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    window->Project().Icon.setImage(icon);
    ASSERT_TRUE(window->RegisterInLibrary());

    const QString text = pn::jsonString(library()["Pump.pnu"]["icon"]);
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(text.toLatin1()), "PNG"));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(DesignerLibraryTest, RegistrationLeavesTheLibraryAloneWhenItCannotRegister)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> library; // nothing: no file
        bool saved;                        // the panel file exists
        const char *logLine;
    } cases[] = {
        {"no library", std::nullopt, true, "Manager CFG file not found: "},
        {"not an object", QByteArray("[1,2]"), true, "[JSON Add Pair] "},
        {"not JSON", kBom + "{\"a\":", true, "[Loading Manager JSON] "},
        {"never saved", kBom + "{}", false, "[JSON Add Pair] no saved panel file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(libraryPath());
        if (c.library)
            writeLibrary(*c.library);
        window->Project().FileName.clear();
        if (c.saved)
            saveProjectAs(QStringLiteral("Pump.pnu"));
        EXPECT_FALSE(window->RegisterInLibrary());
        if (c.library) {
            EXPECT_EQ(libraryBytes(), *c.library);
        } else {
            EXPECT_FALSE(QFileInfo::exists(libraryPath())); // the designer never creates it
        }
        EXPECT_TRUE(log().contains(c.logLine)) << log().toStdString();
    }
}

TEST_F(DesignerLibraryTest, ListShowsTextsAndABadEntryCostsOnlyThatEntry)
{
    const QString red = pngBase64(Qt::red);
    const QByteArray libraryText = kBom + R"({
        "s.pnu":{"version":"1.0","name":"Server","width":"800","height":"480","hidden":"false","filename":"s.pnu",
                 "author":"Ann","url":"","description":"Küche","icon":")" + red.toLatin1() + R"("},
        "d.pnu":{"version":1.5,"name":"Designer","width":640,"height":400,"hidden":"true","filename":"d.pnu",
                 "author":"Bob","url":"","description":"numbers","icon":""},
        "x.pnu":"not an entry",
        "n.pnu":{"version":"1","name":"NoAuthor","filename":"n.pnu","description":"","icon":")" + red.toLatin1() + R"("},
        "b.pnu":{"version":"1","name":"BadIcon","filename":"b.pnu","description":"","author":"C","icon":"@@@"},
        "p.pnu":{"version":"1","name":"NotPicture","filename":"p.pnu","description":"","author":"C","icon":"aGVsbG8="},
        "i.pnu":{"version":"1","name":"NoIcon","filename":"i.pnu","description":"","author":"C"},
        "l.pnu":{"version":"3","name":"Last","filename":"l.pnu","description":"","author":"D","icon":""}})";
    writeLibrary(libraryText);
    PnLog().setDebugEnabled(true);

    QStringList names, versions, authors, descriptions, files;
    QList<bool> pictures;
    whenOpenUi([&](TOpenUIForm &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Open UI"));
        for (int i = 0; i < form.ListViewUI->count(); ++i) {
            const QListWidgetItem *item = form.ListViewUI->item(i);
            names << item->data(TOpenUIForm::UiName).toString();
            versions << item->data(TOpenUIForm::UiVersion).toString();
            authors << item->data(TOpenUIForm::UiAuthor).toString();
            descriptions << item->data(TOpenUIForm::UiDescription).toString();
            files << item->data(TOpenUIForm::UiFileName).toString();
            pictures << !item->data(TOpenUIForm::UiImage).value<QImage>().isNull();
        }
        // The list draws what it holds.
        form.resize(681, 700);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QImage shot = form.ListViewUI->viewport()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(16 + 30, 5 + 4 + 23), QColor(Qt::red));
        form.btn_cancel->click();
    });
    window->btn_brows_libraryClick();

    EXPECT_EQ(names, texts({"Server", "Designer", "NoAuthor", "BadIcon", "NotPicture", "NoIcon", "Last"}));
    EXPECT_EQ(versions, texts({"Version: 1.0", "Version: 1.5", "Version: 1", "Version: 1", "Version: 1",
                                     "Version: 1", "Version: 3"}));
    EXPECT_EQ(authors, texts({"Author: Ann", "Author: Bob", "", "Author: C", "Author: C", "Author: C",
                                    "Author: D"}));
    EXPECT_EQ(descriptions[0], QStringLiteral("Küche"));
    EXPECT_EQ(files, texts({"s.pnu", "d.pnu", "n.pnu", "b.pnu", "p.pnu", "i.pnu", "l.pnu"}));
    EXPECT_EQ(pictures, (QList<bool>{true, false, false, false, false, false, false}));
    // One message per broken icon; the entry without an author never got to its icon.
    EXPECT_EQ(dialogs.Messages, QStringList(3, QStringLiteral("Error loading icon.")));
    EXPECT_TRUE(log().contains(": ERROR: \"author\" not found")) << log().toStdString();
    EXPECT_TRUE(log().contains(": Loading UI Library: ")) << log().toStdString();
    EXPECT_FALSE(window->LibraryMode());
}

TEST_F(DesignerLibraryTest, LibraryThatCannotBeReadIsReportedAndTheDialogStaysShut)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> library;
        bool opens;
    } cases[] = {
        {"missing", std::nullopt, true}, // an empty library, which New begins
        {"not JSON", kBom + "{\"a", false},
        {"not an object", QByteArray("[1]"), true}, // an empty list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(libraryPath());
        if (c.library)
            writeLibrary(*c.library);
        dialogs.Messages.clear();
        dialogs.DialogTitles.clear();
        int rows = -1;
        whenOpenUi([&rows](TOpenUIForm &form) {
            rows = form.ListViewUI->count();
            form.btn_cancel->click();
        });
        window->btn_brows_libraryClick();
        dialogs.DialogHandlers.clear();
        EXPECT_EQ(dialogs.DialogTitles.size(), c.opens ? 1 : 0);
        EXPECT_EQ(dialogs.Messages.isEmpty(), c.opens) << dialogs.Messages.join(u'|').toStdString();
        if (c.opens) {
            EXPECT_EQ(rows, 0);
        }
        EXPECT_FALSE(window->LibraryMode());
    }
}

TEST_F(DesignerLibraryTest, OpenSwitchesLibraryModeOnOnlyWhenThePanelOpened)
{
    writeLibrary(kServerLibrary);
    saveProjectAs(QStringLiteral("Pump.pnu"), QStringLiteral("Library pump"));
    window->Project().Clear();

    // Open without choosing an item: the first entry, whose panel file is gone.
    whenOpenUi([](TOpenUIForm &form) { form.btn_open->click(); });
    window->btn_brows_libraryClick();
    EXPECT_FALSE(window->LibraryMode());
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0],
              QStringLiteral("#011: Can't open file: ") + dir.file(QStringLiteral("Data/ui/a.pnu")));

    // Cancel changes nothing, even with an item chosen.
    whenOpenUi([](TOpenUIForm &form) {
        emit form.ListViewUI->itemClicked(form.ListViewUI->item(1));
        form.btn_cancel->click();
    });
    window->btn_brows_libraryClick();
    EXPECT_FALSE(window->LibraryMode());
    EXPECT_EQ(window->Project().Name, QStringLiteral("New Project"));

    // An entry whose panel file is gone.
    openFromLibrary(QStringLiteral("A"));
    EXPECT_FALSE(window->LibraryMode());

    openFromLibrary(QStringLiteral("Old pump"));
    EXPECT_TRUE(window->LibraryMode());
    EXPECT_EQ(window->Project().Name, QStringLiteral("Library pump"));
    EXPECT_EQ(window->Project().FileName, dir.file(QStringLiteral("Data/ui/Pump.pnu")));
    EXPECT_EQ(window->lab_filename->text(), window->Project().FileName);
}

TEST_F(DesignerLibraryTest, DoubleClickOpensTheItem)
{
    writeLibrary(kServerLibrary);
    saveProjectAs(QStringLiteral("Pump.pnu"), QStringLiteral("Library pump"));
    window->Project().Clear();
    whenOpenUi([](TOpenUIForm &form) {
        emit form.ListViewUI->itemDoubleClicked(form.ListViewUI->item(1));
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.NewChosen);
    });
    window->btn_brows_libraryClick();
    EXPECT_TRUE(window->LibraryMode());
    EXPECT_EQ(window->Project().Name, QStringLiteral("Library pump"));
}

TEST_F(DesignerLibraryTest, EntriesNamingFilesOutsideTheUiFolderAreRefused)
{
    dir.write(QStringLiteral("outside/evil.pnu"), kBom + R"({"name":"Evil","objects":[]})");
    dir.write(QStringLiteral("Data/evil.pnu"), kBom + R"({"name":"Evil","objects":[]})");
    for (const char *name : {"../../outside/evil.pnu", "../evil.pnu", "..", "sub\\evil.pnu", "c:evil.pnu"}) {
        SCOPED_TRACE(name);
        pn::Json lib = pn::Json::object();
        pn::TPnPanelHeader h;
        h.Name = QStringLiteral("Evil");
        lib[name] = pn::uiLibraryEntry(h, QString::fromUtf8(name));
        ASSERT_TRUE(pn::writeUiLibrary(libraryPath(), lib).ok());
        dialogs.Messages.clear();
        openFromLibrary(QStringLiteral("Evil"));
        EXPECT_EQ(window->Project().Name, QStringLiteral("New Project"));
        EXPECT_FALSE(window->LibraryMode());
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_TRUE(dialogs.Messages[0].contains(QStringLiteral("must name a file in the ui folder")));
    }
    EXPECT_TRUE(log().contains("[Open UI] not a plain file name: ../evil.pnu"));
}

TEST_F(DesignerLibraryTest, NewLibraryPanelIsSavedAndRegistered)
{
    writeLibrary(kServerLibrary);
    window->Project().Name = QStringLiteral("Pump");
    window->Project().Version = QStringLiteral("3.0");
    ASSERT_TRUE(window->SaveNewLibraryPanel());

    const QString path = dir.file(QStringLiteral("Data/ui/Pump.pnu"));
    EXPECT_EQ(window->Project().FileName, path);
    EXPECT_TRUE(dialogs.DialogTitles.isEmpty()); // nothing to replace, nothing asked
    EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Pump.pnu")), window->Project().SaveToBytes(pn::JsonLayout::Compact));
    const pn::Json lib = library();
    EXPECT_EQ(keys(lib), texts({"a.pnu", "z.pnu", "Pump.pnu"}));
    EXPECT_EQ(lib["Pump.pnu"]["version"], "3.0");
}

TEST_F(DesignerLibraryTest, NewLibraryPanelReplacesAPanelOfThatNameOnlyAfterYes)
{
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        writeLibrary(kServerLibrary);
        const QByteArray old = kBom + R"({"name":"Old pump","objects":[]})";
        dir.write(QStringLiteral("Data/ui/Pump.pnu"), old);
        window->Project().Clear();
        window->Project().Name = QStringLiteral("Pump");
        dialogs.DialogTitles.clear();
        QString question;
        dialogs.DialogHandlers.push_back([&question, yes](QDialog &d) {
            auto *ask = dynamic_cast<TPnQuestionForm *>(&d);
            ASSERT_NE(ask, nullptr);
            question = ask->lab_message->text();
            (yes ? ask->btn_yes : ask->btn_no)->click();
        });

        EXPECT_EQ(window->SaveNewLibraryPanel(), yes);
        EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Replace")});
        EXPECT_TRUE(question.contains(QStringLiteral("\"Pump.pnu\""))) << question.toStdString();
        if (!yes) {
            EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Pump.pnu")), old);
            EXPECT_EQ(libraryBytes(), kServerLibrary);
            EXPECT_TRUE(window->Project().FileName.isEmpty());
            continue;
        }
        EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Pump.pnu")),
                  window->Project().SaveToBytes(pn::JsonLayout::Compact));
        const pn::Json lib = library();
        EXPECT_EQ(keys(lib), texts({"a.pnu", "z.pnu", "Pump.pnu"}));
        EXPECT_EQ(lib["Pump.pnu"]["name"], "Pump");
        EXPECT_EQ(lib["Pump.pnu"]["width"], 1024);
    }
}

TEST_F(DesignerLibraryTest, NewLibraryPanelNameMustStayAPlainFileNameInsideUi)
{
    writeLibrary(kServerLibrary);
    for (const char *name : {"../evil", "../../outside/evil", "sub/evil", "sub\\evil", "c:evil", "..", ".", "", "   "}) {
        SCOPED_TRACE(name);
        dialogs.Messages.clear();
        window->Project().Clear();
        window->Project().Name = QString::fromUtf8(name);
        EXPECT_FALSE(window->SaveNewLibraryPanel());
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_TRUE(dialogs.Messages[0].contains(QStringLiteral("can't be the file name of a library UI")));
        EXPECT_TRUE(window->Project().FileName.isEmpty());
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("Data/ui"))).isEmpty());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("outside"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Data/evil.pnu"))));
    EXPECT_EQ(libraryBytes(), kServerLibrary);
}

TEST_F(DesignerLibraryTest, LibraryButtonOpensTheDialog)
{
    writeLibrary(kServerLibrary);
    int rows = -1;
    whenOpenUi([&rows](TOpenUIForm &form) {
        rows = form.ListViewUI->count();
        form.btn_cancel->click();
    });
    window->btn_brows_library->click();
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Open UI")});
    EXPECT_EQ(rows, 3);
}

TEST_F(DesignerLibraryTest, NewFromTheLibraryThenSaveKeepsTheEntryCurrent)
{
    writeLibrary(kServerLibrary);
    // unsaved: the open project has unsaved changes, which are discarded.
    auto newFromLibrary = [this](const QString &name, std::optional<bool> replace, bool unsaved = false) {
        whenOpenUi([](TOpenUIForm &form) { form.btn_new->click(); });
        if (unsaved)
            dialogs.DialogHandlers.push_back(
                [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("btn_discard"))->click(); });
        dialogs.DialogHandlers.push_back([name](QDialog &d) {
            auto &settings = dynamic_cast<TProjectSettingsForm &>(d);
            settings.e_name->setText(name);
            settings.btn_ok->click();
        });
        if (replace)
            dialogs.DialogHandlers.push_back([yes = *replace](QDialog &d) {
                auto &ask = dynamic_cast<TPnQuestionForm &>(d);
                (yes ? ask.btn_yes : ask.btn_no)->click();
            });
        window->btn_brows_library->click();
        EXPECT_TRUE(dialogs.DialogHandlers.empty());
    };

    newFromLibrary(QStringLiteral("Pump"), std::nullopt);
    EXPECT_TRUE(window->LibraryMode());
    EXPECT_EQ(window->Project().FileName, dir.file(QStringLiteral("Data/ui/Pump.pnu")));
    EXPECT_EQ(keys(library()), texts({"a.pnu", "z.pnu", "Pump.pnu"}));

    // Save in library mode updates the entry from the project.
    window->Project().Description = QStringLiteral("saved again");
    window->btn_save->click();
    EXPECT_EQ(library()["Pump.pnu"]["description"], "saved again");

    // A second "Pump" is kept out unless the user says Yes.
    window->btn_open->click(); // cancelled: nothing changes
    window->Project().Clear();
    newFromLibrary(QStringLiteral("Pump"), false);
    EXPECT_FALSE(window->LibraryMode());
    EXPECT_TRUE(window->Project().FileName.isEmpty());
    EXPECT_EQ(library()["Pump.pnu"]["description"], "saved again");

    // The new panel kept out of the library was never saved.
    newFromLibrary(QStringLiteral("a"), std::nullopt, true);
    newFromLibrary(QStringLiteral("Pump"), true);
    EXPECT_TRUE(window->LibraryMode());
    EXPECT_EQ(keys(library()), texts({"z.pnu", "a.pnu", "Pump.pnu"}));
    EXPECT_EQ(library()["Pump.pnu"]["description"], "");
}

TEST_F(DesignerLibraryTest, NewFromTheLibraryMakesAMissingUiFolder)
{
    writeLibrary(kServerLibrary);
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("Data/ui"))).removeRecursively());
    whenOpenUi([](TOpenUIForm &form) { QTest::mouseClick(form.btn_new, Qt::LeftButton); });
    nameNewPanel(QStringLiteral("Pump"));
    QTest::mouseClick(window->btn_brows_library, Qt::LeftButton);
    EXPECT_TRUE(dialogs.DialogHandlers.empty());
    EXPECT_EQ(dialogs.Messages, QStringList());
    const QString path = dir.file(QStringLiteral("Data/ui/Pump.pnu"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(window->Project().FileName, path);
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->LibraryMode());
    EXPECT_EQ(keys(library()), texts({"a.pnu", "z.pnu", "Pump.pnu"}));
}

TEST_F(DesignerLibraryTest, TheLibraryBeginsFromAnEmptyStart)
{
    // No file, as before PnServer's first run, and the empty one it writes.
    for (const std::optional<QByteArray> &start : {std::optional<QByteArray>(), std::optional<QByteArray>(kBom + "{}")}) {
        SCOPED_TRACE(start ? "empty file" : "no file");
        QFile::remove(libraryPath());
        QFile::remove(dir.file(QStringLiteral("Data/ui/Pump.pnu")));
        if (start)
            writeLibrary(*start);
        dialogs.Messages.clear();

        // The dialog opens and says the library is empty; Open says there
        // is nothing to open and leaves it open for New.
        QString said;
        bool listShown = true;
        bool stayed = false;
        whenOpenUi([&](TOpenUIForm &form) {
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            said = form.lab_empty->isVisible() ? form.lab_empty->text() : QString();
            listShown = form.ListViewUI->isVisible();
            QTest::mouseClick(form.btn_open, Qt::LeftButton);
            stayed = form.isVisible();
            QTest::mouseClick(form.btn_new, Qt::LeftButton);
        });
        nameNewPanel(QStringLiteral("Pump"));
        QTest::mouseClick(window->btn_brows_library, Qt::LeftButton);
        EXPECT_TRUE(dialogs.DialogHandlers.empty());
        EXPECT_TRUE(said.startsWith(QStringLiteral("The UI library is empty"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("New"))) << said.toStdString();
        EXPECT_FALSE(listShown);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("The UI library is empty: there is no UI to open. New makes one.")});

        // New began it: the panel is saved, listed and opened as a library
        // panel.
        EXPECT_TRUE(window->LibraryMode());
        EXPECT_EQ(window->Project().FileName, dir.file(QStringLiteral("Data/ui/Pump.pnu")));
        EXPECT_TRUE(libraryBytes().startsWith(kBom));
        EXPECT_EQ(keys(library()), texts({"Pump.pnu"}));
        EXPECT_EQ(library()["Pump.pnu"]["filename"], "Pump.pnu");

        int rows = -1;
        whenOpenUi([&rows](TOpenUIForm &form) {
            rows = form.ListViewUI->count();
            EXPECT_TRUE(form.lab_empty->isHidden());
            QTest::mouseClick(form.btn_cancel, Qt::LeftButton);
        });
        QTest::mouseClick(window->btn_brows_library, Qt::LeftButton);
        EXPECT_EQ(rows, 1);
    }
}

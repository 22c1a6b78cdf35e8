// The UI Manager window and the server's small dialogs, offscreen.
#include "server/windows/AskQuestion.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/UiManagerWin.h"

#include "server/PanelTestClient.h"
#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PnPanelTcpServer.h"

#include "common/LogFile.h"
#include "common/TextUtil.h"
#include "common/UiLibrary.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ModalHelper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <gtest/gtest.h>

using pntest::click;
using pntest::whenShown;

namespace {

// The length is passed explicitly. These three bytes are the UTF-8 byte order mark; checks against
// data sent to a device cut them off again with mid(3).
const QByteArray kBom("\xEF\xBB\xBF", 3);

// Returns the exact bytes of a small panel file, so a copy can be checked by plain comparison. The
// name goes into the JSON unescaped and must hold no quote or backslash.
QByteArray panel(const char *name, int width = 800)
{
    return kBom + R"({"version":"1.0","name":")" + QByteArray(name) + R"(","height":480,"width":)"
        + QByteArray::number(width) + R"(,"url":"","author":"Me","description":"D","objects":[]})";
}

// Sets two fields and leaves the others at their defaults, which is enough to tell entries apart
// by name.
pn::TPnPanelHeader header(const QString &version, const QString &name)
{
    pn::TPnPanelHeader h;
    h.Version = version;
    h.Name = name;
    return h;
}

// Chooses a file in the Add dialog, or cancels it with an empty path.
void chooseInOpenDialog(const QString &path)
{
    // Must be called before the click that opens the dialog: that click does not return until the
    // dialog is finished, so the handler has to be waiting already.
    whenShown<QFileDialog>([path](QFileDialog *d) {
        if (path.isEmpty()) {
            d->reject();
            return;
        }
        d->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own accept still runs.
        static_cast<QDialog *>(d)->accept();
    });
}

// Like chooseInOpenDialog, this has to be armed before the click that leads to the question. The
// string behind asked is written later, while the question is shown, so it must still exist then.
void answerQuestion(bool yes, QString *asked = nullptr)
{
    whenShown<TQuestionForm>([yes, asked](TQuestionForm *q) {
        // Caption and message are joined by "|" so that one comparison covers both, as in
        // "Remove|Delete Panel a? ...".
        if (asked)
            *asked = q->windowTitle() + QStringLiteral("|") + q->lab_message->text();
        click(yes ? q->btn_ok : q->btn_cancel);
    });
}

QStringList rowNames(const TUiManagerForm &w)
{
    QStringList names;
    for (int i = 0; i < w.ListBoxUiInfo->count(); ++i)
        names << w.ListBoxUiInfo->item(i)->text();
    return names;
}

// Returns the keys in the order the library iterates them, which the tests take to be file order.
// One of them expects a.pnu, d.pnu, C.pnu, which a sorted container would not give.
QStringList memberKeys(const pn::Json &library)
{
    QStringList keys;
    for (auto it = library.begin(); it != library.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Gives each test its own program folder. "Data/ui" holds the panels the window manages, "outside"
// holds files to be added from elsewhere, and the log goes to a file whose text the tests search.
class UiManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        QDir(dir.path()).mkpath(QStringLiteral("outside"));
        PnLog().setFileName(dir.file(QStringLiteral("log.txt")));
    }
    // The log is shared by the whole process, so it is detached here, before the fixture and its
    // folder are destroyed.
    void TearDown() override { PnLog().setFileName(QString()); }

    QString data() const { return dir.file(QStringLiteral("Data")); }
    QByteArray libraryBytes() const { return dir.read(QStringLiteral("Data/uimanager.cfg")); }
    QByteArray log() const { return dir.read(QStringLiteral("log.txt")); }
    // A failed ASSERT in a helper leaves the helper and not the test, so the test would run on
    // with the failure recorded.
    void writeLibrary(const pn::Json &library) const
    {
        ASSERT_TRUE(pn::writeUiLibrary(pn::uiLibraryPath(data()), library).ok());
    }

    // A stand-in for the designer beside the server that records each start
    // as a file of its own in "starts": the number of arguments, then each
    // one, each followed by "|".
    void writeRecordingDesigner() const
    {
        // The record is written under a .tmp name and then renamed, so a reader looking for .txt
        // files does not catch it half written. The process id in the name keeps several starts
        // apart. printf repeats its format for each value, so one argument /p/x.pnu gives
        // "1|/p/x.pnu|".
        dir.write(QStringLiteral("PnDesigner"),
                  "#!/bin/sh\nd=\"$(dirname \"$0\")/starts\"\nmkdir -p \"$d\"\n"
                  "printf '%s|' \"$#\" \"$@\" > \"$d/$$.tmp\"\nmv \"$d/$$.tmp\" \"$d/$$.txt\"\n");
        // The script can be started as a program only with the execute permission, which writing
        // its text does not grant.
        QFile::setPermissions(dir.file(QStringLiteral("PnDesigner")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList designerStarts() const
    {
        QStringList starts;
        const QDir folder(dir.file(QStringLiteral("starts")));
        // If the designer has not run, the "starts" folder does not exist and the listing is
        // empty, so the result is an empty list. Unfinished .tmp records are filtered out.
        for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files))
            starts << QString::fromUtf8(pntest::readFile(folder.filePath(name)));
        return starts;
    }

    // Runs the window; step acts while it is shown and must close it.
    bool run(TUiManagerForm &w, std::function<void(TUiManagerForm *)> step)
    {
        // The step is registered first because Execute returns only when the window is closed. The
        // result is true after a click on lab_close and false after the close box.
        whenShown<TUiManagerForm>(std::move(step));
        return w.Execute();
    }

    pntest::TempDir dir;
};

} // namespace

TEST(SmallDialogs, QuestionCaptionAndAnswer)
{
    // An empty caption falls back to "Ask me?". No and the close box both count as a refusal, so a
    // caller sees false for either.
    struct Case {
        QString caption;
        int action; // 0 Yes, 1 No, 2 close box
        QString title;
        bool answer;
    } cases[] = {
        {QString(), 0, QStringLiteral("Ask me?"), true},
        {QStringLiteral("Remove"), 1, QStringLiteral("Remove"), false},
        {QStringLiteral("Remove"), 2, QStringLiteral("Remove"), false},
    };
    for (const Case &c : cases) {
        QString title;
        int lines = 0;
        whenShown<TQuestionForm>([&](TQuestionForm *q) {
            title = q->windowTitle();
            const QFontMetrics fm(q->lab_message->font());
            // The height the text needs at the label's present width, divided by the line spacing,
            // gives the number of lines. Integer division drops a few spare pixels, so two lines
            // plus a small margin still give 2.
            lines = q->lab_message->heightForWidth(q->lab_message->width()) / fm.lineSpacing();
            if (c.action == 2)
                q->close();
            else
                click(c.action == 0 ? q->btn_ok : q->btn_cancel);
        });
        EXPECT_EQ(AskQuestion(nullptr, QStringLiteral("first? \nsecond"), c.caption), c.answer) << c.action;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(lines, 2); // the line feed starts a second line
    }
}

TEST(SmallDialogs, TextInputSendsWhatWasTypedAndCloseBoxCancels)
{
    // Sending an empty text is a valid answer, so Execute returns true with an empty InputText. A
    // caller must look at the result of Execute to tell that from a cancel.
    struct Case {
        QString typed;
        bool send;
    } cases[] = {{QStringLiteral("PAGE 2"), true}, {QString(), true}, {QStringLiteral("typed"), false}};
    for (const Case &c : cases) {
        TTextInputForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("*TEST* Send Function"));
        whenShown<TTextInputForm>([&](TTextInputForm *f) {
            f->e_input->setText(c.typed);
            if (c.send)
                click(f->btn_ok);
            else
                f->close();
        });
        EXPECT_EQ(form.Execute(), c.send);
        // After the close box the text is empty even though "typed" was still in the edit field.
        EXPECT_EQ(form.InputText(), c.send ? c.typed : QString());
    }
}

TEST_F(UiManagerTest, MissingLibraryBecomesTheEmptyObjectWhenTheWindowCloses)
{
    for (bool closeLabel : {true, false}) {
        // The first round leaves a library behind, so it is removed to let the second round start
        // without one too.
        QFile::remove(pn::uiLibraryPath(data()));
        TUiManagerForm w(data(), dir.path());
        const bool result = run(w, [&](TUiManagerForm *shown) {
            EXPECT_EQ(shown->windowTitle(), QStringLiteral("UI Manager"));
            EXPECT_EQ(shown->ListBoxUiInfo->count(), 0);
            EXPECT_TRUE(libraryBytes().isEmpty()); // nothing is written while the window is open
            if (closeLabel)
                click(shown->lab_close);
            else
                shown->close();
        });
        EXPECT_EQ(result, closeLabel);
        // Byte order mark followed by "{}", five bytes in all. Both ways of closing write it,
        // although they return different results.
        EXPECT_EQ(libraryBytes(), QByteArray("\xEF\xBB\xBF\x7B\x7D"));
    }
    EXPECT_TRUE(log().contains(QByteArray(QByteArray("Manager CFG file not found: ") + pn::uiLibraryPath(data()).toUtf8())));
}

TEST_F(UiManagerTest, AddCopiesAtOnceAndReplacesAnEntryOfTheSameName)
{
    pn::Json library = pn::Json::object();
    library["other.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("Other")), QStringLiteral("other.pnu"));
    writeLibrary(library);
    const QByteArray before = libraryBytes();
    // chopped(1) takes off the brace that closes the library, the new entry is appended as a
    // further member, and the final "}}" closes the entry and the library. The comparison thus
    // also proves that the bytes of the "Other" entry stay untouched. Numbers are stored as
    // strings: width 1024 becomes "1024".
    const QByteArray after = before.chopped(1)
        + R"(,"Pump.pnu":{"version":"1.0","name":"Pump v2","width":"1024","height":"480","hidden":"false",)"
          R"("filename":"Pump.pnu","author":"Me","url":"","description":"D","icon":""}})";
    const QString source = dir.file(QStringLiteral("outside/Pump.pnu"));
    dir.write(QStringLiteral("outside/Pump.pnu"), panel("Pump"));

    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        chooseInOpenDialog(source);
        click(shown->lab_add);
        // The copy must match byte for byte, byte order mark included, while the window is still
        // open.
        EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Pump.pnu")), panel("Pump"));
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("Other"), QStringLiteral("Pump")}));

        // Same name again: the copy in ui is overwritten and the entry moves last.
        dir.write(QStringLiteral("outside/Pump.pnu"), panel("Pump v2", 1024));
        chooseInOpenDialog(source);
        click(shown->lab_add);
        EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Pump.pnu")), panel("Pump v2", 1024));
        // A cancelled dialog changes nothing.
        chooseInOpenDialog(QString());
        click(shown->lab_add);
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("Other"), QStringLiteral("Pump v2")}));
        EXPECT_EQ(libraryBytes(), after) << "each change is written as it is made";
        click(shown->lab_close);
    });
    // Closing must not alter what the last change already wrote.
    EXPECT_EQ(libraryBytes(), after);
}

TEST_F(UiManagerTest, AddingTheFileAlreadyInTheUiFolderKeepsIt)
{
    dir.write(QStringLiteral("Data/ui/Tank.pnu"), panel("Tank"));
    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        // The same file reached through another spelling of the path.
        chooseInOpenDialog(dir.file(QStringLiteral("Data/../Data/ui/Tank.pnu")));
        // Source and target are one file here. A copy that first removed the target would destroy
        // its own source, so the content is checked below and not just the entry.
        click(shown->lab_add);
        click(shown->lab_close);
    });
    EXPECT_EQ(dir.read(QStringLiteral("Data/ui/Tank.pnu")), panel("Tank"));
    // The library is still reachable after Execute has returned, because the window object lives
    // on. The pointer is checked before it is dereferenced on the next line.
    ASSERT_NE(w.UiLibrary(), nullptr);
    EXPECT_EQ(memberKeys(*w.UiLibrary()), QStringList{QStringLiteral("Tank.pnu")});
}

TEST_F(UiManagerTest, DeleteAsksAndRemovesEntryAndFileOnlyAfterYes)
{
    pn::Json library = pn::Json::object();
    for (const char *n : {"a", "b"}) {
        const QString file = QString::fromLatin1(n) + QStringLiteral(".pnu");
        library[pn::toStd(file)] = pn::uiLibraryEntry(header(QString(), QStringLiteral("Panel ") + QString::fromLatin1(n)), file);
        dir.write(QStringLiteral("Data/ui/") + file, panel(n));
    }
    writeLibrary(library);

    QString asked;
    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        // No answer is armed at this point, so a question opened here would have nobody to close
        // it and the click would not come back.
        click(shown->lab_delete); // nothing selected: no question
        EXPECT_TRUE(asked.isEmpty());

        shown->ListBoxUiInfo->setCurrentRow(0);
        answerQuestion(false, &asked);
        click(shown->lab_delete);
        // The message names the panel by its display name, "Panel a", and not by its file name
        // a.pnu.
        EXPECT_EQ(asked, QStringLiteral("Remove|Delete Panel a? \nThis removes UI from list and delete the file."));
        EXPECT_EQ(shown->ListBoxUiInfo->count(), 2);
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("Data/ui/a.pnu"))));

        shown->ListBoxUiInfo->setCurrentRow(0);
        answerQuestion(true);
        click(shown->lab_delete);
        EXPECT_EQ(rowNames(*shown), QStringList{QStringLiteral("Panel b")});
        // Gone at once, from the library and the folder.
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Data/ui/a.pnu"))));
        // The library is read back from disk while the window is open, which shows that the
        // deletion does not wait for closing. The same check after closing shows that the old
        // entry is not written back.
        EXPECT_EQ(memberKeys(pn::readUiLibrary(pn::uiLibraryPath(data())).library), QStringList{QStringLiteral("b.pnu")});
        click(shown->lab_close);
    });
    EXPECT_EQ(memberKeys(pn::readUiLibrary(pn::uiLibraryPath(data())).library), QStringList{QStringLiteral("b.pnu")});
}

TEST_F(UiManagerTest, StoredNamesLeavingTheUiFolderAreRefusedEverywhere)
{
    // A recording stand-in for the designer, so Edit is seen if it runs.
    writeRecordingDesigner();
    dir.write(QStringLiteral("outside/victim.pnu"), panel("Victim"));
    dir.write(QStringLiteral("Data/victim.pnu"), panel("Victim"));

    // A stored name is accepted only as a plain file name in the ui folder. Seen from Data/ui,
    // "../victim.pnu" would be Data/victim.pnu, one of the two files that must survive, and
    // "sub/x.pnu" would lie one folder deeper.
    for (const char *bad : {"../outside/victim.pnu", "../victim.pnu", "..", "sub/x.pnu", "a:b.pnu", ""}) {
        pn::Json library = pn::Json::object();
        // The key is a harmless "evil", so the refusal has to come from the stored file name and
        // not from the key.
        library["evil"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("Evil")), QString::fromLatin1(bad));
        writeLibrary(library);
        TUiManagerForm w(data(), dir.path());
        bool asked = false;
        // A timer polls for the question because none is expected, whereas whenShown is for a
        // dialog that will come. Accepting it lets a wrong question end in a failed check instead
        // of a blocked test.
        QTimer watcher; // answers Yes to any question, which must never come
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&asked] {
            if (auto *q = qobject_cast<TQuestionForm *>(QApplication::activeModalWidget())) {
                asked = true;
                q->accept();
            }
        });
        watcher.start();
        run(w, [&](TUiManagerForm *shown) {
            // Each action refills the list, so the row is chosen again before each.
            shown->ListBoxUiInfo->setCurrentRow(0);
            click(shown->lab_delete);
            shown->ListBoxUiInfo->setCurrentRow(0);
            shown->Memu_Update->trigger();
            shown->ListBoxUiInfo->setCurrentRow(0);
            shown->Edit1->trigger();
            // The row keeps its name, so the refused update did not blank the entry as an update
            // of a vanished file does.
            EXPECT_EQ(rowNames(*shown), QStringList{QStringLiteral("Evil")}) << bad;
            click(shown->lab_close);
        });
        EXPECT_FALSE(asked) << bad;
        EXPECT_EQ(dir.read(QStringLiteral("outside/victim.pnu")), panel("Victim"));
        EXPECT_EQ(dir.read(QStringLiteral("Data/victim.pnu")), panel("Victim"));
        EXPECT_EQ(memberKeys(*w.UiLibrary()), QStringList{QStringLiteral("evil")});
    }
    EXPECT_TRUE(log().contains("[Opening Editor] :: refused file name \"../outside/victim.pnu\""));
    EXPECT_TRUE(log().contains("[IniFile] :: refused file name"));
    // The spelling "Inforamtion" is the one in the log text and has to match it letter for letter.
    EXPECT_TRUE(log().contains("[Updating UI Inforamtion] :: refused file name"));

    // Then a plain name: once its start is seen, the refused ones (asked for
    // before it) would have been seen too.
    dir.write(QStringLiteral("Data/ui/good.pnu"), panel("Good"));
    pn::Json library = pn::Json::object();
    library["good.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("Good")), QStringLiteral("good.pnu"));
    writeLibrary(library);
    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        shown->ListBoxUiInfo->setCurrentRow(0);
        shown->Edit1->trigger();
        click(shown->lab_close);
    });
    // The designer is a separate process and writes its record some time after the click, so the
    // test waits for it.
    ASSERT_TRUE(pntest::waitUntil([&] { return !designerStarts().isEmpty(); }));
    // Exactly one record is expected: "1" for a single argument, then the full path of good.pnu. A
    // start for a refused name would add another record.
    EXPECT_EQ(designerStarts(),
              QStringList{QStringLiteral("1|") + QDir(data()).filePath(QStringLiteral("ui/good.pnu")) + QStringLiteral("|")});
}

TEST_F(UiManagerTest, EditStartsTheDesignerWithThePanelPathAsOneArgument)
{
    // Spaces, quotes and $(x) would be split or expanded if the path went through a shell or a
    // joined command line. The recorded count of 1 and the unchanged path show that it does not.
    // The panel file itself is not created, and the start is expected even so.
    const QString name = QStringLiteral("My \"best\" panel $(x).pnu");
    pn::Json library = pn::Json::object();
    library[pn::toStd(name)] = pn::uiLibraryEntry(header(QString(), QStringLiteral("Best")), name);
    writeLibrary(library);

    // Without the designer beside the server, Edit does nothing.
    {
        TUiManagerForm w(data(), dir.path());
        run(w, [&](TUiManagerForm *shown) {
            shown->ListBoxUiInfo->setCurrentRow(0);
            shown->Edit1->trigger();
            click(shown->lab_close);
        });
    }
    // Created only now, so the Edit in the block above found no designer to start.
    writeRecordingDesigner();

    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        shown->Edit1->trigger(); // nothing selected
        shown->ListBoxUiInfo->setCurrentRow(0);
        shown->Edit1->trigger();
        click(shown->lab_close);
    });
    // One start only: neither the Edit without a designer nor the one with
    // nothing selected started anything.
    ASSERT_TRUE(pntest::waitUntil([&] { return !designerStarts().isEmpty(); }));
    EXPECT_EQ(designerStarts(),
              QStringList{QStringLiteral("1|") + QDir(data()).filePath(QStringLiteral("ui/") + name) + QStringLiteral("|")});
}

TEST_F(UiManagerTest, UpdateOfAVanishedFileLeavesAnEmptyEntryAtTheEnd)
{
    pn::Json library = pn::Json::object();
    library["gone.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("3"), QStringLiteral("Gone")), QStringLiteral("gone.pnu"));
    library["here.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("Old name")), QStringLiteral("here.pnu"));
    writeLibrary(library);
    dir.write(QStringLiteral("Data/ui/here.pnu"), panel("New name"));

    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        shown->ListBoxUiInfo->setCurrentRow(1);
        // The entry is rebuilt from the file in the ui folder, which brings in "New name". A
        // rewritten entry goes to the end, but this one was last already, so the order does not
        // change.
        shown->Memu_Update->trigger();
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("Gone"), QStringLiteral("New name")}));
        shown->ListBoxUiInfo->setCurrentRow(0);
        shown->Memu_Update->trigger();
        // The entry of the missing file is rewritten as well and moves from first to last. Its
        // empty name still gives a row, unlike an entry without a name member, which ends the
        // list.
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("New name"), QString()}));
        click(shown->lab_close);
    });
    const QByteArray bytes = libraryBytes();
    // Every text is blanked, width and height included. The file name is kept, so the entry still
    // points to its panel.
    EXPECT_TRUE(bytes.endsWith(R"("gone.pnu":{"version":"","name":"","width":"","height":"","hidden":"false",)"
                               R"("filename":"gone.pnu","author":"","url":"","description":"","icon":""}})"));
    EXPECT_TRUE(log().contains(QByteArray(QByteArray("UpdateFile: ") + dir.file(QStringLiteral("Data/ui/gone.pnu")).toUtf8())));
    EXPECT_TRUE(log().contains("[Loading UI JSON] :: "));
}

TEST_F(UiManagerTest, LibraryThatIsNotAnObjectIsLeftAsItWas)
{
    // One content is valid JSON of the wrong kind, the other cannot be parsed. Both must be
    // treated alike.
    for (const QByteArray &content : {QByteArray("[1,2]"), QByteArray("{broken")}) {
        dir.write(QStringLiteral("Data/uimanager.cfg"), content);
        dir.write(QStringLiteral("outside/Pump.pnu"), panel("Pump"));
        // Removes the copy made by the previous round, so that finding it below proves this round
        // made it.
        QFile::remove(dir.file(QStringLiteral("Data/ui/Pump.pnu")));
        TUiManagerForm w(data(), dir.path());
        run(w, [&](TUiManagerForm *shown) {
            EXPECT_EQ(shown->ListBoxUiInfo->count(), 0);
            chooseInOpenDialog(dir.file(QStringLiteral("outside/Pump.pnu")));
            click(shown->lab_add);
            EXPECT_EQ(shown->ListBoxUiInfo->count(), 0);
            click(shown->lab_close);
        });
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("Data/ui/Pump.pnu")))); // the copy still happens
        // Neither the add nor the closing replaces the content. This differs from a library that
        // does not exist, which becomes "{}" on closing.
        EXPECT_EQ(libraryBytes(), content);
    }
    EXPECT_TRUE(log().contains("[JSON Add Pair] :: "));
    EXPECT_TRUE(log().contains("[JSON Save to file] :: "));
}

TEST_F(UiManagerTest, ListStopsAtTheFirstEntryWithoutAName)
{
    // Traced through: "A" is listed, "skip" is passed over because it is no object, the number 7
    // is shown as text, and "bad.pnu" has no name and ends the list. "Z" is therefore not shown
    // although its entry is sound.
    dir.write(QStringLiteral("Data/uimanager.cfg"),
              kBom + R"({"a.pnu":{"name":"A"},"skip":"not an object","n.pnu":{"name":7},"bad.pnu":{"filename":"bad.pnu"},"z.pnu":{"name":"Z"}})");
    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("A"), QStringLiteral("7")}));
        click(shown->lab_close);
    });
    EXPECT_TRUE(log().contains("[JSON Add Pair] :: "));
}

TEST_F(UiManagerTest, ItemsDrawTheirIconOrLogWhyNot)
{
    // The icon is a tiny PNG made in memory and stored as base64 text in the header, so no image
    // file is needed.
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    pn::TPnPanelHeader withIcon = header(QStringLiteral("1"), QStringLiteral("Icon"));
    withIcon.Icon = QString::fromLatin1(png.toBase64());
    pn::Json library = pn::Json::object();
    library["i.pnu"] = pn::uiLibraryEntry(withIcon, QStringLiteral("i.pnu"));
    library["n.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("None")), QStringLiteral("n.pnu"));
    writeLibrary(library);

    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        // Selecting the second row lets one picture show both states: the first item unselected
        // with an icon, the second selected without one.
        shown->ListBoxUiInfo->setCurrentRow(1);
        const QImage img = shown->ListBoxUiInfo->viewport()->grab().toImage();
        // The sample points assume items 100 pixels high. So y = 50 is the middle of the first
        // item, y = 150 the middle of the second, and y = 97 lies just above the border between
        // them. A changed item height means new points here.
        EXPECT_EQ(img.pixelColor(40, 50), QColor(Qt::red));                   // icon square of the first item
        EXPECT_EQ(img.pixelColor(3, 3), QColor(0x1F, 0x28, 0x30));           // list colour
        EXPECT_EQ(img.pixelColor(40, 100 + 50), QColor(0xCF, 0xDD, 0xEA));    // selected, no icon
        EXPECT_EQ(img.pixelColor(200, 100 - 3), QColor(0x51, 0x68, 0x7D));    // separator
        // Repaints and refills report the missing icon no more.
        for (int i = 0; i < 3; ++i) {
            shown->ListBoxUiInfo->viewport()->grab();
            shown->FillList();
        }
        click(shown->lab_close);
    });
    // Three more repaints and three refills leave the count at 1. It also shows that the entry
    // with a valid icon logs nothing.
    EXPECT_EQ(log().count("[Loading ICON] :: "), 1);
    EXPECT_TRUE(log().contains("[Loading ICON] :: n.pnu: the icon is empty"));
}

TEST_F(UiManagerTest, EachChangeAppliesOnlyItsOwnChangeToTheFileAsItIsThen)
{
    pn::Json library = pn::Json::object();
    library["a.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("A")), QStringLiteral("a.pnu"));
    library["b.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("B")), QStringLiteral("b.pnu"));
    writeLibrary(library);
    dir.write(QStringLiteral("Data/ui/b.pnu"), panel("B"));
    dir.write(QStringLiteral("outside/C.pnu"), panel("C"));

    TUiManagerForm w(data(), dir.path());
    run(w, [&](TUiManagerForm *shown) {
        // Behind its back, as the designer registers a panel: A replaced
        // (moving last), D added.
        pn::Json now = pn::readUiLibrary(pn::uiLibraryPath(data())).library;
        // Replacing a.pnu moves it behind b.pnu, and d.pnu follows, so the file now holds b, a, d
        // while the window still lists A and B.
        pn::putUiLibraryEntry(now, QStringLiteral("a.pnu"),
                              pn::uiLibraryEntry(header(QStringLiteral("2"), QStringLiteral("A2")), QStringLiteral("a.pnu")));
        pn::putUiLibraryEntry(now, QStringLiteral("d.pnu"),
                              pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("D")), QStringLiteral("d.pnu")));
        writeLibrary(now);

        // The window's own changes: C added, B deleted. The list shows the
        // file as they left it.
        chooseInOpenDialog(dir.file(QStringLiteral("outside/C.pnu")));
        click(shown->lab_add);
        // Before the add, row 0 was A. The add re-reads the file and appends C, giving b, a, d, C,
        // so row 0 is now B. Deleting it leaves A2, D, C.
        shown->ListBoxUiInfo->setCurrentRow(0);
        ASSERT_EQ(shown->ListBoxUiInfo->currentItem()->text(), QStringLiteral("B"));
        answerQuestion(true);
        click(shown->lab_delete);
        ASSERT_EQ(rowNames(*shown), (QStringList{QStringLiteral("A2"), QStringLiteral("D"), QStringLiteral("C")}));
        click(shown->lab_close);
    });
    const pn::Json saved = pn::readUiLibrary(pn::uiLibraryPath(data())).library;
    EXPECT_EQ(memberKeys(saved), (QStringList{QStringLiteral("a.pnu"), QStringLiteral("d.pnu"), QStringLiteral("C.pnu")}));
    // The newer name proves that the window did not write back its older copy of the entry.
    EXPECT_EQ(pn::uiEntryText(saved["a.pnu"], "name"), QStringLiteral("A2"));

    // A file broken meanwhile is left as it was.
    dir.write(QStringLiteral("outside/E.pnu"), panel("E"));
    TUiManagerForm again(data(), dir.path());
    run(again, [&](TUiManagerForm *shown) {
        chooseInOpenDialog(dir.file(QStringLiteral("outside/E.pnu")));
        click(shown->lab_add);
        // The add has already been written by now. The file is broken afterwards, so the closing
        // step alone has to cope with it.
        dir.write(QStringLiteral("Data/uimanager.cfg"), "{broken");
        click(shown->lab_close);
    });
    EXPECT_EQ(libraryBytes(), QByteArray("{broken"));
    EXPECT_TRUE(log().contains("[JSON Save to file] :: "));
}

TEST_F(UiManagerTest, DeviceSeesAddAndDeleteAsTheyAreMade)
{
    // Port 0 lets the system pick a free port, so the test cannot clash with another server. The
    // real number comes from BoundPort once the server runs. The file has to exist before the
    // module is created.
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    TAppServerModule module(std::move(options));
    module.DataModuleCreate();
    ASSERT_TRUE(module.TcpServer() && module.TcpServer()->Active());
    // Canonical paths are compared because the same folder may be spelled differently or reached
    // through a link.
    ASSERT_EQ(QDir(module.DataFolder()).canonicalPath(), QDir(data()).canonicalPath());

    pn::Json library = pn::Json::object();
    library["old.pnu"] = pn::uiLibraryEntry(header(QStringLiteral("1"), QStringLiteral("Old")), QStringLiteral("old.pnu"));
    writeLibrary(library);
    dir.write(QStringLiteral("Data/ui/old.pnu"), panel("Old"));
    dir.write(QStringLiteral("outside/New.pnu"), panel("New"));

    pntest::PanelTestClient device(quint16(module.TcpServer()->BoundPort()));
    auto next = [&](int type) { return device.awaitFrame(type); };
    // Asks for the list afresh and returns the payload. If no answer comes, the text "no answer"
    // makes the later checks fail with a readable value.
    auto uiList = [&] {
        device.sendEmpty(MSG_UI_LIST);
        auto f = next(MSG_UI_LIST);
        return f ? f->payload : QByteArray("no answer");
    };
    // The greeting is read before the login is sent, and the login must be confirmed before the
    // list is requested.
    device.readGreeting();
    device.sendFrame(MSG_LOGIN, "tablet");
    ASSERT_TRUE(next(MSG_LOGIN_OK).has_value());
    const QByteArray before = uiList();
    EXPECT_TRUE(before.contains("\"old.pnu\""));

    // The window gets the module's own data folder, so it changes the very files the server
    // answers from.
    TUiManagerForm w(module.DataFolder(), dir.path());
    QByteArray added, deleted;
    run(w, [&](TUiManagerForm *shown) {
        chooseInOpenDialog(dir.file(QStringLiteral("outside/New.pnu")));
        click(shown->lab_add);
        // Requested while the window is still open, so the answer cannot depend on anything done
        // at closing.
        added = uiList();
        shown->ListBoxUiInfo->setCurrentRow(0);
        answerQuestion(true);
        click(shown->lab_delete);
        EXPECT_EQ(rowNames(*shown), QStringList{QStringLiteral("New")});
        deleted = uiList();
        click(shown->lab_close);
    });
    EXPECT_TRUE(added.contains("\"old.pnu\"") && added.contains("\"New.pnu\"")) << added.toStdString();
    // The library bytes begin with the three-byte order mark, which the device is not sent, hence
    // mid(3).
    EXPECT_EQ(deleted, pn::uiLibraryBytes(*w.UiLibrary()).mid(3));

    const QByteArray after = uiList();
    EXPECT_EQ(after, deleted);
    EXPECT_FALSE(after.contains("old.pnu"));
    EXPECT_TRUE(after.contains(R"("New.pnu":{"version":"1.0","name":"New","width":"800","height":"480")"));
    // The device can fetch the added panel by its entry's file name; the deleted one is gone.
    device.sendFrame(MSG_GETUI, "New.pnu");
    auto file = next(MSG_UI_FILE);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->payload, panel("New").mid(3));
    device.sendFrame(MSG_GETUI, "old.pnu");
    file = next(MSG_UI_FILE);
    ASSERT_TRUE(file.has_value());
    // A request for the deleted panel is still answered, but with an empty payload, so the device
    // is not left waiting.
    EXPECT_TRUE(file->payload.isEmpty());
}

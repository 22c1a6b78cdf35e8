// Copies of unsaved work: the store in the data folder (one file a copy,
// written whole or not at all, held by one window at a time, files that are
// not copies refused), and the window's part: the offer at start, driven
// with the mouse and keys, and a copy that lives until its work is saved or
// thrown away.
#include "WorkbenchFixture.h"
#include "designer/workbench/RecoveryCopy.h"
#include "designer/workbench/SaveChangesWin.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <csignal>
#include <sys/resource.h>

namespace {

using pn::recovery::Origin;

constexpr int kLabel = 101;

// A small panel as a plain panel file has it, without the unsaved_work entry that marks a copy.
// The description is there to make the file as large as a test needs.
pn::Json panelNamed(const QString &name, const QString &description = QString())
{
    pn::Json panel = pn::Json::object();
    panel["version"] = "1.0";
    panel["name"] = name.toStdString();
    panel["height"] = 600;
    panel["width"] = 800;
    panel["description"] = description.toStdString();
    panel["objects"] = pn::Json::array();
    panel["actions"] = pn::Json::array();
    return panel;
}

// The tests look at the files in the data folder rather than at what the window believes it kept.
// Claiming the copies from the test stands for a second window starting on the same folder.
class RecoveryCopies : public pntest::WorkbenchTest {
protected:
    QString data() const { return module->DataFolder; }
    QString folder() const { return pn::recovery::copiesFolder(data()); }
    // The filter leaves out the lock files beside held copies, and folders. The list is sorted by
    // name, and tests compare it with copies in the order they were made, so names have to sort in
    // that order too.
    QStringList copiesOnDisk() const
    {
        QStringList found;
        for (const QString &name : QDir(folder()).entryList({QStringLiteral("*.pnu")}, QDir::Files, QDir::Name))
            found << QDir(folder()).filePath(name);
        return found;
    }
    // A copy of a panel of that name, standing for a file of that name in
    // the test's folder, kept minutesAgo minutes ago; its path.
    QString keep(const QString &name, int minutesAgo)
    {
        // Holds the new name only while this function runs. The hold ends on return, so a later
        // offer or claim in the same test can take the copy.
        auto copy = pn::recovery::newCopy(data());
        EXPECT_TRUE(copy) << copy.error().toStdString();
        if (!copy)
            return {};
        // The time is set back by 60 seconds a minute, so minutesAgo 2 means 120 seconds before
        // now. Copies are offered by this time, oldest first, which lets a test choose the row a
        // copy gets.
        Origin origin{name, dir.file(name + QStringLiteral(".pnu")), false,
                      QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo), {}};
        // newCopy makes no file yet; the copy is on disk only after this write.
        const pn::Status written = copy.value().write(panelNamed(name), origin);
        EXPECT_TRUE(written) << written.error().toStdString();
        return copy->path();
    }
    // The offer at start, with `user` working the question while it is up.
    void offer(std::function<void(TPnRecoveryForm &)> user)
    {
        // Queued before the offer starts, because the question is answered from inside
        // OfferUnsavedWork. If some other dialog came up, the cast to a reference would throw
        // instead of working the wrong form.
        dialogs.DialogHandlers.push_back([user](QDialog &d) {
            auto &form = dynamic_cast<TPnRecoveryForm &>(d);
            form.show();
            // Mouse clicks are aimed by the layout of the widgets, so the form has to be up before
            // user gets it.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            user(form);
        });
        window->OfferUnsavedWork();
    }
    // Clicks a row of the list, with Ctrl to add it to the selection.
    static void clickRow(TPnRecoveryForm &form, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QListWidget *list = form.list_copies;
        // Goes to the viewport, since visualItemRect gives the row in the viewport's coordinates
        // and not in those of the list with its frame.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    }
    static QStringList rows(const TPnRecoveryForm &form)
    {
        QStringList texts;
        for (int i = 0; i < form.list_copies->count(); ++i)
            texts << form.list_copies->item(i)->text();
        return texts;
    }
};

// One good copy lies among eleven files that are not copies and a folder with a copy's ending. The
// claim must find the one, name a reason for each of the others and change none of them.
TEST_F(RecoveryCopies, FilesThatAreNotCopiesAreRefusedWithWhyAndLeftAsTheyAre)
{
    const QString good = keep(QStringLiteral("Good"), 1);
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *why;
    };
    const QByteArray plainPanel = pn::writeJson(panelNamed(QStringLiteral("Plain")));
    // The reasons come in steps. Bytes that don't parse are damaged. Whole JSON is no copy unless
    // it is an object whose first entry is unsaved_work with an object in it, so lead-later.pnu is
    // refused although the entry is there. Past that, a name of the wrong type or missing fields
    // mean that the origin can't be read. The binary case gives its length of 5, as its first byte
    // is a zero and would otherwise end it as an empty file.
    const std::vector<Case> cases = {
        {"empty.pnu", "", "it is empty"},
        {"cut.pnu", "\xEF\xBB\xBF{\"unsaved_work\":{\"name\":\"A\",\"fi", "it is damaged"},
        {"text.pnu", "not a copy at all", "it is damaged"},
        {"binary.pnu", QByteArray("\x00\x01\xFF\xFE{", 5), "it is damaged"},
        {"plain-panel.pnu", plainPanel, "it is not a kept copy of unsaved work"},
        {"array.pnu", "[{\"unsaved_work\":{}}]", "it is not a kept copy of unsaved work"},
        {"empty-object.pnu", "{}", "it is not a kept copy of unsaved work"},
        {"lead-later.pnu", "{\"name\":\"x\",\"unsaved_work\":{\"name\":\"x\",\"file\":\"\",\"library\":false}}",
         "it is not a kept copy of unsaved work"},
        {"lead-text.pnu", "{\"unsaved_work\":\"x\"}", "it is not a kept copy of unsaved work"},
        {"lead-types.pnu", "{\"unsaved_work\":{\"name\":5,\"file\":\"\",\"library\":false}}",
         "what it stands for can't be read"},
        {"lead-missing.pnu", "{\"unsaved_work\":{\"name\":\"x\"}}", "what it stands for can't be read"},
    };
    for (const Case &c : cases) {
        // Closed at the end of each round by its destructor, so the bytes are on disk before the
        // claim reads them.
        QFile file(QDir(folder()).filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
    }
    // Matches the ending but can't be read as a file, so it has to be refused like the rest.
    QDir(folder()).mkdir(QStringLiteral("folder.pnu"));

    const pn::recovery::Claim claim = pn::recovery::claimCopies(data());
    ASSERT_EQ(claim.copies.size(), 1u);
    EXPECT_EQ(claim.copies.front().path(), good);
    EXPECT_EQ(claim.copies.front().origin().projectName, QStringLiteral("Good"));
    // Eleven files and the folder make 12. The good copy must not be among them.
    EXPECT_EQ(claim.refused.size(), qsizetype(cases.size() + 1)) << claim.refused.join(u'\n').toStdString();
    // Finds the line about one file. The space after the path keeps a name from matching a longer
    // one that begins the same. With no such line it returns an empty string, and the check for
    // the reason then fails.
    const auto refusal = [&](const QString &name) {
        for (const QString &line : claim.refused)
            if (line.startsWith(QDir(folder()).filePath(name) + u' '))
                return line;
        return QString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = refusal(QString::fromLatin1(c.name));
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.why))) << line.toStdString();
        // Read while the claim is still alive, so this also shows that claiming writes nothing
        // into a refused file.
        EXPECT_EQ(pntest::readFile(QDir(folder()).filePath(QString::fromLatin1(c.name))), c.bytes)
            << "a file that is not a copy was changed";
    }
    EXPECT_TRUE(refusal(QStringLiteral("folder.pnu")).contains(QStringLiteral("it is not a file")));
}

TEST_F(RecoveryCopies, AFailedWriteLeavesTheCopyBeforeItWhole)
{
    const QString path = keep(QStringLiteral("Before"), 1);
    const QByteArray before = pntest::readFile(path);
    ASSERT_FALSE(before.isEmpty());
    // The copy is written through the claim that holds it, as a window does with a copy it opened.
    auto held = pn::recovery::claimCopies(data());
    ASSERT_EQ(held.copies.size(), 1u);

    // The disk fills up halfway through: no file of this process may grow
    // past 16 KiB, and the new copy is larger.
    const pn::Json larger = panelNamed(QStringLiteral("After"), QString(64 * 1024, u'x'));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default the signal for passing the file size limit ends the process. Ignored, it lets the
    // write fail with an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays as it was, so the old value can be put
    // back without special rights.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The description alone is 64 KiB, so the limit of 16 KiB is met in the middle of the write
    // and not at its start.
    const pn::Status written = held.copies.front().write(larger, {QStringLiteral("After"), QString(), false,
                                                                  QDateTime::currentDateTimeUtc(), {}});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit is back up before the signal is. The other way round, a write in between could
    // still end the process. Both are restored before the checks, so a failing one can print
    // freely.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written) << "a write cut short was reported as done";
    EXPECT_EQ(pntest::readFile(path), before) << "the copy before it was damaged";
    // The lock file belongs here because held is still alive. Anything further would be what is
    // left of the failed write.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), (QStringList{QFileInfo(path).fileName(),
                                                                 QFileInfo(path).fileName() + QStringLiteral(".lock")}))
        << "a part-written file was left beside it";
}

TEST_F(RecoveryCopies, ACopyIsHeldByOneWindowAtATimeAndANewOneNeverTakesAnExistingName)
{
    const QString first = keep(QStringLiteral("First"), 2);
    const QString second = keep(QStringLiteral("Second"), 1);
    {
        // The copies stay held as long as this object lives, which is why the block around it
        // matters.
        const pn::recovery::Claim one = pn::recovery::claimCopies(data());
        ASSERT_EQ(one.copies.size(), 2u);
        // Oldest first.
        EXPECT_EQ(one.copies[0].path(), first);
        EXPECT_EQ(one.copies[1].path(), second);
        const pn::recovery::Claim other = pn::recovery::claimCopies(data());
        EXPECT_TRUE(other.copies.empty());
        // Copies held by someone else are counted, not listed as refused: nothing is wrong with
        // them.
        EXPECT_EQ(other.heldElsewhere, 2);
        // A new copy gets a name of its own, held copies or not.
        auto fresh = pn::recovery::newCopy(data());
        ASSERT_TRUE(fresh);
        // A name was set aside without a file, so a copy that never gets written leaves nothing
        // for a later start to find.
        EXPECT_FALSE(QFileInfo::exists(fresh->path()));
        EXPECT_NE(fresh->path(), first);
        EXPECT_NE(fresh->path(), second);
    }
    // Let go: the next start finds them again, and no lock file is left.
    EXPECT_EQ(pn::recovery::claimCopies(data()).copies.size(), 2u);
    // The claim in the line above was a temporary and let go at the end of its statement, so the
    // lock files are gone again. The fresh copy was never written and has left no trace either.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), (QStringList{QFileInfo(first).fileName(),
                                                                 QFileInfo(second).fileName()}));
}

// Kept 3, 2 and 1 minutes ago, the copies are listed as Alpha, Beta, Gamma, which is what the row
// numbers below rely on.
TEST_F(RecoveryCopies, SeveralCopiesAreListedToDiscardSomeAndOpenOne)
{
    const QString a = keep(QStringLiteral("Alpha"), 3);
    const QString b = keep(QStringLiteral("Beta"), 2);
    const QString c = keep(QStringLiteral("Gamma"), 1);
    offer([&](TPnRecoveryForm &form) {
        ASSERT_TRUE(form.list_copies->isVisible());
        const QStringList listed = rows(form);
        ASSERT_EQ(listed.size(), 3);
        EXPECT_TRUE(listed[0].startsWith(QStringLiteral("\"Alpha\", kept ")));
        // A row has two lines: the name with the time it was kept, then the file the work belongs
        // to.
        EXPECT_TRUE(listed[0].endsWith(u'\n' + dir.file(QStringLiteral("Alpha.pnu"))));
        EXPECT_TRUE(listed[1].startsWith(QStringLiteral("\"Beta\"")));
        EXPECT_TRUE(listed[2].startsWith(QStringLiteral("\"Gamma\"")));
        // Beta, and Gamma with Ctrl: two selected, so Open can't tell which.
        clickRow(form, 1);
        clickRow(form, 2, Qt::ControlModifier);
        EXPECT_FALSE(form.btn_open->isEnabled());
        // Return presses no button: nothing is thrown away by a stray key.
        QTest::keyClick(form.list_copies, Qt::Key_Return);
        EXPECT_EQ(rows(form).size(), 3);
        // Deletes the copies of both selected rows. Alpha was not selected, so its file must
        // survive and the form must go on asking.
        QTest::mouseClick(form.btn_discard, Qt::LeftButton);
        // Still asked about the one left.
        ASSERT_TRUE(form.isVisible());
        ASSERT_EQ(rows(form).size(), 1);
        EXPECT_TRUE(rows(form)[0].startsWith(QStringLiteral("\"Alpha\"")));
        // No row is clicked first: with a single copy left, Open knows which one is meant.
        QTest::mouseClick(form.btn_open, Qt::LeftButton);
    });
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo::exists(c));
    // Alpha is the panel again, unsaved, for its own file; its copy stays
    // until the work is saved.
    EXPECT_EQ(window->Project().Name, QStringLiteral("Alpha"));
    // The file name is the one the work came from, not the path of the copy, so that Save goes
    // back to the user's own file.
    EXPECT_EQ(window->Project().FileName, dir.file(QStringLiteral("Alpha.pnu")));
    EXPECT_TRUE(window->Modified());
    EXPECT_TRUE(QFileInfo::exists(a));
    // Nobody else is offered it meanwhile.
    EXPECT_EQ(pn::recovery::claimCopies(data()).heldElsewhere, 1);

    // Saves without asking for a name, as the file is known from the copy.
    QTest::mouseClick(window->btn_save, Qt::LeftButton);
    EXPECT_EQ(pntest::readFile(dir.file(QStringLiteral("Alpha.pnu"))).contains("\"name\":\"Alpha\""), true);
    // The mark of a copy must not get into the user's file. With it, the saved panel would look
    // like a kept copy.
    EXPECT_FALSE(pntest::readFile(dir.file(QStringLiteral("Alpha.pnu"))).contains("unsaved_work"));
    EXPECT_FALSE(QFileInfo::exists(a)) << "the saved work's copy was kept";
    EXPECT_TRUE(copiesOnDisk().isEmpty());
}

// Closing the question is not an answer: no copy is deleted, the panel in the window stays as it
// was, and the window keeps no hold on what it offered.
TEST_F(RecoveryCopies, EscapeLeavesEveryCopyForTheNextStart)
{
    const QString a = keep(QStringLiteral("Alpha"), 2);
    const QString b = keep(QStringLiteral("Beta"), 1);
    const QString before = window->Project().Name;
    offer([](TPnRecoveryForm &form) {
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(window->Project().Name, before);
    EXPECT_FALSE(window->Modified());
    EXPECT_EQ(copiesOnDisk(), (QStringList{a, b}));
    // Let go at once: another window may offer them now.
    EXPECT_EQ(pn::recovery::claimCopies(data()).copies.size(), 2u);
}

// Each case opens a copy in a new window, takes one step and looks whether the copy is still
// there. It may go only once the work is in a file or the panel is really given up. A cancelled
// close gives up nothing, and neither does an Open that ends without a file, even after Discard
// was answered.
TEST_F(RecoveryCopies, AnOpenedCopyLivesUntilItsWorkIsSavedOrThrownAway)
{
    struct Case {
        const char *what;
        std::function<void()> step;
        bool copyStays;
    };
    // Makes a handler that clicks the button for one choice. The choice is captured by value,
    // because the handler runs later, when answer has long returned.
    const auto answer = [](TPnSaveChangesForm::Choice choice) {
        return [choice](QDialog &d) {
            auto &form = dynamic_cast<TPnSaveChangesForm &>(d);
            QTest::mouseClick(choice == TPnSaveChangesForm::Choice::Discard  ? form.btn_discard
                              : choice == TPnSaveChangesForm::Choice::Cancel ? form.btn_cancel
                                                                             : form.btn_save,
                              Qt::LeftButton);
        };
    };
    const std::vector<Case> cases = {
        {"Save As",
         [this] {
             // The answer has to be waiting before the click, since the file is asked for while
             // the click is being handled.
             dialogs.FileAnswers.push_back(dir.file(QStringLiteral("elsewhere.pnu")));
             QTest::mouseClick(window->btn_save_as, Qt::LeftButton);
         },
         false},
        {"closed, changes discarded",
         [this, answer] {
             dialogs.DialogHandlers.push_back(answer(TPnSaveChangesForm::Choice::Discard));
             window->close();
         },
         false},
        {"closed, then cancelled",
         [this, answer] {
             dialogs.DialogHandlers.push_back(answer(TPnSaveChangesForm::Choice::Cancel));
             window->close();
         },
         true},
        {"another panel opened, changes discarded",
         [this, answer] {
             dir.write(QStringLiteral("other.pnu"), pn::writeJson(panelNamed(QStringLiteral("Other"))));
             // Opening asks about the changes first and for the file after that, so both answers
             // are queued before the click.
             dialogs.DialogHandlers.push_back(answer(TPnSaveChangesForm::Choice::Discard));
             dialogs.FileAnswers.push_back(dir.file(QStringLiteral("other.pnu")));
             QTest::mouseClick(window->btn_open, Qt::LeftButton);
         },
         false},
        {"Open, changes discarded, no file chosen",
         [this, answer] {
             // No file answer is queued, so the choice of a file ends empty. The old panel is
             // still in the window, and its copy is still needed.
             dialogs.DialogHandlers.push_back(answer(TPnSaveChangesForm::Choice::Discard));
             QTest::mouseClick(window->btn_open, Qt::LeftButton);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        const QString copy = keep(QStringLiteral("Alpha"), 1);
        // There is one copy, so Open works without a row being selected.
        offer([](TPnRecoveryForm &form) { QTest::mouseClick(form.btn_open, Qt::LeftButton); });
        ASSERT_TRUE(window->Modified());
        c.step();
        EXPECT_EQ(QFileInfo::exists(copy), c.copyStays);
        // A copy that stays is still this window's: the next stop writes it
        // again rather than a second one.
        if (c.copyStays) {
            EXPECT_EQ(pn::recovery::claimCopies(data()).heldElsewhere, 1);
            // Writes into the copy the window already holds. A second file here would have the
            // same work offered twice at the next start.
            ASSERT_TRUE(window->KeepUnsavedWork());
            EXPECT_EQ(copiesOnDisk(), QStringList{copy});
        }
        // The window goes first, and with it its hold on the copy. The files left are then
        // removed, so the next case is offered its own copy alone.
        window.reset();
        for (const QString &left : copiesOnDisk())
            QFile::remove(left);
    }
}

// Keeping the work again goes into the copy it was opened from. Work that came from no copy gets a
// new one, and a copy nobody opened is left alone in both cases.
TEST_F(RecoveryCopies, TheNextStopWritesTheOpenedCopyAnewAndANewCopyForOtherWork)
{
    const QString waiting = keep(QStringLiteral("Waiting"), 2);
    const QString opened = keep(QStringLiteral("Opened"), 1);
    const QByteArray waitingBytes = pntest::readFile(waiting);
    // Opened is held by this window; Waiting is let go for a later start.
    offer([](TPnRecoveryForm &form) {
        // Waiting is older and stands in row 0, so row 1 is Opened.
        clickRow(form, 1);
        QTest::mouseClick(form.btn_open, Qt::LeftButton);
    });
    ASSERT_EQ(window->Project().Name, QStringLiteral("Opened"));
    // Changes the work, so that the copy written next can be told from the one that was opened.
    place(kLabel, QPoint(50, 50), QPoint(150, 100));
    ASSERT_TRUE(window->KeepUnsavedWork());
    EXPECT_EQ(copiesOnDisk(), (QStringList{waiting, opened}));
    EXPECT_EQ(pntest::readFile(waiting), waitingBytes);
    // Reads the origin without claiming the copy, which the window still holds.
    auto kept = pn::recovery::readOrigin(opened);
    ASSERT_TRUE(kept) << kept.error().toStdString();
    // The second write must carry the user's file along, or the work would lose its place when it
    // is opened the next time.
    EXPECT_EQ(kept->fileName, dir.file(QStringLiteral("Opened.pnu")));
    EXPECT_TRUE(pntest::readFile(opened).contains("TPnLabelObject"));

    // Another window's work: a copy of its own, the waiting one untouched.
    makeWindow();
    // This window opened no copy, so there is none it could write into.
    place(kLabel, QPoint(50, 50), QPoint(150, 100));
    ASSERT_TRUE(window->KeepUnsavedWork());
    // Waiting, Opened and the new one. Replacing the first window did not delete the copy it held.
    EXPECT_EQ(copiesOnDisk().size(), 3);
    EXPECT_EQ(pntest::readFile(waiting), waitingBytes);
}

// The pair is turned into a copy in the new form when it is offered. After that the two old files
// are gone, so it can't be offered a second time.
TEST_F(RecoveryCopies, AnOldStylePairFromBeforeIsOfferedAndOpened)
{
    const QString own = dir.file(QStringLiteral("mine.pnu"));
    // As the earlier version wrote them: the panel, and a note beside it.
    ASSERT_TRUE(QFile::copy(pntest::dataFile(QStringLiteral("workbench/sample.pnu")),
                            QDir(data()).filePath(QStringLiteral("unsaved-work.pnu"))));
    // The note says which file the panel belongs to, which the panel itself doesn't. It is the
    // only source for the path checked at the end.
    TPnSettings note;
    note.WriteString(QStringLiteral("name"), QStringLiteral("Mine"));
    note.WriteString(QStringLiteral("file"), own);
    note.WriteBool(QStringLiteral("library"), false);
    ASSERT_TRUE(note.SaveToFile(QDir(data()).filePath(QStringLiteral("unsaved-work.cfg"))));
    // Loaded on its own to compare with: the question shows the name from the note, but once
    // opened the project has the name in the panel.
    TPnProjectContainer sample;
    ASSERT_TRUE(sample.LoadFromFile(pntest::dataFile(QStringLiteral("workbench/sample.pnu"))));

    offer([&](TPnRecoveryForm &form) {
        // A single copy is asked about in the message, by name and file, and the list stays
        // hidden.
        EXPECT_FALSE(form.list_copies->isVisible());
        EXPECT_TRUE(form.lab_message->text().contains(QStringLiteral("\"Mine\" (") + own + u')'));
        QTest::mouseClick(form.btn_open, Qt::LeftButton);
    });
    EXPECT_EQ(window->Project().Name, sample.Name);
    EXPECT_EQ(window->Project().ObjectCount, sample.ObjectCount);
    EXPECT_EQ(window->Project().FileName, own);
    EXPECT_TRUE(window->Modified());
    EXPECT_FALSE(pntest::readFile(QDir(data()).filePath(QStringLiteral("editor_log.txt"))).contains("another"))
        << "the copy made of the pair was taken for another window's";
    // Now a copy like any other; the pair is gone.
    EXPECT_FALSE(QFileInfo::exists(QDir(data()).filePath(QStringLiteral("unsaved-work.pnu"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(data()).filePath(QStringLiteral("unsaved-work.cfg"))));
    ASSERT_EQ(copiesOnDisk().size(), 1);
    // The path from the note is now inside the copy itself.
    auto origin = pn::recovery::readOrigin(copiesOnDisk().constFirst());
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->fileName, own);
}

// A pair is replaced only if its panel can be read. This one is cut short, so it is refused by its
// path and stays byte for byte, and no copy is made from it.
TEST_F(RecoveryCopies, AnOldStyleCopyThatCannotBeReadStaysWhereItIs)
{
    const QString old = QDir(data()).filePath(QStringLiteral("unsaved-work.pnu"));
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"name\":\"cut");
    // Brings the bytes to the disk before the claim reads the file.
    file.close();
    const pn::recovery::Claim claim = pn::recovery::claimCopies(data());
    EXPECT_TRUE(claim.copies.empty());
    ASSERT_EQ(claim.refused.size(), 1);
    EXPECT_TRUE(claim.refused.constFirst().startsWith(old)) << claim.refused.constFirst().toStdString();
    EXPECT_EQ(pntest::readFile(old), QByteArray("{\"name\":\"cut"));
    EXPECT_TRUE(copiesOnDisk().isEmpty());
}

} // namespace

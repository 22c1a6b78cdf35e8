// The mapping dialogs against a running server module: learning from the
// next release while the live map keeps acting, editing, saving, and the
// key and variable dialogs.
#include "ModalHelper.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "server/core/ControllerMap.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/windows/KeyInputWin.h"
#include "server/windows/MappingForm.h"
#include "server/windows/MappingWin.h"
#include "server/windows/PnHoverLabel.h"
#include "support/TempDir.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

using pntest::click;
using pntest::whenShown;

namespace {

// Builds one member of the mapping file, for example
// "1":{"CID":"","KEY":"A","INPUT":"","COMMAND":"","NAME":""}. Nothing is escaped, so arguments
// must not hold quotes or backslashes. The field order and the lack of spaces matter, because the
// tests compare the saved file byte for byte.
QByteArray entry(int index, const char *cid, const char *key, const char *input, const char *command, const char *name)
{
    return '"' + QByteArray::number(index) + R"(":{"CID":")" + cid + R"(","KEY":")" + key + R"(","INPUT":")" + input +
           R"(","COMMAND":")" + command + R"(","NAME":")" + name + "\"}";
}

// Joins entries into one object. A size above 1 means something follows the opening brace, so the
// first entry gets no leading comma; an empty list gives {}.
QByteArray mapping(std::initializer_list<QByteArray> entries)
{
    QByteArray out = "{";
    for (const QByteArray &e : entries)
        out += (out.size() > 1 ? "," : "") + e;
    return out + "}";
}

// Gives each test its own program folder and server module. A test that needs existing entries
// calls writeMapping() before startServer(), and builds its form after that, because the form
// takes the module pointer.
class MappingWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(program.path()).mkdir(QStringLiteral("Data"));
        program.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    }

    // The server starts after mapping.cfg is written, so the live map holds it.
    void startServer()
    {
        TAppServerModule::Options o;
        o.programDir = program.path();
        // A path inside the temporary folder that no test here creates. Controller events come
        // from input() instead.
        o.hidSystem.sysRoot = program.file(QStringLiteral("sys"));
        o.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(o));
        module->DataModuleCreate();
    }
    // Forms are locals of the test bodies, so they are destroyed before the module they point to
    // is released here.
    void TearDown() override { module.reset(); }

    void writeMapping(const QByteArray &text) { program.write(QStringLiteral("Data/mapping.cfg"), text); }
    QByteArray mappingFile() const { return program.read(QStringLiteral("Data/mapping.cfg")); }

    // Returns the four column texts of a row, or an empty list if the row does not exist. Callers
    // that index the result therefore need a row that is there.
    static QStringList row(const TMappingForm &f, int i)
    {
        QStringList texts;
        if (QTreeWidgetItem *item = f.MappingListView->topLevelItem(i))
            for (int c = 0; c < 4; ++c)
                texts << item->text(c);
        return texts;
    }
    static QStringList names(const TMappingForm &f)
    {
        QStringList out;
        for (int i = 0; i < f.MappingListView->topLevelItemCount(); ++i)
            out << f.MappingListView->topLevelItem(i)->text(0);
        return out;
    }
    static void select(TMappingForm &f, int i) { f.MappingListView->setCurrentItem(f.MappingListView->topLevelItem(i)); }
    // The point is in viewport coordinates, so mouse events that use it must be sent to the
    // viewport, not to the tree widget.
    static QPoint rowCentre(TMappingForm &f, int i)
    {
        return f.MappingListView->visualItemRect(f.MappingListView->topLevelItem(i)).center();
    }
    // The single click comes first, as with a real mouse: Qt's item views treat a double click on
    // an item that was not pressed before as a plain press.
    static void doubleClickRow(TMappingForm &f, int i)
    {
        QWidget *vp = f.MappingListView->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(f, i));
        QTest::mouseDClick(vp, Qt::LeftButton, {}, rowCentre(f, i));
    }
    // Hands the module an event directly. The device text is what learning stores as CID, the name
    // becomes INPUT, and the fixed label "Arcade Stick" becomes NAME.
    void input(const char *device, const char *name, bool pressed)
    {
        module->ControllerInputEvent(QString::fromUtf8(device), QString::fromUtf8(name), pressed,
                                     QStringLiteral("Arcade Stick"), INPUT_BUTTON);
    }

    // Declared before the module so that the folder outlives it.
    pntest::TempDir program;
    std::unique_ptr<TAppServerModule> module;
};

TEST_F(MappingWindowsTest, LearnIgnoresThePressAndFillsTheRowOnRelease)
{
    // Entry 0 already ties button 3 of stick-1 to lamp, so one press can show both the live map
    // acting and the dialog waiting. Entry 1 has only a key and is the one that learns; entry 2
    // has an input to fall back to when its learning is cancelled.
    writeMapping(mapping({entry(0, "stick-1", "", "3", "lamp", "Arcade Stick"), entry(1, "", "A", "", "", ""),
                          entry(2, "pad-9", "B", "5", "", "Old Pad")}));
    startServer();
    // Empties the pending text, so the later check sees only what the press produced.
    module->Variables()->TakeText();
    TMappingForm form(module.get());
    whenShown<TMappingForm>([&](TMappingForm *f) {
        EXPECT_EQ(f->MappingListView->headerItem()->text(0), QStringLiteral("Variable")) << "opens in the Variable view";
        click(f->lab_key);
        EXPECT_EQ(f->MappingListView->headerItem()->text(0), QStringLiteral("Key"));
        ASSERT_EQ(names(*f), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        // The Key view leaves out entry 0, which has no key, so row 0 here is entry 1 of the map.
        doubleClickRow(*f, 0);
        EXPECT_EQ(row(*f, 0)[2], QStringLiteral("waiting input"));
        input("stick-1", "3", true);
        EXPECT_EQ(row(*f, 0), (QStringList{QStringLiteral("A"), QString(), QStringLiteral("waiting input"), QString()}));
        // The live map acted on the same press.
        EXPECT_EQ(module->Variables()->TakeText(), QStringLiteral("lamp=1\r\n"));
        input("stick-1", "3", false);
        EXPECT_EQ(row(*f, 0),
                  (QStringList{QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("Arcade Stick"), QString()}));
        EXPECT_EQ(f->EditMap->Items(1)->CID, QStringLiteral("stick-1"));
        // The first release ended the waiting, so this one must not replace 3 with 4.
        input("stick-1", "4", false); // learned once only
        EXPECT_EQ(row(*f, 0)[1], QStringLiteral("3"));

        // A click on the list stops waiting and puts the name back.
        doubleClickRow(*f, 1);
        EXPECT_EQ(row(*f, 1)[2], QStringLiteral("waiting input"));
        QTest::mouseClick(f->MappingListView->viewport(), Qt::LeftButton, {}, rowCentre(*f, 0));
        EXPECT_EQ(row(*f, 1)[2], QStringLiteral("Old Pad"));
        // Entry 2 is no longer waiting, so its input must stay 5 after this release.
        input("stick-1", "7", false);
        EXPECT_EQ(row(*f, 1)[1], QStringLiteral("5"));
        click(f->lab_close);
    });
    EXPECT_TRUE(form.Execute(module->DataFolder()));
    // The form still exists here, so the callback must be cleared by the time Execute returns, not
    // just by the destructor.
    EXPECT_FALSE(module->OnControllerLearn) << "the dialog let go of the learn callback";
    // Only entry 1 has changed. Entry 2 keeps its old name, which shows that the "waiting input"
    // text did not end up in the file.
    EXPECT_EQ(mappingFile(), mapping({entry(0, "stick-1", "", "3", "lamp", "Arcade Stick"),
                                      entry(1, "stick-1", "A", "3", "", "Arcade Stick"),
                                      entry(2, "pad-9", "B", "5", "", "Old Pad")}));

    // What the tray window does after OK: the live map takes the new file.
    EXPECT_EQ(module->ControllerMap()->Items(1)->CID, QString());
    // Until this call the live map still has an empty CID for entry 1, since the dialog edits its
    // own EditMap.
    module->ReadSettings();
    EXPECT_EQ(module->ControllerMap()->Items(1)->CID, QStringLiteral("stick-1"));
}

TEST_F(MappingWindowsTest, RemoveAddAndCloseSaveTheEntriesRenumbered)
{
    writeMapping(mapping({entry(0, "s", "", "1", "a", "S"), entry(1, "s", "", "2", "b", "S"),
                          entry(2, "s", "", "3", "c", "S")}));
    startServer();
    TMappingForm form(module.get());
    whenShown<TMappingForm>([&](TMappingForm *f) {
        select(*f, 1);
        click(f->lab_remove);
        EXPECT_EQ(names(*f), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
        // The handler for the inner dialog is set up before the click that opens it, because the
        // click does not return until that dialog has closed.
        whenShown<TVariabelInputForm>([](TVariabelInputForm *v) {
            EXPECT_EQ(v->windowTitle(), QStringLiteral("Variabel"));
            v->e_input->setText(QStringLiteral("d"));
            click(v->lab_key);
        });
        click(f->lab_add);
        EXPECT_EQ(names(*f), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
        // Cancel adds nothing.
        whenShown<TVariabelInputForm>([](TVariabelInputForm *v) {
            v->e_input->setText(QStringLiteral("e"));
            click(v->lab_close);
        });
        click(f->lab_add);
        EXPECT_EQ(f->EditMap->Count(), 3);
        click(f->lab_close);
    });
    EXPECT_TRUE(form.Execute(module->DataFolder()));
    // Entry c moves from number 2 to 1 once b is gone, and d takes number 2 with only its command
    // filled in.
    EXPECT_EQ(mappingFile(), mapping({entry(0, "s", "", "1", "a", "S"), entry(1, "s", "", "3", "c", "S"),
                                      entry(2, "", "", "", "d", "")}));
}

TEST_F(MappingWindowsTest, TheCloseBoxSavesNothingAndLetsGoOfLearning)
{
    const QByteArray before = mapping({entry(0, "s", "", "1", "a", "S"), entry(1, "s", "", "2", "b", "S")});
    writeMapping(before);
    startServer();
    {
        TMappingForm form(module.get());
        // The callback is set by the constructor, before Execute runs.
        EXPECT_TRUE(module->OnControllerLearn);
        whenShown<TMappingForm>([&](TMappingForm *f) {
            select(*f, 0);
            click(f->lab_remove);
            // After the removal b is row 0. It is left waiting, so the dialog closes in the middle
            // of learning.
            doubleClickRow(*f, 0);
            f->close();
        });
        EXPECT_FALSE(form.Execute(module->DataFolder()));
        EXPECT_FALSE(module->OnControllerLearn);
    }
    EXPECT_EQ(mappingFile(), before);
    // A release like this is what the waiting row would have learned from.
    input("s", "2", false); // the dialog is gone: nothing may reach it
    module->ReadSettings();
    EXPECT_EQ(module->ControllerMap()->Count(), 2);
}

TEST_F(MappingWindowsTest, ViewsResetAndAnUnsavableFileKeepTheDialogOpen)
{
    // Entry 0 has a key and a command and shows in both views. Entry 1 has neither and shows in
    // none, yet still counts as an entry. In the Variable view, row 1 is therefore entry 2.
    writeMapping(mapping({entry(0, "s", "K", "1", "both", "S"), entry(1, "", "", "", "", ""),
                          entry(2, "s", "", "X+", "axis", "S")}));
    startServer();
    // A separate folder with a copy of the mapping lets the test delete the save target while the
    // module's own Data folder stays intact.
    QDir(program.path()).mkdir(QStringLiteral("gone"));
    program.write(QStringLiteral("gone/mapping.cfg"), program.read(QStringLiteral("Data/mapping.cfg")));
    TMappingForm form(module.get());
    QString warning;
    whenShown<TMappingForm>([&](TMappingForm *f) {
        EXPECT_EQ(names(*f), (QStringList{QStringLiteral("both"), QStringLiteral("axis")}));
        click(f->lab_key);
        EXPECT_EQ(names(*f), QStringList{QStringLiteral("K")});
        click(f->lab_variable);

        // Reset Input on the selected row; with no row selected it does nothing.
        f->MappingListView->clearSelection();
        // clearSelection() leaves the current item as it is, so the action has to go by the
        // selection. Row 0 keeping its input is checked below.
        f->ResetButton1->trigger();
        select(*f, 1);
        f->ResetButton1->trigger();
        EXPECT_EQ(row(*f, 1), (QStringList{QStringLiteral("axis"), QString(), QString(), QString()}));
        EXPECT_EQ(row(*f, 0)[1], QStringLiteral("1"));

        // The folder goes away before Close: the dialog says so and stays.
        QDir(program.file(QStringLiteral("gone"))).removeRecursively();
        // Must be set up before the click on Close, which blocks while the message box is open.
        whenShown<QMessageBox>([&](QMessageBox *box) {
            warning = box->text();
            box->accept();
        });
        click(f->lab_close);
        EXPECT_TRUE(f->isVisible());
        // Two visible rows plus the blank entry: the failed save dropped nothing from the edited
        // map.
        EXPECT_EQ(f->EditMap->Count(), 3);
        f->close();
    });
    EXPECT_FALSE(form.Execute(program.file(QStringLiteral("gone"))));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("The mapping could not be saved: "))) << warning.toStdString();
}

TEST_F(MappingWindowsTest, AddInTheKeyViewStoresTheCapturedKey)
{
    // No mapping.cfg is written first, so the map starts empty and the added key becomes entry 0.
    // The trailing space in "ENTER " belongs to the key text and is stored with it.
    startServer();
    TMappingForm form(module.get());
    whenShown<TMappingForm>([&](TMappingForm *f) {
        click(f->lab_key);
        whenShown<TKeyInputForm>([](TKeyInputForm *k) {
            QTest::keyClick(k->e_input, Qt::Key_Return);
            click(k->lab_key);
        });
        click(f->lab_add);
        click(f->lab_close);
    });
    EXPECT_TRUE(form.Execute(module->DataFolder()));
    EXPECT_EQ(mappingFile(), mapping({entry(0, "", "ENTER ", "", "", "")}));
}

TEST(KeyInputForm, PressedKeysBuildTheKeyText)
{
    using Keys = std::vector<std::pair<int, Qt::KeyboardModifiers>>;
    const Qt::KeyboardModifiers none;
    // Keys are tapped one after another, not held. A tapped modifier switches on and a second tap
    // switches it off: Ctrl, A, Ctrl goes from [CTRL] to [CTRL] + A to A. Modifiers are written in
    // the order CTRL, ALT, SHIFT whatever the order of taps, and a new ordinary key replaces the
    // last one.
    struct Case {
        Keys keys;
        const char *text;
    } cases[] = {
        {{{Qt::Key_Control, none}}, "[CTRL]"},
        {{{Qt::Key_Control, none}, {Qt::Key_A, none}}, "[CTRL] + A"},
        {{{Qt::Key_Control, none}, {Qt::Key_A, none}, {Qt::Key_Control, none}}, "A"},
        {{{Qt::Key_Shift, none}, {Qt::Key_Alt, none}, {Qt::Key_Control, none}, {Qt::Key_F5, none}},
         "[CTRL][ALT][SHIFT] + F5"},
        {{{Qt::Key_A, none}, {Qt::Key_B, none}}, "B"},
        {{{Qt::Key_Return, none}}, "ENTER "},
        {{{Qt::Key_Escape, none}}, "ESC"},
        {{{Qt::Key_Tab, none}}, "TAB"},
        {{{Qt::Key_Plus, Qt::KeypadModifier}}, "Num +"},
        {{{Qt::Key_A, none}, {Qt::Key_Adiaeresis, none}}, "A"}, // no code: nothing changes
    };
    for (const Case &c : cases) {
        // A fresh form for each case keeps switched-on modifiers from carrying over.
        TKeyInputForm form;
        bool wasOpen = true;
        whenShown<TKeyInputForm>([&](TKeyInputForm *k) {
            EXPECT_EQ(k->windowTitle(), QStringLiteral("New Key"));
            for (const auto &[key, mods] : c.keys)
                QTest::keyClick(k->e_input, Qt::Key(key), mods);
            // Read before the accepting click. Return and Escape would normally close a dialog, so
            // this shows that they were captured as keys instead.
            wasOpen = k->isVisible();
            click(k->lab_key);
        });
        EXPECT_TRUE(form.Execute());
        EXPECT_TRUE(wasOpen) << c.text;
        EXPECT_EQ(form.KeyText.toStdString(), c.text);
    }

    // Keys reach the capture when the form itself has them; Cancel keeps no text.
    TKeyInputForm form;
    QString shownText;
    whenShown<TKeyInputForm>([&](TKeyInputForm *k) {
        // Sent to the form rather than to its input field. The text is read before Cancel, since
        // KeyText is empty afterwards.
        QTest::keyClick(k, Qt::Key_Escape);
        shownText = k->e_input->text();
        click(k->lab_close);
    });
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(shownText, QStringLiteral("ESC"));
    EXPECT_TRUE(form.KeyText.isEmpty());
}

TEST(KeyInputForm, KeyboardAutoRepeatOfAHeldModifierIsIgnored)
{
    // Hold Ctrl (the keyboard repeats it, any number of times), press A.
    for (int repeats : {1, 2, 3}) {
        SCOPED_TRACE(repeats);
        TKeyInputForm form;
        whenShown<TKeyInputForm>([&](TKeyInputForm *k) {
            // The events a keyboard sends, auto-repeat flag included.
            const auto key = [&](bool press, Qt::Key code, Qt::KeyboardModifiers mods, bool repeat = false) {
                // keyClick() releases the key straight away and cannot set the auto-repeat flag,
                // so press and release are sent separately here.
                QTest::simulateEvent(k->e_input, press, code, mods, QString(), repeat);
            };
            key(true, Qt::Key_Control, Qt::ControlModifier);
            for (int i = 0; i < repeats; ++i)
                key(true, Qt::Key_Control, Qt::ControlModifier, true);
            key(true, Qt::Key_A, Qt::ControlModifier);
            key(false, Qt::Key_A, Qt::ControlModifier);
            // Letting go of Ctrl after A must leave the captured text as it is.
            key(false, Qt::Key_Control, Qt::NoModifier);
            click(k->lab_key);
        });
        EXPECT_TRUE(form.Execute());
        EXPECT_EQ(form.KeyText, QStringLiteral("[CTRL] + A"));
    }
}

} // namespace

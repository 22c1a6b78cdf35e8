// The picker dialogs driven through the recording dialog service, the way
// the property panels and the main window reach them.
#include "WorkbenchFixture.h"
#include "designer/model/PnGraphics.h"
#include "designer/workbench/ActionsWin.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/EditGradientWin.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/ObjActionsSetupWin.h"
#include "designer/workbench/PnColorBox.h"

#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Plays the user in the picker dialogs. A test queues a handler with onNext, then calls a module
// method such as SelectColor or EditText; while that call has its dialog open, the handler works
// the widgets and clicks a button, and the call's result is checked afterwards. Where one dialog
// opens another, the outer handler queues the inner one just before the click that opens it. The
// recording service also collects messages and dialog titles over the whole test, so checks on
// them depend on what ran before. The rules grid is tested at the end through the main window's
// project instead of the bare module.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made before the module, which is given this path and so finds the folder in place when
        // it is constructed.
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        module = std::make_unique<TMainModule>(dialogs, dir.path());
    }
    void TearDown() override
    {
        // Ended here, while the temporary folder and the log's file name are still as the module
        // knew them.
        module.reset();
        // The log is reached through a free function and outlives the fixture, so its file name is
        // reset and not carried over from this test's folder.
        PnLog().setFileName(QString());
    }

    // Queues a handler for the next dialog, checked to be of the kind given.
    template <class Form, class Fn> void onNext(Fn fn)
    {
        // The handler is copied into the queue, but whatever it captures by reference must still
        // live when the dialog opens. The ASSERT leaves only this lambda: with a dialog of the
        // wrong kind fn is not run and the test goes on.
        dialogs.DialogHandlers.push_back([fn](QDialog &d) {
            auto *form = dynamic_cast<Form *>(&d);
            ASSERT_NE(form, nullptr) << d.windowTitle().toStdString();
            fn(*form);
        });
    }

    // Sends real key events instead of setText, so the field goes through the same steps as for a
    // user; Return is what submits the text.
    static void typeColor(TColorSelectForm &form, const QString &text)
    {
        form.e_color->clear();
        QTest::keyClicks(form.e_color, text);
        QTest::keyClick(form.e_color, Qt::Key_Return);
    }

    // textCursor() hands out a copy, so moving it has no effect on the memo until it is set back.
    static void setCaret(QPlainTextEdit *memo, int position)
    {
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(position);
        memo->setTextCursor(cursor);
    }

    // Members are destroyed in reverse order: the module, declared last, goes before the dialog
    // service and the folder it was given.
    pntest::TempDir dir;
    TPnRecordingDialogService dialogs;
    std::unique_ptr<TMainModule> module;
};

TEST_F(DialogsTest, ColorTextMovesThePanelAndBadWordsKeepTheColour)
{
    struct Case {
        const char16_t *typed;
        pn::Argb expected;
        const char16_t *shown;
        bool error;
    };
    // Each case starts from 0xFF102030 and lists the typed text, the resulting colour, the text
    // shown after Return and whether a message is due. A colour with a name is shown by it, so
    // #FF00FFFF turns into Aqua, while the half-transparent #80FF0000 keeps its digits instead of
    // becoming Red.
    const Case cases[] = {
        {u"Red", 0xFFFF0000, u"Red", false},
        {u"#80FF0000", 0x80FF0000, u"#80FF0000", false},
        {u"navy", 0xFF000080, u"Navy", false},          // canonical spelling
        {u"#FF00FFFF", 0xFF00FFFF, u"Aqua", false},     // the name wins over digits
        {u"clayellow", 0xFFFFFF00, u"Yellow", false},
        {u"sky", 0xFF102030, u"sky", true},             // kept, text left for correction
        {u"#12345", 0xFF102030, u"#12345", true},
    };
    for (const Case &c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        // Messages pile up over the test, so they are cleared for each case; the titles are not,
        // which is why only the first is checked at the end.
        dialogs.Messages.clear();
        pn::Argb shownAtStart = 0;
        onNext<TColorSelectForm>([&](TColorSelectForm &form) {
            shownAtStart = form.PanelColor();
            typeColor(form, typed);
            EXPECT_EQ(form.PanelColor(), c.expected) << typed.toStdString();
            // fromRgba keeps the alpha, which building a QColor straight from the number would
            // drop: 0x80FF0000 would then be compared as opaque red.
            EXPECT_EQ(QColor::fromRgba(form.PanelColor()), form.ColorPanel1->currentColor());
            EXPECT_EQ(form.e_color->text(), QString::fromUtf16(c.shown));
            form.btn_ok->click();
        });
        // OK returns the panel's colour, not the text: after "sky" the field still reads "sky",
        // but the call gives back 0xFF102030.
        EXPECT_EQ(module->SelectColor(0xFF102030), c.expected) << typed.toStdString();
        EXPECT_EQ(shownAtStart, 0xFF102030u);
        EXPECT_EQ(dialogs.Messages,
                  c.error ? QStringList{QStringLiteral("Error in color format!")} : QStringList{})
            << typed.toStdString();
    }
    EXPECT_EQ(dialogs.DialogTitles.constFirst(), QStringLiteral("Color"));
}

TEST_F(DialogsTest, ColorDialogShowsNamesAndCancelGivesTheColourBack)
{
    onNext<TColorSelectForm>([](TColorSelectForm &form) {
        EXPECT_EQ(form.e_color->text(), QStringLiteral("Red"));
        // An empty field changes nothing and says nothing.
        form.e_color->clear();
        QTest::keyClick(form.e_color, Qt::Key_Return);
        EXPECT_EQ(form.PanelColor(), 0xFFFF0000u);
        // A change on the panel itself reaches the text.
        form.ColorPanel1->setCurrentColor(QColor(0, 0, 255));
        EXPECT_EQ(form.e_color->text(), QStringLiteral("Blue"));
        EXPECT_EQ(form.SelectedColor, 0xFF0000FFu);
        form.btn_cancel->click();
    });
    // The handler had already brought SelectedColor to blue, so getting red back shows that Cancel
    // returns the colour passed in.
    EXPECT_EQ(module->SelectColor(0xFFFF0000), 0xFFFF0000u);
    EXPECT_TRUE(dialogs.Messages.isEmpty());

    // No handler: the dialog counts as cancelled.
    EXPECT_EQ(module->SelectColor(0x01020304), 0x01020304u);

    // Escape inside the panel cancels the dialog and leaves the panel in it.
    onNext<TColorSelectForm>([](TColorSelectForm &form) {
        form.ColorPanel1->setCurrentColor(QColor(0, 0, 255));
        // The panel is a QColorDialog inside the form, and by default a QDialog hides itself on
        // Escape. The key has to end the outer dialog while the panel stays visible in it.
        QTest::keyClick(form.ColorPanel1, Qt::Key_Escape);
        EXPECT_FALSE(form.ColorPanel1->isHidden());
    });
    EXPECT_EQ(module->SelectColor(0xFFFF0000), 0xFFFF0000u);
    // Three calls, three titles: the dialog that had no handler is recorded too.
    EXPECT_EQ(dialogs.DialogTitles.size(), 3);
}

TEST_F(DialogsTest, CopyThenPasteInAnotherDialogKeepsTheColourExactly)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    // The clipboard belongs to the whole application, so text left by an earlier test could
    // otherwise pass for the copied colour.
    clipboard->clear();
    onNext<TColorSelectForm>([](TColorSelectForm &form) {
        form.btn_copyClick();
        form.btn_cancel->click();
    });
    // The dialog is cancelled, yet the copied text stays on the clipboard, with the alpha 7F as
    // its first two digits.
    module->SelectColor(0x7F123456);
    EXPECT_EQ(clipboard->text(), QStringLiteral("#7F123456"));

    onNext<TColorSelectForm>([](TColorSelectForm &form) {
        form.btn_pasteClick();
        EXPECT_EQ(form.e_color->text(), QStringLiteral("#7F123456"));
        form.btn_ok->click();
    });
    // Starting from white, 0x7F123456 can only have come from the paste.
    EXPECT_EQ(module->SelectColor(0xFFFFFFFF), 0x7F123456u);

    // Text that is no colour is refused and the colour stays; an empty
    // clipboard does nothing.
    for (const QString &text : {QStringLiteral("hello"), QString()}) {
        clipboard->setText(text);
        onNext<TColorSelectForm>([](TColorSelectForm &form) {
            form.btn_pasteClick();
            EXPECT_EQ(form.PanelColor(), 0xFF00FF00u);
            form.btn_ok->click();
        });
        EXPECT_EQ(module->SelectColor(0xFF00FF00), 0xFF00FF00u);
    }
    // Two rounds but one message: "hello" is reported, the empty clipboard is passed over in
    // silence.
    EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("Error copying color from clipboard.")});
}

TEST_F(DialogsTest, GradientChangesApplyAtOnceAndSurviveCancel)
{
    PnGradient gradient;
    gradient.Color = 0xFFFF0000;
    gradient.Color1 = 0xFF00FF00;
    gradient.Style = TPnGradientStyle::Radial;
    // The gradient is captured by reference so that the handler can watch the caller's own object
    // change while the dialog is still open.
    onNext<TEditGradientForm>([&](TEditGradientForm &form) {
        // Loading the boxes wrote nothing back.
        EXPECT_EQ(form.cb_color1->color(), 0xFFFF0000u);
        EXPECT_EQ(form.cb_color2->color(), 0xFF00FF00u);
        // The index follows the style: 0 is Linear, 1 is Radial.
        EXPECT_EQ(form.cb_style->currentIndex(), 1);
        form.cb_color2->setColor(0x800000FF);
        EXPECT_EQ(gradient.Color1, 0x800000FFu);
        form.cb_style->setCurrentIndex(0);
        EXPECT_EQ(gradient.Style, TPnGradientStyle::Linear);
        form.btn_cancel->click();
    });
    // Unlike SelectColor, this edits the object passed in, so Cancel has nothing to give back and
    // both changes made in the handler remain.
    module->EditGradient(gradient);
    EXPECT_EQ(gradient.Color, 0xFFFF0000u);
    EXPECT_EQ(gradient.Color1, 0x800000FFu);
    EXPECT_EQ(gradient.Style, TPnGradientStyle::Linear);

    onNext<TEditGradientForm>([](TEditGradientForm &form) {
        EXPECT_EQ(form.cb_style->currentIndex(), 0);
        form.cb_color1->setColor(0xFFFFFFFF);
        form.btn_ok->click();
    });
    module->EditGradient(gradient);
    EXPECT_EQ(gradient.Color, 0xFFFFFFFFu);
    EXPECT_EQ(gradient.Color1, 0x800000FFu);
    EXPECT_EQ(dialogs.DialogTitles.constFirst(), QStringLiteral("Gradient"));
}

TEST_F(DialogsTest, AddVariablePutsTheNameInBracesAtTheCaret)
{
    // The doubled name is deliberate: the picker lists the names as they come, neither sorted nor
    // merged.
    module->VariableNames = {QStringLiteral("mem"), QStringLiteral("cpu"), QStringLiteral("mem")};
    onNext<TEditTextForm>([this](TEditTextForm &form) {
        setCaret(form.MemoText, 1);
        // Queued before the click on btn_var, because that click returns only after the picker has
        // closed.
        onNext<TVariablesForm>([](TVariablesForm &picker) {
            QStringList listed;
            for (int i = 0; i < picker.VariablesListBox->count(); ++i)
                listed << picker.VariablesListBox->item(i)->text();
            EXPECT_EQ(listed, (QStringList{QStringLiteral("mem"), QStringLiteral("cpu"), QStringLiteral("mem")}));
            picker.VariablesListBox->setCurrentRow(1);
            picker.btn_ok->click();
        });
        form.btn_var->click();
        EXPECT_EQ(form.MemoText->toPlainText(), QStringLiteral("a{cpu}b"));
        // One character before the caret plus the five of "{cpu}" make 6.
        EXPECT_EQ(form.MemoText->textCursor().position(), 6) << "the caret stands after the name";

        // Picked by a double-click, beside a selection that stays whole.
        QTextCursor cursor = form.MemoText->textCursor();
        cursor.setPosition(0);
        // Selects the "a", with the caret at 1. The name goes in at the caret and does not replace
        // the selection, giving "a{mem}{cpu}b".
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        form.MemoText->setTextCursor(cursor);
        onNext<TVariablesForm>([](TVariablesForm &picker) {
            QListWidgetItem *item = picker.VariablesListBox->item(0);
            emit picker.VariablesListBox->itemDoubleClicked(item);
        });
        form.btn_var->click();
        EXPECT_EQ(form.MemoText->toPlainText(), QStringLiteral("a{mem}{cpu}b"));
        form.btn_ok->click();
    });
    EXPECT_EQ(module->EditText(QStringLiteral("ab")), QStringLiteral("a{mem}{cpu}b"));
    EXPECT_EQ(dialogs.DialogTitles,
              (QStringList{QStringLiteral("Text"), QStringLiteral("Variables"), QStringLiteral("Variables")}));
}

TEST_F(DialogsTest, PickerCancelledOrOkWithoutSelectionLeavesTheMemo)
{
    module->VariableNames = {QStringLiteral("cpu")};
    // Three ways to pick nothing: Cancel, OK with no row chosen, and OK with a current row that is
    // not selected.
    const std::function<void(TVariablesForm &)> pickers[] = {
        [](TVariablesForm &p) { p.btn_cancel->click(); },
        [](TVariablesForm &p) { p.btn_ok->click(); },
        [](TVariablesForm &p) {
            p.VariablesListBox->setCurrentRow(0);
            // Clearing the selection leaves row 0 as the current row, so a picker that went by the
            // current row alone would wrongly return "cpu".
            p.VariablesListBox->clearSelection();
            p.btn_ok->click();
        },
    };
    for (const auto &picker : pickers) {
        // Starts as true, so the check below also fails if the inner handler never ran.
        bool pickerAccepted = true;
        onNext<TEditTextForm>([&](TEditTextForm &form) {
            setCaret(form.MemoText, 1);
            onNext<TVariablesForm>([&](TVariablesForm &p) {
                picker(p);
                pickerAccepted = p.result() == QDialog::Accepted;
            });
            form.btn_var->click();
            EXPECT_EQ(form.MemoText->toPlainText(), QStringLiteral("ab"));
            form.btn_ok->click();
        });
        EXPECT_EQ(module->EditText(QStringLiteral("ab")), QStringLiteral("ab"));
        EXPECT_FALSE(pickerAccepted);

        // The same three ways without the memo between: the module reports no choice as nullopt,
        // not as an empty name.
        onNext<TVariablesForm>(picker);
        EXPECT_EQ(module->PickVariable(), std::nullopt);
    }
    onNext<TVariablesForm>([](TVariablesForm &p) {
        p.VariablesListBox->setCurrentRow(0);
        p.btn_ok->click();
    });
    EXPECT_EQ(module->PickVariable(), QStringLiteral("cpu"));
}

TEST_F(DialogsTest, ActionScriptKeywordsColourAndOkCancel)
{
    onNext<TObjActionsSetupForm>([this](TObjActionsSetupForm &form) {
        EXPECT_EQ(form.mActions->toPlainText(), QString());
        QStringList words;
        for (int i = 0; i < form.ListBox_Actions->count(); ++i)
            words << form.ListBox_Actions->item(i)->text();
        EXPECT_EQ(words.join(u' '), QStringLiteral("UI PLAY WEB RUN VOLUME VOLUME_UP VOLUME_DOWN MUTE MUTE_MIC"));
        auto dbl = [&](const char16_t *word) {
            const auto found = form.ListBox_Actions->findItems(QString::fromUtf16(word), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            emit form.ListBox_Actions->itemDoubleClicked(found.constFirst());
        };
        // In an empty memo the word stands alone; the next one, added after text, is put on a line
        // of its own.
        dbl(u"VOLUME_UP");
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("VOLUME_UP"));
        dbl(u"UI");
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("VOLUME_UP\nUI"));

        // The colour button starts at opaque red and puts its text at the caret.
        setCaret(form.mActions, 12);
        form.mActions->insertPlainText(QStringLiteral(" Label1.TEXTCOLOR="));
        onNext<TColorSelectForm>([](TColorSelectForm &picker) {
            EXPECT_EQ(picker.PanelColor(), 0xFFFF0000u);
            picker.btn_ok->click();
        });
        form.btn_color->click();
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("VOLUME_UP\nUI Label1.TEXTCOLOR=Red"));
        // A cancelled colour dialog inserts nothing.
        onNext<TColorSelectForm>([](TColorSelectForm &picker) {
            typeColor(picker, QStringLiteral("#80FF0000"));
            picker.btn_cancel->click();
        });
        form.btn_color->click();
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("VOLUME_UP\nUI Label1.TEXTCOLOR=Red"));
        form.btn_ok->click();
    });
    // The memo works with "\n" alone, while the script handed back has "\r\n" between its lines.
    EXPECT_EQ(module->EditActionScript(QString()), QStringLiteral("VOLUME_UP\r\nUI Label1.TEXTCOLOR=Red"));

    // A text ending in a line break gets the word on the next line, no gap.
    onNext<TObjActionsSetupForm>([](TObjActionsSetupForm &form) {
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("RUN x\n"));
        // Item 2 is WEB, counted from 0 in the keyword list checked above.
        emit form.ListBox_Actions->itemDoubleClicked(form.ListBox_Actions->item(2));
        EXPECT_EQ(form.mActions->toPlainText(), QStringLiteral("RUN x\nWEB"));
        form.btn_cancel->click();
    });
    // Cancel gives nullopt instead of the old text, so a caller can tell it from a script that was
    // emptied and accepted.
    EXPECT_EQ(module->EditActionScript(QStringLiteral("RUN x\r\n")), std::nullopt);
    EXPECT_EQ(dialogs.DialogTitles.constFirst(), QStringLiteral("Actions"));
}

using RulesDialog = pntest::WorkbenchTest;

TEST_F(RulesDialog, EditsReachTheContainerAndItsFileWithoutCancel)
{
    TPnProjectContainer &project = window->Project();
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &form = dynamic_cast<TActionsForm &>(d);
        EXPECT_EQ(form.sg_GridList->rowCount(), 0);
        form.btn_add->click();
        ASSERT_EQ(form.sg_GridList->rowCount(), 1);
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(form.sg_GridList->item(0, column)->text(), QString());
        form.sg_GridList->item(0, 0)->setText(QStringLiteral("cpu"));
        form.sg_GridList->item(0, 1)->setText(QStringLiteral("90"));
        form.sg_GridList->item(0, 2)->setText(QStringLiteral("UI Label1.TEXT=hot"));
        // Adding a row refills the grid from the project's rules, so "cpu" is still there only
        // because setting the cell had already written it back.
        form.btn_add->click();
        EXPECT_EQ(form.sg_GridList->rowCount(), 2);
        EXPECT_EQ(form.sg_GridList->item(0, 0)->text(), QStringLiteral("cpu")) << "the grid is refilled";
        // Closed with the window's own close, not "Close": the edits stay.
        form.reject();
    });
    project.EditActions();
    ASSERT_EQ(project.Actions.size(), 2u);
    EXPECT_EQ(project.Actions[0]->Variable, QStringLiteral("cpu"));
    EXPECT_EQ(project.Actions[0]->Value, QStringLiteral("90"));
    EXPECT_EQ(project.Actions[0]->Actions, QStringLiteral("UI Label1.TEXT=hot"));
    // The second rule was added but never filled in, so these are the defaults of a new rule.
    EXPECT_EQ(project.Actions[1]->ActionType, QStringLiteral("="));
    EXPECT_TRUE(project.Actions[1]->Enabled);
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Actions")});

    // Ending the edit of one cell writes back the whole row.
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &form = dynamic_cast<TActionsForm &>(d);
        ASSERT_EQ(form.sg_GridList->rowCount(), 2);
        {
            // Blocks the grid's change signals for these two cells, so neither is written back
            // yet. The later change to column 1, made after the block ends, must carry all three
            // into the rule.
            const QSignalBlocker quiet(form.sg_GridList);
            form.sg_GridList->item(1, 0)->setText(QStringLiteral("vol"));
            form.sg_GridList->item(1, 2)->setText(QStringLiteral("MUTE"));
        }
        form.sg_GridList->item(1, 1)->setText(QStringLiteral("0"));
        form.btn_ok->click();
    });
    project.EditActions();
    EXPECT_EQ(project.Actions[1]->Variable, QStringLiteral("vol"));
    EXPECT_EQ(project.Actions[1]->Value, QStringLiteral("0"));
    EXPECT_EQ(project.Actions[1]->Actions, QStringLiteral("MUTE"));

    ASSERT_TRUE(project.SaveToFile(dir.file(QStringLiteral("rules.json"))).ok());
    auto saved = pn::parseJson(dir.read(QStringLiteral("rules.json")));
    ASSERT_TRUE(saved.ok());
    // The rules are compared as an array, so their order counts as well as their values, including
    // the type and enabled fields that were never typed in.
    const pn::Json expected = pn::Json::parse(R"([
        {"variable": "cpu", "value": "90", "action": "UI Label1.TEXT=hot", "type": "=", "enabled": true},
        {"variable": "vol", "value": "0", "action": "MUTE", "type": "=", "enabled": true}])");
    EXPECT_EQ(saved.value().at("actions"), expected);
}

} // namespace

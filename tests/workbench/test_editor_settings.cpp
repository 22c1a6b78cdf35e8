// The settings store, editor.cfg on disk and the Editor Settings dialog.
#include "WorkbenchFixture.h"
#include "designer/workbench/EditorSettingsWin.h"
#include "designer/workbench/PnColorBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using pntest::TempDir;

// Items is filled by hand, so the line rules are checked apart from file loading. Names match
// without regard to letter case, so "debug" and "DEBUG" both reach "Debug=true"; a value that is
// missing, empty or of the wrong form gives way to the caller's default.
TEST(PnSettings, ReadsFollowTheLineRules)
{
    TPnSettings s;
    // The bare "novalue" stands ahead of "novalue=seen" on purpose: a read has to step past the
    // line without "=" and go on to the later one. "size=abc" serves twice, as a bad integer and
    // as a bad float.
    s.Items = {QStringLiteral("Debug=true"), QStringLiteral("flag=True"), QStringLiteral("novalue"),
               QStringLiteral("novalue=seen"), QStringLiteral("size=abc"), QStringLiteral("empty="),
               QStringLiteral("color=Red"), QStringLiteral("badcolor=notacolor"), QStringLiteral("f=2.5"),
               QStringLiteral("hex=$10")};
    struct Case {
        const char *name;
        QString value;
    } cases[] = {
        {"debug", s.ReadString(QStringLiteral("debug"), QStringLiteral("d"))},
        {"line without = never matches", s.ReadString(QStringLiteral("novalue"), QStringLiteral("d"))},
        {"empty value gives default", s.ReadString(QStringLiteral("empty"), QStringLiteral("d"))},
        {"empty name gives default", s.ReadString(QString(), QStringLiteral("d"))},
        {"missing name gives default", s.ReadString(QStringLiteral("nothing"), QStringLiteral("d"))},
    };
    // Paired with cases by index, so a case added there needs its expected value here at the same
    // position.
    const QString expected[] = {QStringLiteral("true"), QStringLiteral("seen"), QStringLiteral("d"),
                                QStringLiteral("d"), QStringLiteral("d")};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].value, expected[i]) << cases[i].name;

    EXPECT_TRUE(s.ReadBool(QStringLiteral("DEBUG")));
    EXPECT_FALSE(s.ReadBool(QStringLiteral("flag"))) << "the value compares with its letter case";
    EXPECT_FALSE(s.ReadBool(QStringLiteral("missing")));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("size"), 8), 8);
    // A leading "$" marks hexadecimal: $10 is 1 * 16 + 0 = 16. Getting 8 would mean that the text
    // was refused and the default returned.
    EXPECT_EQ(s.ReadInteger(QStringLiteral("hex"), 8), 16);
    // A colour name comes back as opaque ARGB, with FF in the top byte. The default of 0 differs
    // from red, so a failed lookup can't pass here.
    EXPECT_EQ(s.ReadColor(QStringLiteral("color"), 0), 0xFFFF0000u);
    EXPECT_EQ(s.ReadColor(QStringLiteral("badcolor"), 0xFF26BAF4), 0xFF26BAF4u);
    EXPECT_FLOAT_EQ(s.ReadFloat(QStringLiteral("f"), 1), 2.5f);
    EXPECT_FLOAT_EQ(s.ReadFloat(QStringLiteral("size"), 1.5f), 1.5f);
}

TEST(PnSettings, WritesAppendReplaceAndDelete)
{
    TPnSettings s;
    s.Items = {QStringLiteral("other=1"), QStringLiteral("Editor_Box_Size=8"), QStringLiteral("# comment")};
    s.WriteString(QStringLiteral("editor_box_size"), QStringLiteral("abc"));
    s.WriteBool(QStringLiteral("debug"), true);
    s.WriteColor(QStringLiteral("editor_select_color"), 0x80FF0000);
    s.WriteString(QString(), QStringLiteral("ignored"));
    // A replaced line keeps its place and the spelling of its stored name, here "Editor_Box_Size";
    // new names go to the end in the order of writing. The half transparent red is written as
    // #AARRGGBB, and the write with an empty name adds no line.
    EXPECT_EQ(s.Items, (QStringList{QStringLiteral("other=1"), QStringLiteral("Editor_Box_Size=abc"),
                                    QStringLiteral("# comment"), QStringLiteral("debug=true"),
                                    QStringLiteral("editor_select_color=#80FF0000")}));
    // What an empty value does depends on the list: for a name already there it removes the line,
    // so the next read gives the default, while for a new name it appends "newname=".
    s.WriteString(QStringLiteral("EDITOR_BOX_SIZE"), QString());
    EXPECT_FALSE(s.Items.contains(QStringLiteral("Editor_Box_Size=abc")));
    EXPECT_EQ(s.ReadString(QStringLiteral("editor_box_size"), QStringLiteral("15")), QStringLiteral("15"));
    s.WriteString(QStringLiteral("newname"), QString());
    EXPECT_TRUE(s.Items.contains(QStringLiteral("newname="))) << "a new empty value is written as name=";
}

TEST(PnSettings, FileKeepsBomOrderAndOtherLines)
{
    TempDir dir;
    const QString withBom = dir.file(QStringLiteral("bom.cfg"));
    // The mark EF BB BF makes this file UTF-8, where C3 A9 is one letter. The line ends are mixed,
    // and one line has no "=", to show what a load and save keep and what they change.
    dir.write(QStringLiteral("bom.cfg"), QByteArray("\xEF\xBB\xBFzeta=1\r\nunknown line\nalpha=\xC3\xA9\r\n"));
    TPnSettings s;
    ASSERT_TRUE(s.LoadFromFile(withBom).ok());
    EXPECT_TRUE(s.HasByteOrderMark());
    EXPECT_EQ(s.ReadString(QStringLiteral("alpha"), QString()), QStringLiteral("\u00E9"));
    s.WriteInteger(QStringLiteral("editor_box_size"), 8);
    ASSERT_TRUE(s.SaveToFile(withBom).ok());
    // Saving ends the lines with CR LF, so the lone LF after "unknown line" gains a CR. Order,
    // mark and the unreadable line survive, and the new setting comes last.
    EXPECT_EQ(dir.read(QStringLiteral("bom.cfg")),
              QByteArray("\xEF\xBB\xBFzeta=1\r\nunknown line\r\nalpha=\xC3\xA9\r\neditor_box_size=8\r\n"));

    // Without a mark: Windows-1252 bytes read, written back without a mark.
    dir.write(QStringLiteral("plain.cfg"), QByteArray("name=caf\xE9\n"));
    TPnSettings plain;
    ASSERT_TRUE(plain.LoadFromFile(dir.file(QStringLiteral("plain.cfg"))).ok());
    EXPECT_FALSE(plain.HasByteOrderMark());
    EXPECT_EQ(plain.ReadString(QStringLiteral("name"), QString()), QStringLiteral("caf\u00E9"));
    ASSERT_TRUE(plain.SaveToFile(dir.file(QStringLiteral("plain.cfg"))).ok());
    EXPECT_FALSE(dir.read(QStringLiteral("plain.cfg")).startsWith("\xEF\xBB\xBF"));

    // A missing file leaves the list alone.
    TPnSettings kept;
    kept.Items = {QStringLiteral("a=1")};
    // A missing file counts as success, so a caller can't tell from the result whether settings
    // were read.
    EXPECT_TRUE(kept.LoadFromFile(dir.file(QStringLiteral("missing.cfg"))).ok());
    EXPECT_EQ(kept.Items, QStringList{QStringLiteral("a=1")});
}

TEST(PnSettings, SaveIntoAMissingFolderFails)
{
    TempDir dir;
    TPnSettings s;
    s.WriteBool(QStringLiteral("debug"), true);
    // Saving does not make the folders on the way to the file; the caller has to have them in
    // place.
    EXPECT_FALSE(s.SaveToFile(dir.file(QStringLiteral("no/such/folder/editor.cfg"))).ok());
}

class EditorSettingsDialog : public pntest::WorkbenchTest {};

TEST_F(EditorSettingsDialog, OkWritesSavesAndAppliesAtOnce)
{
    TPnSettings &settings = *module->Settings;
    // The handler is queued before the click because the dialog opens and closes within it; the
    // checks after the click already see the result.
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &form = dynamic_cast<TEditorSettingsForm &>(d);
        EXPECT_EQ(form.e_select_box_size->text(), QStringLiteral("8"));
        EXPECT_EQ(form.cb_color_box->color(), kDefaultSelectColor);
        EXPECT_FALSE(form.cb_design_frame->isChecked());
        form.e_select_box_size->setText(QStringLiteral("abc"));
        form.cb_color_box->setColor(0xFFFF0000);
        form.cb_design_frame->setChecked(true);
        form.cb_debug_log->setChecked(true);
        form.btn_ok->click();
    });
    window->btn_settings->click();
    EXPECT_EQ(dialogs.DialogTitles, QStringList{QStringLiteral("Editor Settings")});
    // The text is stored as typed, even when it is no number. The fallback is applied at reading,
    // which is why the store holds "abc" while BoxSize() gives 8.
    EXPECT_EQ(settings.ReadString(QStringLiteral("editor_box_size"), QString()), QStringLiteral("abc"));
    EXPECT_EQ(window->BoxSize(), 8) << "a box size that is no number reads as 8";
    EXPECT_EQ(window->SelectFrameColor(), 0xFFFF0000u);
    EXPECT_TRUE(window->Project().DesignFrame);
    const QByteArray file = dir.read(QStringLiteral("Data/editor.cfg"));
    EXPECT_TRUE(file.contains("editor_box_size=abc\r\n"));
    EXPECT_TRUE(file.contains("debug=true\r\n"));
    EXPECT_TRUE(file.contains("editor_select_color=Red\r\n"));

    // The next opening shows what was typed; an emptied size shows "15".
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &form = dynamic_cast<TEditorSettingsForm &>(d);
        EXPECT_EQ(form.e_select_box_size->text(), QStringLiteral("abc"));
        // Clearing the field writes an empty value, and for a name already in the list that
        // removes its line.
        form.e_select_box_size->clear();
        form.btn_ok->click();
    });
    window->btn_settings->click();
    EXPECT_FALSE(settings.Items.join(u'\n').contains(QStringLiteral("editor_box_size")));
    // With the line gone the dialog falls back to 15, which differs from the 8 the window uses for
    // a value that is no number.
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        EXPECT_EQ(dynamic_cast<TEditorSettingsForm &>(d).e_select_box_size->text(), QStringLiteral("15"));
    });
    window->btn_settings->click();
}

TEST_F(EditorSettingsDialog, CancelWritesNothing)
{
    const QStringList before = module->Settings->Items;
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &form = dynamic_cast<TEditorSettingsForm &>(d);
        form.e_select_box_size->setText(QStringLiteral("20"));
        form.btn_cancel->click();
    });
    window->btn_settings->click();
    EXPECT_EQ(module->Settings->Items, before);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Data/editor.cfg"))));
}

TEST(EditorSettingsFile, AnUnreadableEditorCfgIsNotReplacedByTheDialogEither)
{
    TempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    // 9 bytes of text and 4,194,304 of filler make 4,194,313, just over 4 MiB. The file has to be
    // on disk before the module is built, so this test makes its own module and window without the
    // fixture.
    const QByteArray tooLarge = "keep=me\r\n" + QByteArray(4 * 1024 * 1024, '#');
    dir.write(QStringLiteral("Data/editor.cfg"), tooLarge);
    pntest::registerAllKinds();
    TPnRecordingDialogService dialogs;
    TDataModuleStyle style;
    {
        TMainModule module(dialogs, dir.path());
        // The window refers to the module, so it is declared after it and destroyed first. The
        // block ends before the file is compared, so a write during teardown would be noticed too.
        TMainForm window(module, style, QString());
        // Drops what was reported during start, so the single message counted below comes from the
        // dialog.
        dialogs.Messages.clear();
        dialogs.DialogHandlers.push_back([](QDialog &d) {
            auto &form = dynamic_cast<TEditorSettingsForm &>(d);
            QTest::mouseClick(form.cb_design_frame, Qt::LeftButton);
            QTest::mouseClick(form.btn_ok, Qt::LeftButton);
        });
        QTest::mouseClick(window.btn_settings, Qt::LeftButton);
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_TRUE(dialogs.Messages[0].startsWith(QStringLiteral("editor.cfg is left as it was")));
    }
    EXPECT_EQ(dir.read(QStringLiteral("Data/editor.cfg")), tooLarge);
    PnLog().setFileName(QString());
}

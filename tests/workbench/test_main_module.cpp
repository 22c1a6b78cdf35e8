// Start-up of the data module: data folder, first-start settings, log
// file, variable names, editor.cfg saved at the end.
#include "common/LogFile.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using pntest::TempDir;

namespace {

// GoogleTest builds a new fixture for each test, so the folder and the recorded messages start
// empty. The log and the environment variable belong to the whole process and have to be put back
// by hand.
class MainModuleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This runs before the members are destroyed, so the log no longer names a file inside the
        // temporary folder when that folder goes away.
        PnLog().setFileName(QString());
        PnLog().setDebugEnabled(true);
        qunsetenv("XDG_DATA_HOME");
    }
    TempDir dir;
    TPnRecordingDialogService dialogs;
};

} // namespace

TEST_F(MainModuleTest, FirstStartUsesDataBesideProgramAndWritesEditorCfgAtEnd)
{
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    // Points at a folder that does not exist yet, so any use of it would create it and show up in
    // the check after the block.
    qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("home")).toUtf8());
    {
        // The inner block ends the module's life, because editor.cfg is written on destruction.
        // Inside it the file must still be absent; after it the file must hold the two default
        // settings.
        TMainModule module(dialogs, dir.path());
        EXPECT_EQ(module.DataFolder, dir.file(QStringLiteral("Data")));
        EXPECT_EQ(module.UiFolder, dir.file(QStringLiteral("Data/ui")));
        EXPECT_EQ(module.VariablesFolder, dir.file(QStringLiteral("Data/variables")));
        EXPECT_FALSE(QFileInfo::exists(module.UiFolder)) << "the designer creates no sub-folder";
        EXPECT_EQ(module.Settings->Items,
                  (QStringList{QStringLiteral("editor_box_size=8"), QStringLiteral("editor_select_color=#FF26BAF4")}));
        EXPECT_EQ(PnLog().FileName(), dir.file(QStringLiteral("Data/editor_log.txt")));
        EXPECT_FALSE(PnLog().DebugEnabled());
        EXPECT_FALSE(QFileInfo::exists(module.SettingsPath()));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("home")))) << "the home folder is neither used nor made";
    EXPECT_EQ(dir.read(QStringLiteral("Data/editor.cfg")),
              QByteArray("editor_box_size=8\r\neditor_select_color=#FF26BAF4\r\n"));
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

// The program folder is a separate, empty one, so there is no Data folder beside the program and
// the home folder has to be chosen.
TEST_F(MainModuleTest, WithoutDataFolderUsesHomeAndReadsDebugFlag)
{
    const QString home = dir.file(QStringLiteral("home"));
    qputenv("XDG_DATA_HOME", home.toUtf8());
    // Opening a QFile for writing does not create missing folders, so this has to come first.
    QDir().mkpath(home + QStringLiteral("/Panelon"));
    pntest::TempDir appDir;
    QFile cfg(home + QStringLiteral("/Panelon/editor.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("Debug=true\r\nkeep=me\r\n");
    cfg.close();
    {
        TMainModule module(dialogs, appDir.path());
        EXPECT_EQ(module.DataFolder, home + QStringLiteral("/Panelon"));
        EXPECT_TRUE(PnLog().DebugEnabled());
        module.Settings->WriteBool(QStringLiteral("editor_design_frame"), true);
    }
    QFile back(home + QStringLiteral("/Panelon/editor.cfg"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The old lines keep their order and spelling and the new one is appended. The first-start
    // defaults are not added, since a settings file was already there.
    EXPECT_EQ(back.readAll(), QByteArray("Debug=true\r\nkeep=me\r\neditor_design_frame=true\r\n"));
}

TEST_F(MainModuleTest, VariableNamesComeFromDatFilesInFileOrder)
{
    QDir(dir.path()).mkpath(QStringLiteral("Data/variables"));
    // The literal is split after the byte order mark because a c following \xBF would be read as
    // one more hex digit of the escape.
    dir.write(QStringLiteral("Data/variables/a.dat"), QByteArray("\xEF\xBB\xBF" "cpu\r\nmem\r\n"));
    // This file differs on purpose: plain line feeds, a name already in a.dat, and a lone E9 byte
    // that is not valid UTF-8 but must still arrive as é.
    dir.write(QStringLiteral("Data/variables/b.dat"), QByteArray("cpu\nvol\xE9\n"));
    dir.write(QStringLiteral("Data/variables/notes.txt"), QByteArray("ignored\n"));
    // A folder whose name ends in .dat must not be taken for a variable file.
    QDir(dir.path()).mkpath(QStringLiteral("Data/variables/folder.dat"));
    TMainModule module(dialogs, dir.path());
    // Sorted because the order in which the two files are read is left open. Both entries of cpu
    // must remain, so duplicates are not merged.
    QStringList sorted = module.VariableNames;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("cpu"), QStringLiteral("cpu"), QStringLiteral("mem"),
                                   QStringLiteral("vol\u00E9")}));
    const qsizetype mem = module.VariableNames.indexOf(QStringLiteral("mem"));
    // Guards the index below: indexOf gives -1 when the name is missing, and 0 would leave nothing
    // before it. If a.dat is read first mem is at 1, otherwise at 3, and cpu precedes it either
    // way.
    ASSERT_GT(mem, 0);
    EXPECT_EQ(module.VariableNames[mem - 1], QStringLiteral("cpu")) << "a file's lines stay in order";
}

TEST_F(MainModuleTest, UnwritableEditorCfgAtExitIsLoggedNotThrown)
{
    QDir(dir.path()).mkpath(QStringLiteral("Data/editor.cfg")); // a folder where the file should go
    // Held by pointer so that destruction, and the save within it, can happen inside the
    // EXPECT_NO_THROW.
    auto module = std::make_unique<TMainModule>(dialogs, dir.path());
    EXPECT_NO_THROW(module.reset());
    const QByteArray log = dir.read(QStringLiteral("Data/editor_log.txt"));
    EXPECT_TRUE(log.contains("[ERROR] [Save editor.cfg]")) << log.constData();
}

TEST_F(MainModuleTest, AnEditorCfgThatCouldNotBeReadIsNeverReplacedAtExit)
{
    // Past the settings store's size cap: shown at start, then left alone.
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    const QByteArray tooLarge = "keep=me\r\n" + QByteArray(4 * 1024 * 1024, '#');
    dir.write(QStringLiteral("Data/editor.cfg"), tooLarge);
    {
        TMainModule module(dialogs, dir.path());
        EXPECT_EQ(dialogs.Messages.size(), 1);
        // Changes a setting in memory so there is something new to save. Both the explicit save
        // and the one on destruction must still leave the file's bytes alone.
        module.Settings->WriteBool(QStringLiteral("debug"), true);
        EXPECT_FALSE(module.SaveSettings());
    }
    EXPECT_EQ(dir.read(QStringLiteral("Data/editor.cfg")), tooLarge);
    const QByteArray log = dir.read(QStringLiteral("Data/editor_log.txt"));
    EXPECT_TRUE(log.contains("[ERROR] [Save editor.cfg] editor.cfg is left as it was")) << log.constData();
}

TEST_F(MainModuleTest, AFolderThatCannotBeMadeIsShownAndStartUpGoesOn)
{
    dir.write(QStringLiteral("blocker"), QByteArray("a file where a folder should be"));
    // A folder cannot be created beneath a plain file, so making the data folder is bound to fail.
    qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("blocker/sub")).toUtf8());
    pntest::TempDir appDir;
    std::unique_ptr<TMainModule> module;
    ASSERT_NO_THROW(module = std::make_unique<TMainModule>(dialogs, appDir.path()));
    EXPECT_EQ(dialogs.Messages.size(), 1);
    // The fallback passed here is 0, so an 8 can only come from the default settings, which must
    // be present even without a data folder.
    EXPECT_EQ(module->Settings->ReadInteger(QStringLiteral("editor_box_size"), 0), 8);
    EXPECT_TRUE(module->VariableNames.isEmpty());
    EXPECT_NO_THROW(module.reset()) << "the failed save at the end is only logged";
}

TEST(MainModuleBitmap, Base64IsAWholePngOrEmpty)
{
    EXPECT_TRUE(TMainModule::BitmapToBase64(QImage()).isEmpty());
    QImage image(3, 2, QImage::Format_ARGB32);
    // Half-transparent red, so losing or altering the alpha channel on the way through PNG would
    // show.
    image.fill(0x80FF0000);
    const QString text = TMainModule::BitmapToBase64(image);
    EXPECT_FALSE(text.contains(u'\n'));
    const QByteArray png = QByteArray::fromBase64(text.toLatin1());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    // The decoder may choose another pixel format, so the image is converted before comparing.
    // Coordinates start at 0, which makes (2, 1) the last pixel of the 3 by 2 image.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixel(2, 1), 0x80FF0000u);
}

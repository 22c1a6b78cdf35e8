/*
 * Checks which data folder is chosen, how a folder is created and which names pass as plain file
 * names.
 */
#include "common/DataFolder.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pn;

TEST(DataFolder, BesideProgramWhenPresentElseXdg)
{
    pntest::TempDir dir;
    const QString app = dir.file(QStringLiteral("bin"));
    QDir().mkpath(app);
    qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("xdg")).toUtf8());
    EXPECT_EQ(chooseDataFolder(app), dir.file(QStringLiteral("xdg/Panelon")));

    // Only this folder is new since the first call, so Data beside the program must win over the
    // XDG folder, which is still set.
    QDir().mkpath(app + QStringLiteral("/Data"));
    EXPECT_EQ(chooseDataFolder(app), app + QStringLiteral("/Data"));

    const QString nested = dir.file(QStringLiteral("a/b/c"));
    ASSERT_TRUE(ensureFolder(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(QFileInfo(nested).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(DataFolder, PlainFileNames)
{
    for (const char *ok : {"panel.pnu", "my panel", "a..b"})
        EXPECT_TRUE(isPlainFileName(QString::fromUtf8(ok))) << ok;
    // Separators of both kinds and the colon are refused; dots are refused only as the whole name,
    // so a..b passes above.
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:x"})
        EXPECT_FALSE(isPlainFileName(QString::fromUtf8(bad))) << bad;
}

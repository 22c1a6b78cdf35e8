/*
 * Checks how INI text becomes typed values, how these fill the server's settings, and what is
 * written back. Sections and keys are found without regard to case, and a value that can't be read
 * as a number gives the caller's default. Saving changes the lines that were loaded instead of
 * writing a new file, so comments, order and unknown keys survive. Loading and saving return a
 * result, and a loaded file's value is taken only after ok() has been checked.
 */
#include "server/core/IniFile.h"
#include "server/core/ServerSettings.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using pn::IniFile;

TEST(IniFile, ValuesAndNumbers)
{
    const IniFile ini = IniFile::parse(QStringLiteral(
        "; comment\r\n[tcp]\r\n port = 6000 \r\nHEX1=$10\r\nHEX2=0x1F\r\nBAD=abc\r\nNEG=-3\r\nEMPTY=\r\n"
        "[Server]\r\nSERVERKEY=a,b\r\nQUOTED=\"x y\"\r\nTWO=2\r\nZERO=0\r\nsemi;=kept\r\n"));
    const QString tcp = QStringLiteral("TCP");
    // The default is 7, so BAD, EMPTY and MISSING show the fallback. Both hex forms are read,
    // "$10" as 16 and "0x1F" as 31, and the spaces around the port's key and value don't count.
    const std::vector<std::pair<const char *, int>> ints = {
        {"PORT", 6000}, {"HEX1", 16}, {"HEX2", 31}, {"BAD", 7}, {"NEG", -3}, {"EMPTY", 7}, {"MISSING", 7},
    };
    for (const auto &[key, want] : ints)
        EXPECT_EQ(ini.readInteger(tcp, QString::fromLatin1(key), 7), want) << key;

    const QString server = QStringLiteral("SERVER");
    EXPECT_EQ(ini.readString(server, QStringLiteral("serverkey"), QString()), QStringLiteral("a,b"));
    EXPECT_EQ(ini.readString(server, QStringLiteral("QUOTED"), QString()), QStringLiteral("x y"));
    // A number other than zero is true. Text that is no number, such as "a,b", gives the default,
    // which is why it is asked for with both.
    EXPECT_TRUE(ini.readBool(server, QStringLiteral("TWO"), false));
    EXPECT_FALSE(ini.readBool(server, QStringLiteral("ZERO"), true));
    EXPECT_TRUE(ini.readBool(server, QStringLiteral("SERVERKEY"), true));
    EXPECT_FALSE(ini.readBool(server, QStringLiteral("SERVERKEY"), false));
    // A key of one section is not found in another.
    EXPECT_FALSE(ini.value(server, QStringLiteral("PORT")).has_value());
}

TEST(IniFile, SettingsTable)
{
    struct Case {
        const char *text;
        int port, maxConnections;
        bool blockKey, debugLog, toKey;
        const char *defaultUi;
    };
    // The empty text shows the defaults. In the last row "yes" and the empty value are no numbers,
    // so BLOCKKEY stays false and DEBUGLOG stays true.
    const std::vector<Case> cases = {
        {"", 5577, 40, false, true, false, "default.pnu"},
        {"[TCP]\nPORT=abc\n", 5577, 40, false, true, false, "default.pnu"},
        {"[TCP]\nPORT=$10\nMAXCONNECTIONS=0x05\n", 16, 5, false, true, false, "default.pnu"},
        {"[SERVER]\nBLOCKKEY=2\nDEBUGLOG=0\nDEFAULTUI=main.pnu\n[CONTROLLER]\nTOKEY=1\n", 5577, 40, true, false,
         true, "main.pnu"},
        {"[SERVER]\nBLOCKKEY=yes\nDEBUGLOG=\n", 5577, 40, false, true, false, "default.pnu"},
    };
    for (const Case &c : cases) {
        const TServerSettings s = readServerSettings(IniFile::parse(QString::fromLatin1(c.text)));
        EXPECT_EQ(s.Port, c.port) << c.text;
        EXPECT_EQ(s.MaxConnections, c.maxConnections) << c.text;
        EXPECT_EQ(s.BlockKey, c.blockKey) << c.text;
        EXPECT_EQ(s.DebugLog, c.debugLog) << c.text;
        EXPECT_EQ(s.ControllerToKey, c.toKey) << c.text;
        EXPECT_EQ(s.DefaultUi, QString::fromLatin1(c.defaultUi)) << c.text;
        EXPECT_TRUE(s.ServerKey.isEmpty());
    }
}

TEST(IniFile, SavingKeepsWhatItDoesNotKnow)
{
    pntest::TempDir dir;
    dir.write(QStringLiteral("setup.ini"),
              "; written by hand\n[TCP]\nport=5577\nMAXCONNECTIONS=40\n\n[SERVER]\nSERVERKEY=a,b\nFUTURE=1\n\n"
              "[Plugins]\nLIST=x;y\n");
    auto loaded = IniFile::load(dir.file(QStringLiteral("setup.ini")));
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    IniFile ini = loaded.value();
    ini.writeInteger(QStringLiteral("TCP"), QStringLiteral("PORT"), 6000);
    ini.writeBool(QStringLiteral("SERVER"), QStringLiteral("BLOCKKEY"), true);
    ini.writeBool(QStringLiteral("CONTROLLER"), QStringLiteral("TOKEY"), false);
    ASSERT_TRUE(ini.save(dir.file(QStringLiteral("setup.ini"))).ok());

    // Line ends become CR LF throughout, and "port" keeps its spelling though it was written as
    // PORT. BLOCKKEY goes behind the last key of its section, ahead of the blank line; the new
    // section is added at the end after a blank line.
    EXPECT_EQ(dir.read(QStringLiteral("setup.ini")),
              QByteArray("; written by hand\r\n[TCP]\r\nport=6000\r\nMAXCONNECTIONS=40\r\n\r\n[SERVER]\r\n"
                         "SERVERKEY=a,b\r\nFUTURE=1\r\nBLOCKKEY=1\r\n\r\n[Plugins]\r\nLIST=x;y\r\n\r\n"
                         "[CONTROLLER]\r\nTOKEY=0\r\n"));
    // Only the owner may read and write the file. Qt reports the rights of the owner and of the
    // current user separately, and here both are the same account.
    EXPECT_EQ(QFile::permissions(dir.file(QStringLiteral("setup.ini"))),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(IniFile, MissingFileIsAFailure)
{
    pntest::TempDir dir;
    // A missing file is not passed off as an empty one.
    EXPECT_FALSE(IniFile::load(dir.file(QStringLiteral("none.ini"))).ok());
}

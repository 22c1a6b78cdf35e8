/*
 * Checks two server pieces directly, with no server process: how a program path is quoted for an
 * autostart entry, and how the listener manager behaves towards the server that owns it. The
 * manager test works in a temporary folder and runs in order: failed loads, start, object data,
 * one variable. Events and files are then compared once the manager is gone.
 */
#include "platform/autostart/Autostart.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "support/TempDir.h"

#include "common/LogFile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(XdgAutostart, ExecValueQuotesThePath)
{
    // Two layers of escaping add up. Inside the quotes, a double quote, dollar, backtick or
    // backslash gets a backslash, and each backslash is then doubled for the entry's string value.
    // So $HOME gains two backslashes, and one backslash becomes four. A percent sign is doubled,
    // as it would otherwise begin a field code.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/usr/bin/PnServer"), QStringLiteral("\"/usr/bin/PnServer\"")},
        {QStringLiteral("/opt/My Apps/PnServer"), QStringLiteral("\"/opt/My Apps/PnServer\"")},
        {QStringLiteral("/opt/a\"b/$HOME/`x`"), QStringLiteral("\"/opt/a\\\\\"b/\\\\$HOME/\\\\`x\\\\`\"")},
        {QStringLiteral("/opt/back\\slash"), QStringLiteral("\"/opt/back\\\\\\\\slash\"")},
        {QStringLiteral("/opt/100%/PnServer"), QStringLiteral("\"/opt/100%%/PnServer\"")},
    };
    for (const auto &[path, exec] : cases)
        EXPECT_EQ(pn::TXdgAutostart::execValue(path), exec) << path.toStdString();
}

TEST(ListenerManager, ServerFacingInterface)
{
    pntest::TempDir dir;
    PnLog().setFileName(dir.file(QStringLiteral("log.txt")));
    // Declared outside the block because the manager's callback holds a reference to it and must
    // not outlive it.
    std::vector<QString> events;
    {
        TPnListenerManager manager;
        EXPECT_EQ(manager.ListName, QStringLiteral("PN Listeners"));
        EXPECT_EQ(manager.Messenger().VariablesFile, QStringLiteral("pn_variables.dat"));
        manager.setOnListnerEvent([&](const QString &, const QString &, int type, const QString &name,
                                      const QString &value) {
            events.push_back(QString::number(type) + u' ' + name + u'=' + value);
        });
        manager.setVariablesFolder(dir.path());

        manager.LoadFromFile(dir.file(QStringLiteral("missing.cfg")));
        // Cut off after the key, so it exists but does not parse, unlike the missing file above.
        dir.write(QStringLiteral("listeners.cfg"), "{\"kept\": ");
        manager.OnMessage = [](const QString &) {};
        manager.LoadFromFile(dir.file(QStringLiteral("listeners.cfg")));
        manager.StartAll();
        // Just the UTF-8 byte order mark: no variable is stored yet.
        EXPECT_EQ(dir.read(QStringLiteral("pn_variables.dat")), QByteArray("\xEF\xBB\xBF"));

        EXPECT_NO_THROW(manager.ObjectData(QStringLiteral("c1"),
                                           QStringLiteral("{\"NAME\":\"g\",\"HEIGHT\":10,\"WIDTH\":20,\"TOP\":0,\"LEFT\":0}")));
        EXPECT_THROW(manager.ObjectData(QStringLiteral("c1"), QStringLiteral("not json")), std::exception);
        EXPECT_THROW(manager.ObjectData(QStringLiteral("c1"), QStringLiteral("{\"NAME\":1,\"HEIGHT\":1,\"WIDTH\":1}")),
                     std::exception);
        EXPECT_EQ(manager.Count(), 0);
        manager.Messenger().SetVariable(QStringLiteral("l"), QStringLiteral("v"), QStringLiteral("1"));
    }
    // Only SetVariable raised an event; the failed loads, StartAll and the ObjectData calls raised
    // none.
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("700 v=1")});
    // The file could not be read, so nothing replaced the user's file.
    EXPECT_EQ(dir.read(QStringLiteral("listeners.cfg")), QByteArray("{\"kept\": "));
    PnLog().setFileName(QString());
    const QByteArray wanted = QByteArray("#047: Can't open file: ") + dir.file(QStringLiteral("missing.cfg")).toUtf8();
    EXPECT_TRUE(dir.read(QStringLiteral("log.txt")).contains(wanted));
}

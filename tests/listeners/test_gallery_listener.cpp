/*
 * Runs the gallery listener on real files in temporary folders and checks what it sends out. The
 * fixture's messenger callback appends each event to one list in sending order, and the helpers
 * read the last shown entry and the number of pictures back from that list. Start scans the folder
 * and adjusts the settings without showing anything; key commands and UiReady then cause the
 * events the tests compare. Position in the rotation carries over from one command to the next, so
 * the order of steps within a test matters.
 */
#include "server/listeners/PnListenerGalleryObj.h"
#include "server/core/PnProtocol.h"
#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// What the tests keep of a messenger callback; the two leading ids are dropped.
struct Event {
    int type;
    QString name;
    QString value;
};

class GalleryListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n,
                                           const QString &v) { events.push_back({t, n, v}); };
        // Holds every byte value from 0 to 255 once, so a text conversion on the way that alters a
        // zero byte or one above 127 shows up in the comparison.
        for (int i = 0; i < 256; ++i)
            picture.append(char(i));
        pics.write(QStringLiteral("b.png"), picture);
        pics.write(QStringLiteral("A.jpg"), "jpeg");
        // Neither this text file nor the sub-folder made below is a picture, yet both are expected
        // in the list; only the dot file is left out.
        pics.write(QStringLiteral("notes.txt"), "text");
        pics.write(QStringLiteral(".hidden.png"), "hidden");
        QDir(pics.path()).mkdir(QStringLiteral("sub"));
    }
    // The log is detached from its file because logDir goes away with the fixture.
    void TearDown() override { PnLog().setFileName(QString()); }

    // Passes only the command text and the event code; the control name and both parameters stay
    // empty.
    void key(TPnListenerGallery &g, const QString &data, int code = CLIENT_KEYPRESS)
    {
        g.ClientEvent(QStringLiteral("C"), code, QString(), QString(), QString(), data);
    }
    // The entry shown last: its variable and whether a picture went with it.
    QString shown() const
    {
        // Searches from the newest event back. The result is empty when nothing was shown, and
        // also when the listener publishes under a prefix other than "gallery.".
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == EVENT_SET_VARIABLE && it->name == QLatin1String("gallery.filename"))
                return QFileInfo(it->value).fileName();
        return QString();
    }
    // Counts over the whole recording, so a test clears the events first when it wants the count
    // for one step.
    int canvases() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.type == EVENT_CANVAS; }));
    }

    pntest::TempDir pics, logDir, vars;
    QByteArray picture;
    TPnListenerMessenger messenger;
    std::vector<Event> events;
};

TEST_F(GalleryListenerTest, ListsEveryVisibleEntryAndSendsTheFile)
{
    TPnListenerGallery g(&messenger);
    // Folder and prefix are given bare on purpose: after Start the settings read back with a
    // closing slash and a closing dot.
    g.setSettings({pics.path(), 2, QStringLiteral("gallery")});
    g.Start();
    const QString folder = pics.path() + u'/';
    EXPECT_EQ(g.Files(), (QStringList{folder + QStringLiteral("A.jpg"), folder + QStringLiteral("b.png"),
                                      folder + QStringLiteral("notes.txt"), folder + QStringLiteral("sub")}));
    EXPECT_EQ(g.Settings().Folder, folder);
    EXPECT_EQ(g.Settings().Prefix, QStringLiteral("gallery."));
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")),
              QByteArray("gallery.title\r\ngallery.filename\r\ngallery.canvas\r\n"));
    EXPECT_TRUE(events.empty()); // nothing is shown before a UI is ready

    // A step moves before it shows: the position starts at 0, A.jpg, so the first command shows
    // entry 1, b.png.
    key(g, QStringLiteral("GALLERYNEXT"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, QStringLiteral("gallery.title"));
    EXPECT_EQ(events[0].value, folder + QStringLiteral("b.png"));
    EXPECT_EQ(events[1].name, QStringLiteral("gallery.filename"));
    EXPECT_EQ(events[2].type, EVENT_CANVAS);
    EXPECT_EQ(events[2].name, QStringLiteral("gallery.canvas"));
    EXPECT_EQ(canvasBytesFromValue(events[2].value), picture); // every byte unchanged

    const pn::Json saved = g.SaveToJSON();
    // The folder is pasted into the expected JSON unescaped, which holds as long as the temporary
    // path has no quote or backslash. Running does not change "enabled", which stays false.
    EXPECT_EQ(pn::writeJson(saved), (QByteArray(R"({"TPnListenerGallery":{"name":"Gallery","description":"","enabled":false,"folder":")")
                                     + folder.toUtf8() + R"(","refresh":2,"prefix":"gallery."}})"));
}

TEST_F(GalleryListenerTest, StepsWrapBothWays)
{
    TPnListenerGallery g(&messenger);
    g.setSettings({pics.path(), 2, QStringLiteral("gallery")});
    g.Start();
    // UiReady shows the current entry without moving on.
    g.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shown(), QStringLiteral("A.jpg"));

    struct Case {
        const char *data;
        int code;
        const char *shown;
    };
    // Each row starts where the one before ended: from 0 back to 3, on to 0, then two commands on
    // separate lines lead to 2, with the extra word "more" ignored. The last three rows must leave
    // position 2 alone; a step would show "sub".
    const Case cases[] = {
        {"GALLERYPREV", CLIENT_KEYDOWN, "sub"},              // before the first: the last
        {"GALLERYNEXT", CLIENT_KEYUP, "A.jpg"},              // after the last: the first
        {"GALLERYNEXT\r\nGALLERYNEXT more", CLIENT_KEYPRESS, "notes.txt"}, // the text file is sent too
        {"GALLERYNEXT", CLIENT_VALUE, "notes.txt"},          // not a key event
        {"gallerynext", CLIENT_KEYPRESS, "notes.txt"},
        {" GALLERYNEXT", CLIENT_KEYPRESS, "notes.txt"},      // an empty word
    };
    for (const Case &c : cases) {
        key(g, QString::fromLatin1(c.data), c.code);
        EXPECT_EQ(shown(), QString::fromLatin1(c.shown)) << c.data;
    }
    // The sub-folder publishes its variables and no picture.
    events.clear();
    key(g, QStringLiteral("GALLERYNEXT"));
    EXPECT_EQ(shown(), QStringLiteral("sub"));
    EXPECT_EQ(canvases(), 0);
    EXPECT_TRUE(logDir.read(QStringLiteral("log.txt")).contains("Command: Empty?"));

    // A rescan with fewer entries than the index reaches shows the first.
    QDir(pics.path()).rmdir(QStringLiteral("sub"));
    QFile::remove(pics.file(QStringLiteral("notes.txt")));
    // The position is still 3 while the list shrinks to two entries. It falls back to 0; wrapping
    // 3 around 2 would give 1 and show b.png.
    g.ScanFolder();
    g.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shown(), QStringLiteral("A.jpg"));
}

TEST_F(GalleryListenerTest, CommandsRestartTheRotation)
{
    TPnListenerGallery g(&messenger);
    // The period is in minutes: 1 becomes an interval of 60000 ms.
    g.setSettings({pics.path(), 1, QString()});
    g.Start();
    EXPECT_TRUE(g.Timer().isActive());
    EXPECT_EQ(g.Timer().interval(), 60000);
    // After 300 ms about 59700 ms remain, below the 59800 mark; only a restarted timer can be
    // above it again.
    QThread::msleep(300);
    EXPECT_LT(g.Timer().remainingTime(), 59800);
    key(g, QStringLiteral("GALLERYNEXT"));
    EXPECT_GT(g.Timer().remainingTime(), 59800);
    // The helper looks for "gallery.filename", so it finds nothing here although an entry was
    // shown.
    EXPECT_EQ(shown(), QString()); // an empty prefix: bare names
    EXPECT_EQ(events.front().name, QStringLiteral("title"));
    g.Stop();
    EXPECT_FALSE(g.Timer().isActive());

    // A period of 0 never fires, not even after a command.
    g.setSettings({pics.path(), 0, QString()});
    g.Start();
    // A QTimer with interval 0 fires on every pass of the event loop, so the restart after a
    // command must leave it off.
    key(g, QStringLiteral("GALLERYNEXT"));
    EXPECT_FALSE(g.Timer().isActive());
}

// Pictures added while it runs join the rotation; one deleted is skipped
// at its turn, also before the folder's change has been seen: no title
// goes out without its picture.
TEST_F(GalleryListenerTest, FollowsItsFolder)
{
    pntest::TempDir folder;
    // The content carries the file's own name, which lets the check at the end tell one picture
    // from another.
    const auto put = [&](const char *name) { folder.write(QString::fromLatin1(name), QByteArray("picture ") + name); };
    put("a.png");
    put("c.png");
    TPnListenerGallery g(&messenger);
    g.setSettings({folder.path(), 2, QStringLiteral("gallery")});
    g.Start();
    const auto names = [&] {
        QStringList n;
        for (const QString &f : g.Files())
            n.append(QFileInfo(f).fileName());
        return n;
    };
    ASSERT_EQ(names(), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
    g.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shown(), QStringLiteral("a.png"));

    put("b.png");
    // The test never calls ScanFolder here, so the listener has to notice the new file by itself.
    ASSERT_TRUE(pntest::waitUntil([&] { return names().contains(QStringLiteral("b.png")); }))
        << "a picture added while running is not listed";
    // b.png sorts in between at 1 while the shown a.png stays at 0, so it comes next.
    key(g, QStringLiteral("GALLERYNEXT"));
    EXPECT_EQ(shown(), QStringLiteral("b.png"));

    // Deleted and its turn comes at once, before the change is seen.
    QFile::remove(folder.file(QStringLiteral("c.png")));
    // The list still names c.png at 2; the step finds it gone, goes on and wraps to a.png.
    key(g, QStringLiteral("GALLERYNEXT"));
    EXPECT_EQ(shown(), QStringLiteral("a.png"));
    // Deleted while shown: the next show is of the one after it.
    QFile::remove(folder.file(QStringLiteral("a.png")));
    g.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shown(), QStringLiteral("b.png"));
    ASSERT_TRUE(pntest::waitUntil([&] { return names() == QStringList{QStringLiteral("b.png")}; }));

    // Every title went out with its own picture right after it.
    for (size_t i = 0; i < events.size(); ++i) {
        // The file name event is the one directly before the picture; the title precedes both.
        if (events[i].type != EVENT_SET_VARIABLE || events[i].name != QLatin1String("gallery.filename"))
            continue;
        // Stops here when the file name is the last event, since the next line reads the one after
        // it.
        ASSERT_LT(i + 1, events.size());
        EXPECT_EQ(events[i + 1].type, EVENT_CANVAS) << events[i].value.toStdString();
        EXPECT_EQ(canvasBytesFromValue(events[i + 1].value), "picture " + QFileInfo(events[i].value).fileName().toLatin1());
    }
    g.Stop();
}

TEST_F(GalleryListenerTest, MissingFolderKeepsTheEarlierList)
{
    TPnListenerGallery g(&messenger);
    g.setSettings({pics.path(), 2, QStringLiteral("my.pics")});
    g.Start();
    ASSERT_EQ(g.Files().size(), 4);
    g.Stop();
    // The second start points to a folder that does not exist: the listener still runs, logs the
    // error and keeps the four entries of the first scan.
    g.setSettings({pics.file(QStringLiteral("gone")), 2, QStringLiteral("my.pics")});
    g.Start();
    EXPECT_TRUE(g.Running());
    EXPECT_EQ(g.Files().size(), 4);
    EXPECT_EQ(g.Settings().Prefix, QStringLiteral("my.pics")); // holds a dot: unchanged
    EXPECT_TRUE(logDir.read(QStringLiteral("log.txt")).contains(QByteArray(QByteArray("[ERROR] Missing gallery folder: ") + pics.file(QStringLiteral("gone")).toUtf8())));
    g.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    // A prefix that already holds a dot is joined as it stands, so no dot comes before "title".
    EXPECT_EQ(events.front().name, QStringLiteral("my.picstitle"));
}

} // namespace

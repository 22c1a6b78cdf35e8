/*
 * Runs an RSS listener against a local HTTP server and checks the items it reads, the pictures it
 * caches, the events it sends and the failures it logs. The fixture serves feeds under fixed
 * paths, records the messenger's events in order and supplies temporary folders for log, names and
 * pictures. Tests start a listener through startAndRead, except the one that frees it early, and
 * then look at News() or send key commands. Further readings go through FetchFeeds, whose callback
 * tells when the reading is done.
 */
#include "server/listeners/PnListenerRssObj.h"
#include "server/core/PnProtocol.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "support/EventLoop.h"
#include "support/HttpFixtureServer.h"
#include "support/TempDir.h"
#include "ListenerTestData.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct Event {
    int type;
    QString name;
    QString value;
};

// Each test gets a new fixture, so routes, events and cached pictures don't carry over. Listeners
// are locals of the test body and are gone before the messenger they were given.
class RssListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.CacheFolder = cache.path();
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n,
                                           const QString &v) { events.push_back({t, n, v}); };
        // The picture holds each byte value once, including 0, CR and LF. A text conversion or a
        // cut at a zero byte on its way to the cache or the messenger would change it.
        for (int i = 0; i < 256; ++i)
            logo.append(char(i));
        // The feed files carry a placeholder for the picture address, because the server's own
        // address is known only at run time.
        const auto fixture = [&](const char *name) {
            return pn::readFileBytes(pntest::listenerData(QString::fromLatin1(name))).value().replace("IMAGE_BASE", server.base().toUtf8());
        };
        server.route("/a.xml", {200, fixture("rss_feed.xml"), "application/rss+xml"});
        server.route("/b.xml", {200, "this is not XML <", "text/plain"});
        server.route("/c.xml", {200, fixture("rss_feed2.xml"), "application/rss+xml"});
        server.route("/d.xml", {200, "<rss><nochannel/></rss>", "application/rss+xml"});
        server.route("/img/logo", {200, logo, "image/png"});
    }
    void TearDown() override { PnLog().setFileName(QString()); }

    // Starts and waits until the first reading is in place.
    void startAndRead(TPnListenerRSS &rss, const QStringList &paths, int showSeconds = 30)
    {
        QString servers;
        // The listener takes its addresses as one text with a CRLF after each. A full address is
        // passed on as it stands, which lets a test name a port outside the fixture's server.
        for (const QString &p : paths)
            servers += (p.startsWith(QLatin1String("http")) ? p : server.base() + p) + QStringLiteral("\r\n");
        rss.setSettings({servers, 20, showSeconds});
        rss.Start();
        // The names are written once the first reading is over, so content in this file is the
        // signal. It works only if the file was empty or absent before Start.
        ASSERT_TRUE(pntest::waitUntil([&] { return !vars.read(QStringLiteral("pn_variables.dat")).isEmpty(); }));
    }
    void key(TPnListenerRSS &rss, const char *data, int code = CLIENT_KEYPRESS)
    {
        rss.ClientEvent(QStringLiteral("C"), code, QString(), QString(), QString(), QString::fromLatin1(data));
    }
    QString shownTitle() const
    {
        // Searching from the end finds the title shown last. "(none)" keeps "nothing shown yet"
        // apart from an item whose title is empty.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == EVENT_SET_VARIABLE && it->name == QLatin1String("rss.title"))
                return it->value;
        return QStringLiteral("(none)");
    }
    QByteArray log() const { return logDir.read(QStringLiteral("log.txt")); }

    pntest::HttpFixtureServer server;
    pntest::TempDir logDir, vars, cache;
    QByteArray logo;
    TPnListenerMessenger messenger;
    std::vector<Event> events;
};

TEST_F(RssListenerTest, FeedsReadInAddressOrderBesideFailedOnes)
{
    TPnListenerRSS rss(&messenger);
    // Four of the six addresses fail, each in its own way: no XML, no such page, a closed port, no
    // channel. The first gives three items and the last gives one, which makes the four expected
    // below.
    startAndRead(rss, {QStringLiteral("/a.xml"), QStringLiteral("/b.xml"), QStringLiteral("/missing.xml"),
                       QStringLiteral("http://127.0.0.1:1/closed.xml"), QStringLiteral("/d.xml"),
                       QStringLiteral("/c.xml")});
    const auto news = rss.News();
    ASSERT_EQ(news.size(), 4u);
    const QString logoFile = cache.file(QStringLiteral("logo.jpg"));
    struct Expected {
        const char *title;
        QString description;
        const char *channel;
        QString image;
    };
    // A channel's picture applies to the items that come after it in the feed, which is why the
    // first item has none and the next two share one file.
    const Expected expected[] = {
        {"First", QStringLiteral("line one\rline two"), "Local News", QString()}, // before the channel's image
        {"", QStringLiteral("no title"), "Local News", logoFile},
        {"Third", QStringLiteral("<b>bold</b>"), "Local News", logoFile},
        {"Other 1", QString(), "Other", QString()}, // "../evil" is no plain file name
    };
    for (size_t i = 0; i < news.size(); ++i) {
        EXPECT_EQ(news[i].Title, QString::fromLatin1(expected[i].title)) << i;
        EXPECT_EQ(news[i].Description, expected[i].description) << i;
        EXPECT_EQ(news[i].Channel, QString::fromLatin1(expected[i].channel)) << i;
        EXPECT_EQ(news[i].ImageFile, expected[i].image) << i;
    }
    EXPECT_EQ(cache.read(QStringLiteral("logo.jpg")), logo);
    EXPECT_TRUE(cache.read(QStringLiteral("debug_rss.txt")).contains("<title>Other</title>"));
    EXPECT_TRUE(log().contains("RSS listener: XML "));
    EXPECT_TRUE(log().contains("RSS listener: Feed channel not found")) << log().constData();
    EXPECT_TRUE(log().contains("RSS listener: HTTP "));
    EXPECT_TRUE(log().contains("RSS listener: Feed is Empty"));
    EXPECT_TRUE(log().contains("RSS listener: not a plain file name: "));
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")),
              QByteArray("rss.title\r\nrss.description\r\nrss.channel\r\nrss.canvas\r\n"));
    EXPECT_TRUE(events.empty()); // Start shows nothing

    // The picture reaches the messenger byte for byte.
    key(rss, "RSSNEXT");
    // One step sends four events, one for each name in pn_variables.dat, with the canvas last. It
    // has to land on an item with a picture, or there would be no bytes to compare.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].type, EVENT_CANVAS);
    EXPECT_EQ(events[3].name, QStringLiteral("rss.canvas"));
    EXPECT_EQ(canvasBytesFromValue(events[3].value), logo);
}

TEST_F(RssListenerTest, AFeedThatNamesNoEncodingIsReadInTheHeadersCharset)
{
    const QString title = QStringLiteral("Gr\u00FC\u00DFe aus K\u00F6ln");
    const QByteArray latin1 = title.toLatin1(), utf8 = title.toUtf8();
    const auto feed = [](const QByteArray &declaration, const QByteArray &itemTitle) -> QByteArray {
        return declaration + "<rss><channel><title>C</title><item><title>" + itemTitle
            + "</title></item></channel></rss>";
    };
    struct Case {
        const char *what;
        QByteArray body;
        QByteArray contentType;
    };
    // The third and fourth cases have a UTF-8 body under a Latin-1 header. Following the header
    // there would turn each umlaut into two characters.
    const Case cases[] = {
        {"charset only in the header", feed("<?xml version=\"1.0\"?>", latin1),
         "application/rss+xml; charset=ISO-8859-1"},
        {"no declaration, quoted charset", feed("", latin1), "text/xml;charset=\"iso-8859-1\""},
        {"the declaration wins over the header", feed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", utf8),
         "application/rss+xml; charset=ISO-8859-1"},
        {"a byte-order mark wins over the header", "\xEF\xBB\xBF" + feed("", utf8), "text/xml; charset=ISO-8859-1"},
        {"no charset anywhere: UTF-8", feed("", utf8), "application/rss+xml"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QByteArray path = "/charset" + QByteArray::number(n++) + ".xml";
        server.route(path, {200, c.body, c.contentType});
        // The previous case left its names here, and startAndRead would take them for this
        // listener's and return too early.
        vars.write(QStringLiteral("pn_variables.dat"), QByteArray());
        TPnListenerRSS rss(&messenger);
        startAndRead(rss, {QString::fromLatin1(path)});
        const auto news = rss.News();
        ASSERT_EQ(news.size(), 1u) << c.what << "\n" << log().constData();
        EXPECT_EQ(news[0].Title, title) << c.what;
        rss.Stop();
    }
}

TEST_F(RssListenerTest, CommandsStepAndWrap)
{
    TPnListenerRSS rss(&messenger);
    startAndRead(rss, {QStringLiteral("/a.xml")});
    // UiReady shows the current item without stepping, so the table below starts from index 0.
    rss.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shownTitle(), QStringLiteral("First"));
    struct Case {
        const char *data;
        int code;
        const char *shown;
    };
    // The rows build on each other, so their order matters. With three items the index goes from 0
    // back to 2, on to 0, and then two steps to 2, because each line of the data is a command of
    // its own. The last four rows must leave it at 2: the match is case-sensitive, starts at the
    // first character and needs a key event, while words after the command are ignored.
    const Case cases[] = {
        {"RRSSPREV", CLIENT_KEYDOWN, "Third"},     // before the first: the last
        {"RSSNEXT more words", CLIENT_KEYUP, "First"}, // after the last: the first
        {"RSSNEXT\nRSSNEXT", CLIENT_KEYPRESS, "Third"},
        {"RSSPREV", CLIENT_KEYPRESS, "Third"},     // only the double R is a command
        {"rssnext", CLIENT_KEYPRESS, "Third"},
        {"RSSNEXT", CLIENT_VALUE, "Third"},
        {" RSSNEXT", CLIENT_KEYPRESS, "Third"},
    };
    for (const Case &c : cases) {
        key(rss, c.data, c.code);
        EXPECT_EQ(shownTitle(), QString::fromLatin1(c.shown)) << c.data;
    }
    EXPECT_TRUE(log().contains("Command: Empty?"));

    // A newer reading with fewer items than the index reaches shows the first.
    bool done = false;
    rss.setSettings({server.base() + QStringLiteral("/c.xml"), 20, 30});
    // The names are already in the file by now, so only the callback can tell when this second
    // reading has ended.
    rss.FetchFeeds([&] { done = true; });
    ASSERT_TRUE(pntest::waitUntil([&] { return done; }));
    rss.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_EQ(shownTitle(), QStringLiteral("Other 1"));
}

TEST_F(RssListenerTest, TimersAndEmptyList)
{
    TPnListenerRSS rss(&messenger);
    // The names are written even when no address could be read; otherwise this wait would time
    // out.
    startAndRead(rss, {QStringLiteral("/missing.xml")}, 0);
    EXPECT_TRUE(rss.News().empty());
    EXPECT_FALSE(rss.NewsTimer().isActive()); // a show time of 0 never fires
    EXPECT_TRUE(rss.FeedTimer().isActive());
    // With no items there is no index to step or wrap to, so neither the command nor UiReady may
    // send an event.
    key(rss, "RSSNEXT");
    rss.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(rss.Running()); // a failing address does not stop it …
    EXPECT_TRUE(rss.ErrorText().contains(QStringLiteral("HTTP 404"))); // … but shows
    rss.Stop();
    EXPECT_FALSE(rss.FeedTimer().isActive());

    // Settings keep their keys and order.
    EXPECT_EQ(pn::writeJson(rss.SaveToJSON()),
              QByteArray(R"({"TPnListenerRSS":{"name":"RSS Feed","description":"RSS news feed listener","enabled":false,"servers":")")
                  + server.base().toUtf8() + R"(/missing.xml\r\n","update_timer":20,"newschange_timer":0}})");
}

TEST_F(RssListenerTest, FreedWhileReading)
{
    auto rss = std::make_unique<TPnListenerRSS>(&messenger);
    rss->setSettings({server.base() + QStringLiteral("/a.xml"), 20, 30});
    rss->Start();
    // The test doesn't go back to the event loop between Start and here, so the listener goes away
    // with its request still open.
    rss.reset();
    // A listener of its own reads the same feed to the end: by then the
    // freed one's reply would have come back too.
    TPnListenerMessenger other;
    // This one reports to a messenger without a callback, so an entry in events could only come
    // from the freed listener.
    TPnListenerRSS witness(&other);
    witness.setSettings({server.base() + QStringLiteral("/a.xml"), 20, 30});
    bool done = false;
    witness.FetchFeeds([&] { done = true; });
    ASSERT_TRUE(pntest::waitUntil([&] { return done; }));
    EXPECT_EQ(witness.News().size(), 3u);
    EXPECT_TRUE(events.empty());
}

// A server that keeps sending a byte now and then never finishes its reply:
// the request is abandoned at the deadline and the feeds after it are read.
TEST_F(RssListenerTest, ATricklingFeedIsAbandonedAtTheDeadline)
{
    pntest::HttpFixtureServer::Response slow{200, pn::readFileBytes(pntest::listenerData(QStringLiteral("rss_feed.xml"))).value(),
                                             "application/rss+xml"};
    // With a pause of 200 ms, about seven sends fit into the deadline of 1500 ms. A timeout that
    // starts again with each arriving byte would never fire here; only a limit on the whole
    // request does.
    slow.trickleMs = 200;
    server.route("/slow.xml", slow);
    TPnListenerRSS rss(&messenger);
    rss.setRequestDeadlineMs(1500);
    startAndRead(rss, {QStringLiteral("/slow.xml"), QStringLiteral("/c.xml")});
    EXPECT_GT(server.trickled, 1); // it kept sending while it was waited for
    const auto titles = [&] {
        QStringList t;
        for (const auto &item : rss.News())
            t.append(item.Title);
        return t;
    };
    // Nothing of the half-received feed is kept: the one item comes from the feed after it.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Other 1")});
    const QByteArray line = "RSS listener: HTTP " + server.base().toUtf8() + "/slow.xml timed out after 1.5 s";
    EXPECT_EQ(log().count(line), 1) << log().constData();

    // The next refresh starts clean: the same again, not "still at work".
    bool done = false;
    rss.FetchFeeds([&] { done = true; });
    ASSERT_TRUE(pntest::waitUntil([&] { return done; }));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Other 1")});
    EXPECT_EQ(log().count(line), 2) << log().constData();
    EXPECT_FALSE(log().contains("still at work"));
    // This is Qt's own text for an aborted reply. The abandoned request must be reported once, as
    // timed out, and not a second time as a network error.
    EXPECT_FALSE(log().contains("Operation canceled"));
    rss.Stop();
}

// Each way a request fails is told with its cause, in the log and on the
// listener's row, and a reading without a failure takes the mark away.
TEST_F(RssListenerTest, HttpFailuresAreToldWithTheirCause)
{
    const auto redirect = [](const char *to) {
        pntest::HttpFixtureServer::Response r{302, QByteArray(), "text/plain"};
        // The extra header goes out as it is, so it has to bring its own line end.
        r.headers = QByteArray("Location: ") + to + "\r\n";
        return r;
    };
    // This page points to itself, so only a limit on the number of redirects ends the request.
    server.route("/loop.xml", redirect("/loop.xml"));
    server.route("/tofile.xml", redirect("file:///etc/passwd"));
    // The body is a well-formed channel, so the XML gives no reason to refuse it. The failure has
    // to come from the status.
    server.route("/broken.xml", {500, "<rss><channel><title>error page</title></channel></rss>", "text/html"});
    struct Case {
        const char *path;
        const char *cause;
    };
    const Case cases[] = {
        {"/loop.xml", ": too many redirects"},
        {"/tofile.xml", ": redirected to an address that is not HTTP: file:///etc/passwd"},
        {"/broken.xml", ": the server answered HTTP 500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        vars.write(QStringLiteral("pn_variables.dat"), QByteArray());
        TPnListenerRSS rss(&messenger);
        startAndRead(rss, {QString::fromLatin1(c.path)});
        const QString cause = server.base() + QString::fromLatin1(c.path) + QString::fromLatin1(c.cause);
        EXPECT_TRUE(log().contains(QByteArray(QByteArray("RSS listener: HTTP ") + cause.toUtf8()))) << log().constData();
        // A failed address marks the listener but doesn't stop it, so a later reading can still
        // succeed.
        EXPECT_TRUE(rss.Error());
        EXPECT_TRUE(rss.ErrorText().startsWith(cause)) << rss.ErrorText().toStdString();
        EXPECT_TRUE(rss.Running());
        EXPECT_TRUE(rss.News().empty()); // an error page is no feed

        // The next reading, its address answering, clears the mark.
        rss.setSettings({server.base() + QStringLiteral("/a.xml"), 20, 30});
        bool done = false;
        rss.FetchFeeds([&] { done = true; });
        ASSERT_TRUE(pntest::waitUntil([&] { return done; }));
        EXPECT_FALSE(rss.Error());
        EXPECT_TRUE(rss.ErrorText().isEmpty());
        rss.Stop();
    }
}

// However many pictures a feed lists, the cache folder stays within its
// bound, and the pictures no feed lists any more leave it.
TEST_F(RssListenerTest, ThePictureCacheStaysWithinItsBound)
{
    // The limits belong to the class and not to one listener, so the old ones are kept here to be
    // put back at the end.
    const TPnListenerRSS::CacheLimits limits = TPnListenerRSS::PictureCacheLimits();
    const QByteArray picture(2000, 'p');
    // Adds a route for each picture and returns the feed that lists them. Each image stands before
    // its item, so item i gets picture i. The name goes into the file names, which keeps the
    // pictures of different feeds apart.
    const auto feedOf = [&](const char *name, int pictures) -> QByteArray {
        QByteArray feed = "<rss><channel><title>Many</title>";
        for (int i = 0; i < pictures; ++i) {
            const QByteArray file = "/pic/" + QByteArray(name) + QByteArray::number(i) + ".png";
            server.route(file, {200, picture, "image/png"});
            feed += "<image><url>" + server.base().toUtf8() + file + "</url></image><item><title>" + QByteArray::number(i)
                + "</title></item>";
        }
        return feed + "</channel></rss>";
    };
    const auto pictures = [&] {
        // entryList sorts by name, which lets the checks below compare with a list in fixed order.
        // The debug file is the listener's copy of feed text and doesn't count as a picture.
        QStringList names = QDir(cache.path()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("debug_rss.txt"));
        return names;
    };
    const auto cacheBytes = [&] {
        qint64 bytes = 0;
        for (const QString &name : pictures())
            bytes += QFileInfo(cache.file(name)).size();
        return bytes;
    };
    // There are 36 pictures more than the limit allows. The items themselves are not limited, so
    // all of them must still arrive.
    server.route("/many.xml", {200, feedOf("p", limits.files + 36), "application/rss+xml"});
    cache.write(QStringLiteral("stale.png"), "left by an earlier run");

    auto rss = std::make_unique<TPnListenerRSS>(&messenger);
    startAndRead(*rss, {QStringLiteral("/many.xml")});
    const auto news = rss->News();
    ASSERT_EQ(news.size(), size_t(limits.files + 36));
    EXPECT_EQ(pictures().size(), limits.files);
    EXPECT_FALSE(pictures().contains(QStringLiteral("stale.png")));
    EXPECT_TRUE(log().contains("RSS listener: the picture cache is full")) << log().constData();
    // Each item's picture is in the folder, or it has none.
    for (const TRssNewsListData &item : news)
        EXPECT_TRUE(item.ImageFile.isEmpty() || QFileInfo::exists(item.ImageFile)) << item.Title.toStdString();
    EXPECT_FALSE(news.front().ImageFile.isEmpty());
    // The places go to the first pictures in feed order. An item whose picture was refused has an
    // empty name and doesn't take over the picture of an item before it.
    EXPECT_TRUE(news.back().ImageFile.isEmpty());

    // A later reading listing other pictures: the old ones go.
    server.route("/few.xml", {200, feedOf("q", 2), "application/rss+xml"});
    rss->setSettings({server.base() + QStringLiteral("/few.xml"), 20, 30});
    bool done = false;
    rss->FetchFeeds([&] { done = true; });
    ASSERT_TRUE(pntest::waitUntil([&] { return done; }));
    // Both new pictures fit although the folder was full before, so the old ones no longer count
    // against the limit.
    EXPECT_EQ(pictures(), (QStringList{QStringLiteral("q0.png"), QStringLiteral("q1.png")}));
    rss.reset();

    // The bytes are bounded as well as the files. The pictures of the
    // listener gone are no one's any more: the next reading removes them.
    TPnListenerRSS::SetPictureCacheLimits({limits.files, 5000});
    server.route("/more.xml", {200, feedOf("r", 5), "application/rss+xml"});
    vars.write(QStringLiteral("pn_variables.dat"), QByteArray());
    TPnListenerRSS other(&messenger);
    startAndRead(other, {QStringLiteral("/more.xml")});
    // Without this the small limit would stay in force for later tests in the same process. A
    // failed ASSERT inside startAndRead leaves only that helper, so this line is reached even
    // then.
    TPnListenerRSS::SetPictureCacheLimits(limits);
    EXPECT_LE(cacheBytes(), 5000);
    EXPECT_EQ(pictures(), (QStringList{QStringLiteral("r0.png"), QStringLiteral("r1.png")}));
    other.Stop();
}

} // namespace

/*
 * Checks the weather listener from reading a forecast reply to publishing its values and icons.
 * The fixture supplies temp folders, a log file and a messenger that records events; a test either
 * hands a reply straight to ParseForecast, or starts the listener against a local HTTP server and
 * waits in the event loop for the outcome. The time zone is state of the whole process, pinned
 * before each test and put back after it, because an entry's day and hour depend on it.
 */
#include "server/listeners/PnListenerWeatherApiObj.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "support/EventLoop.h"
#include "support/HttpFixtureServer.h"
#include "support/TempDir.h"
#include "ListenerTestData.h"

#include <QDir>
#include <QLocale>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// One messenger event without its first two string arguments, which no test here looks at.
struct Event {
    int type;
    QString name;
    QString value;
};

// Without tzset the C library may go on using the zone it read before. POSIX offsets count
// westwards, so XST-2 is two hours ahead of UTC and XST+11 eleven behind.
void pinTimeZone(const char *tz)
{
    qputenv("TZ", tz);
    tzset();
}

QString shortDate(int y, int m, int d)
{
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat);
}

class WeatherListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null array means that TZ was not set, which TearDown has to tell apart from set but
        // empty.
        m_oldTz = qgetenv("TZ");
        pinTimeZone("UTC0");
        qputenv("XDG_CONFIG_HOME", cfg.path().toUtf8());
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.ImagesFolder = images.path();
        // The lambda holds the fixture's this; the listeners that publish through it are locals of
        // the test bodies, so they are gone before the fixture is.
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n,
                                           const QString &v) { events.push_back({t, n, v}); };
    }
    void TearDown() override
    {
        // Done here because logDir, where the log was going, is destroyed with the fixture after
        // TearDown.
        PnLog().setFileName(QString());
        if (m_oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
    }
    QByteArray log() const { return logDir.read(QStringLiteral("log.txt")); }
    // Starts w against the service, with a key the log must never show.
    static void startAgainst(TPnListenerWeatherApi &w, const pntest::HttpFixtureServer &service)
    {
        TPnWeatherSettings s;
        s.Url = service.base();
        s.Key = QStringLiteral("s3cr3t");
        w.setSettings(s);
        w.Start();
    }

    pntest::TempDir cfg, logDir, vars, images;
    TPnListenerMessenger messenger;
    std::vector<Event> events;
    QByteArray m_oldTz;
};

// One forecast element at the given UTC time of 2024-03-04 (a Monday).
QByteArray element(int hourUtc, int minuteUtc = 0)
{
    // Built in UTC so that the timestamp doesn't move with the pinned zone: hour 12 gives
    // 1709553600. The description carries the same UTC hour, d12, and so tells which entry was
    // kept.
    const qint64 dt = QDateTime(QDate(2024, 3, 4), QTime(hourUtc, minuteUtc), Qt::UTC).toSecsSinceEpoch();
    return R"({"dt":)" + QByteArray::number(dt) + R"(,"weather":[{"description":"d)" + QByteArray::number(hourUtc)
        + R"(","icon":"i"}]})";
}

TEST_F(WeatherListenerTest, KeepsTheEntryBetweenElevenAndOneLocalTime)
{
    struct Case {
        const char *tz;
        QList<int> utcHours;
        const char *kept; // descriptions of day1, day2 …
    };
    // 13:00 counts and 13:30 doesn't, so comparing the hour alone would not pass the last case.
    const Case cases[] = {
        {"UTC0", {0, 3, 6, 9, 12, 15, 18, 21}, "d12"},
        {"XST-2", {9, 12}, "d9"},   // 11:00 and 14:00 local: 11:00
        {"XST-1", {9, 12}, "d12"},  // 10:00 and 13:00 local: 13:00 is inside
        {"XST+11", {0, 23}, "d0|d23"}, // 13:00 on the 3rd and 12:00 on the 4th: two days
        {"XST-5:30", {3, 6, 9}, "d6"}, // 8:30, 11:30, 14:30
        {"XST-4:30", {3, 9}, ""},      // 7:30 and 13:30: a day without an entry
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        pinTimeZone(c.tz);
        QByteArray list;
        for (int h : c.utcHours)
            list += (list.isEmpty() ? "" : ",") + element(h);
        // Each zone gets a new listener, since days read earlier stay in Values() when a later
        // reply doesn't reach them.
        TPnListenerWeatherApi w(&messenger);
        w.ParseForecast(R"({"list":[)" + list + "]}");
        QStringList kept;
        for (int day = 1; day <= 3; ++day)
            for (const QString &line : w.Values())
                if (line.startsWith(QStringLiteral("weather.day%1.description=").arg(day)))
                    kept.append(line.section(u'=', 1));
        EXPECT_EQ(kept.join(u'|').toStdString(), c.kept);
        EXPECT_FALSE(w.Error());
    }
}

TEST_F(WeatherListenerTest, ValuesAsTheServiceWroteThem)
{
    TPnListenerWeatherApi w(&messenger);
    TPnWeatherSettings s;
    // DayNames starts at Monday, so index 1 is Tuesday. 5 March 2024 is one and must show Di,
    // while the other days keep their default names.
    s.DayNames[1] = QStringLiteral("Di");
    w.setSettings(s);
    auto fixture = pn::readFileBytes(pntest::listenerData(QStringLiteral("weather_forecast.json")));
    ASSERT_TRUE(fixture.ok());
    w.ParseForecast(fixture.value());
    const QStringList expected = {
        QStringLiteral("weather.day1.date=") + shortDate(2024, 3, 4),
        QStringLiteral("weather.day1.name=Monday"),
        QStringLiteral("weather.day1.description=light rain"), // the last condition wins
        QStringLiteral("weather.day1.icon=10d"),
        QStringLiteral("weather.day1.temp=12"),
        QStringLiteral("weather.day1.wind=3.6"),
        QStringLiteral("weather.day1.direction=240"),
        QStringLiteral("weather.day2.date=") + shortDate(2024, 3, 5),
        QStringLiteral("weather.day2.name=Di"), // an empty description sets no line
        QStringLiteral("weather.day2.icon=../../icons/10d"),
        QStringLiteral("weather.day2.temp=-0"),
        QStringLiteral("weather.day2.wind=12.53"),
        QStringLiteral("weather.day2.direction=90"),
        QStringLiteral("weather.day3.date=") + shortDate(2024, 3, 6),
        QStringLiteral("weather.day3.name=Wednesday"),
        QStringLiteral("weather.day3.description=clear"),
        QStringLiteral("weather.day3.icon=01n"),
        QStringLiteral("weather.day3.temp=7"),
        QStringLiteral("weather.day3.wind=1"), // then "deg" is missing: the reading ends
    };
    EXPECT_EQ(w.Values().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // The missing "deg" is logged but is no failure: the entry keeps what was read before the gap.
    EXPECT_TRUE(log().contains("[Wind Data] "));
    EXPECT_FALSE(w.Error());

    // A later, shorter reply leaves the higher days; a reply that is no
    // forecast keeps what was read and marks the listener failed.
    w.ParseForecast(R"({"list":[)" + element(12) + "]}");
    QStringList after = expected;
    after[2] = QStringLiteral("weather.day1.description=d12");
    after[3] = QStringLiteral("weather.day1.icon=i");
    EXPECT_EQ(w.Values().join(u'\n').toStdString(), after.join(u'\n').toStdString());
    // The first four replies are valid JSON but no usable forecast: no list, no dt, a dt that is
    // text, and a dt one above the largest signed 64-bit number. The fifth isn't JSON and is
    // logged under another heading.
    for (const auto &[reply, logged] : {std::pair{QByteArray(R"({"cod":401,"message":"Invalid API key"})"), "[Weather Data] "},
                                        std::pair{QByteArray(R"({"list":[{"weather":[]}]})"), "[Weather Data] "},
                                        std::pair{QByteArray(R"({"list":[{"dt":"x","weather":[]}]})"), "[Weather Data] "},
                                        std::pair{QByteArray(R"({"list":[{"dt":9223372036854775808,"weather":[]}]})"), "[Weather Data] "},
                                        std::pair{QByteArray("<html>"), "[Load Weather] "}}) {
        TPnListenerWeatherApi f(&messenger);
        // Started first, as a check that it no longer runs would say little about a listener that
        // never did.
        f.Start();
        f.ParseForecast(reply);
        EXPECT_TRUE(f.Error()) << reply.constData();
        EXPECT_FALSE(f.Running());
        EXPECT_TRUE(log().contains(logged));
    }
}

// Follows the whole cycle: Start fetches and stores, UiReady publishes what is stored, and a later
// refresh publishes by itself.
TEST_F(WeatherListenerTest, RequestPublishAndIcons)
{
    pntest::HttpFixtureServer server;
    server.route("/data/2.5/forecast", {200, pn::readFileBytes(pntest::listenerData(QStringLiteral("weather_forecast.json"))).value()});
    QDir(images.path()).mkpath(QStringLiteral("weather"));
    QByteArray icon;
    // Holds all 256 byte values, so zero bytes and bytes above 127 must come through the canvas
    // event unchanged. It is only compared, so it need not be a real picture.
    for (int i = 255; i >= 0; --i)
        icon.append(char(i));
    images.write(QStringLiteral("weather/10d.png"), icon);

    TPnListenerWeatherApi w(&messenger);
    TPnWeatherSettings s;
    // The base ends in a slash here, and the requested path must still begin with a single one.
    s.Url = server.base() + u'/';
    s.Lat = QStringLiteral("52.5");
    // The & and = must arrive as %26 and %3D, or the service would see a second units parameter.
    // The + in the key becomes %2B, since a bare + can be read as a space.
    s.Lon = QStringLiteral("13.4&units=imperial");
    s.Language = QStringLiteral("de");
    s.Key = QStringLiteral("s3cr3t+key");
    w.setSettings(s);
    w.Start();
    // The variables file is the sign that the reply was handled, as Start gives no event to wait
    // for.
    ASSERT_TRUE(pntest::waitUntil([&] { return !vars.read(QStringLiteral("pn_variables.dat")).isEmpty(); }));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].toStdString(),
              "/data/2.5/forecast?lat=52.5&lon=13.4%26units%3Dimperial&appid=s3cr3t%2Bkey&units=metric&lang=de");
    EXPECT_TRUE(w.Running());
    EXPECT_TRUE(events.empty()); // Start publishes nothing
    EXPECT_TRUE(vars.read(QStringLiteral("pn_variables.dat")).startsWith("weather.day1.date\r\nweather.day1.name\r\n"));

    w.UiReady(QStringLiteral("C"), QStringLiteral("ui"), 0, 0, 0);
    QStringList canvases;
    for (const Event &e : events)
        if (e.type == EVENT_CANVAS) {
            canvases.append(e.name);
            EXPECT_EQ(canvasBytesFromValue(e.value), icon);
        }
    // Of the three icons only day 1's gives a canvas: day 2's name holds a path and is refused,
    // and day 3's file was not written to the folder.
    EXPECT_EQ(canvases, QStringList{QStringLiteral("weather.day1.icon")});
    // 7 for day 1, 6 for day 2, which has no description, and 6 for day 3, which has no direction.
    // Icon names count as variables even when they give no canvas.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.type == EVENT_SET_VARIABLE; }), 19);
    EXPECT_TRUE(log().contains("Weather Icon: not a plain file name: ../../icons/10d"));
    EXPECT_TRUE(log().contains(QByteArray(QByteArray("[ERROR] Can't find weather icon: ") + images.file(QStringLiteral("weather/01n.png")).toUtf8())));

    // A timer tick reads again and publishes after the reply.
    events.clear();
    w.UpdateForecast();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(pntest::waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(server.requests.size(), 2);
    // Checked last, to cover both requests. This part of the key has no character that URL
    // encoding changes, so it would be found in an encoded URL too.
    EXPECT_FALSE(log().contains("s3cr3t"));
}

TEST_F(WeatherListenerTest, FailedRequestMarksTheListenerAndTheTimerGoesOn)
{
    TPnListenerWeatherApi w(&messenger);
    TPnWeatherSettings s;
    {
        pntest::HttpFixtureServer gone; // its port is closed once it is freed
        s.Url = gone.base();
    }
    s.Key = QStringLiteral("s3cr3t");
    s.Refresh = 1;
    w.setSettings(s);
    w.Start();
    ASSERT_TRUE(pntest::waitUntil([&] { return w.Error(); }));
    EXPECT_FALSE(w.Running());
    // The failure ends Running but not the timer, so the next tick can try again.
    EXPECT_TRUE(w.Timer().isActive());
    EXPECT_TRUE(log().contains("HTTP ")) << log().constData();
    EXPECT_TRUE(log().contains("[ERROR]: Can't find weather icons folder "));
    EXPECT_FALSE(log().contains("s3cr3t"));

    // Qt's error texts carry the URL; the log gets it without the query or the key.
    const QUrl url = w.RequestUrl();
    // Built by hand in the form Qt uses for an HTTP error status, since a closed port sends no
    // status.
    const QString text = QStringLiteral("Error transferring ") + url.toString() + QStringLiteral(" - server replied: Unauthorized");
    const QString clean = scrubHttpError(text, url, {QStringLiteral("s3cr3t")});
    EXPECT_FALSE(clean.contains(QStringLiteral("s3cr3t")));
    // The address must survive without its query, so that the log still tells which service
    // failed.
    EXPECT_TRUE(clean.contains(url.adjusted(QUrl::RemoveQuery).toString()));

    // A period of 0 gives a timer that never fires.
    s.Refresh = 0;
    w.setSettings(s);
    // Started again with no Stop in between, so Start itself has to end the timer left active by
    // the period of 1.
    w.Start();
    EXPECT_FALSE(w.Timer().isActive());
    w.Stop();
}

// A service that keeps sending a byte now and then never finishes its
// reply: the request is abandoned at the deadline, and the next refresh
// asks afresh.
TEST_F(WeatherListenerTest, ATricklingServiceIsAbandonedAtTheDeadline)
{
    pntest::HttpFixtureServer server;
    const QByteArray forecast = pn::readFileBytes(pntest::listenerData(QStringLiteral("weather_forecast.json"))).value();
    pntest::HttpFixtureServer::Response slow{200, forecast};
    // At one piece every 200 ms about five arrive within the 1000 ms deadline. A timeout that
    // began anew with each piece would not fire, so the limit has to cover the whole request.
    slow.trickleMs = 200;
    server.route("/data/2.5/forecast", slow);
    TPnListenerWeatherApi w(&messenger);
    w.setRequestDeadlineMs(1000);
    startAgainst(w, server);
    ASSERT_TRUE(pntest::waitUntil([&] { return w.Error(); }));
    EXPECT_FALSE(w.Running());
    EXPECT_GT(server.trickled, 1);
    // Exactly one line: giving up must not be logged once as a timeout and again as a broken
    // reply.
    EXPECT_EQ(log().count(QByteArray("HTTP " + server.base().toUtf8() + "/data/2.5/forecast timed out after 1 s")), 1) << log().constData();
    EXPECT_FALSE(log().contains("s3cr3t"));
    EXPECT_TRUE(w.Values().isEmpty());

    server.route("/data/2.5/forecast", {200, forecast});
    w.UpdateForecast();
    ASSERT_TRUE(pntest::waitUntil([&] { return !events.empty(); }));
    EXPECT_FALSE(w.Values().isEmpty());
    EXPECT_TRUE(w.Running());
    w.Stop();
}

// The listener's state follows its latest request: a refusal shows with
// the status and the service's words (never the key), and a request that
// succeeds after it shows the listener running again.
TEST_F(WeatherListenerTest, TheStateFollowsTheLatestRequest)
{
    pntest::HttpFixtureServer server;
    // The service repeats the key in its own words, so the body needs scrubbing as well as the
    // URL.
    const QByteArray refused = R"({"cod":401,"message":"Invalid API key s3cr3t. See the FAQ."})";
    server.route("/data/2.5/forecast", {401, refused});
    TPnListenerWeatherApi w(&messenger);
    startAgainst(w, server);
    ASSERT_TRUE(pntest::waitUntil([&] { return w.Error(); }));
    EXPECT_FALSE(w.Running());
    const QString cause = server.base() + QStringLiteral("/data/2.5/forecast: the server answered HTTP 401");
    EXPECT_TRUE(w.ErrorText().startsWith(cause)) << w.ErrorText().toStdString();
    EXPECT_TRUE(w.ErrorText().contains(QStringLiteral("Invalid API key ***. See the FAQ.")));
    EXPECT_TRUE(log().contains(QByteArray(QByteArray("HTTP ") + cause.toUtf8()))) << log().constData();
    EXPECT_FALSE(log().contains("s3cr3t"));
    EXPECT_TRUE(w.Values().isEmpty()); // an error page is no forecast

    server.route("/data/2.5/forecast",
                 {200, pn::readFileBytes(pntest::listenerData(QStringLiteral("weather_forecast.json"))).value()});
    w.UpdateForecast();
    ASSERT_TRUE(pntest::waitUntil([&] { return w.Running(); }));
    EXPECT_FALSE(w.Error());
    EXPECT_TRUE(w.ErrorText().isEmpty());
    EXPECT_FALSE(w.Values().isEmpty());

    // And down again at the next failure.
    server.route("/data/2.5/forecast", {500, "busy", "text/plain"});
    // The body is plain text, so the failure has to be recognised without a JSON message.
    w.UpdateForecast();
    ASSERT_TRUE(pntest::waitUntil([&] { return w.Error(); }));
    EXPECT_FALSE(w.Running());
    EXPECT_TRUE(w.Timer().isActive());
    w.Stop();
}

// Saves from one listener and loads into a second, which shows that the sealed key can be opened
// again.
TEST_F(WeatherListenerTest, KeyIsStoredSealed)
{
    TPnListenerWeatherApi a(&messenger);
    TPnWeatherSettings s;
    s.Key = QStringLiteral("k3y");
    s.Lat = QStringLiteral("1");
    a.setSettings(s);
    const pn::Json saved = a.SaveToJSON()[TPnListenerWeatherApi::kClassName];
    QStringList keys;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    // The joined text fixes the order of the stored fields as well as their names, so a new
    // setting has to be added here.
    EXPECT_EQ(keys.join(u',').toStdString(),
              "name,description,enabled,lat,lon,language,key,refresh,mon,tue,wed,thu,fri,sat,sun,url");
    EXPECT_TRUE(pn::jsonString(saved["key"]).startsWith(QStringLiteral("pnsec1:")));
    TPnListenerWeatherApi b(&messenger);
    b.LoadFromJSON(saved);
    EXPECT_EQ(b.Settings().Key, QStringLiteral("k3y"));
    // Never set in this test, so the default name has to come through saving and loading.
    EXPECT_EQ(b.Settings().DayNames[6], QStringLiteral("Sunday"));
}

} // namespace

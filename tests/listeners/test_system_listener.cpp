/*
 * Builds the system listener over a made-up proc folder and checks the variables it reports, the
 * RUN and WEB lines it carries out and the settings it writes. The fixture's messenger callback
 * keeps the latest value of each variable by name, so a test runs the event loop until a name
 * turns up and then reads the map. Opened files and links go to a recorder and log lines to a
 * temporary file. The locale tests change the process-wide default locale before they build a
 * listener and put it back at the end.
 */
#include "server/listeners/PnListnerSystemObj.h"
#include "server/core/PnProtocol.h"
#include "common/LogFile.h"
#include "platform/shell/ShellOpen.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

namespace {

// The listeners are locals of the test bodies, so they are gone before TearDown and before the
// messenger and map that their events reach.
class SystemListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Used memory is 8388608 - 3145728 = 5242880 kB, 62.5 per cent, reported as 62. MemFree is
        // far from MemAvailable so that the test shows which of the two is counted as free.
        proc.write(QStringLiteral("meminfo"), "MemTotal: 8388608 kB\nMemFree: 100 kB\nMemAvailable: 3145728 kB\n");
        // 1000 ticks in all, 800 of them idle or waiting for I/O, leave 200 busy: 20 per cent at
        // the first reading.
        proc.write(QStringLiteral("stat"), "cpu  100 0 100 700 100 0 0 0 0 0\n");
        messenger.OnListenerEvent = [this](const QString &, const QString &l, int t, const QString &n, const QString &v) {
            if (t == EVENT_SET_VARIABLE)
                values[n] = v;
            listener = l;
        };
        pn::platform::setShellOpen(&shell);
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
    }
    void TearDown() override
    {
        // The pointer is global and leads to a member of this fixture, so it must be cleared
        // before the fixture is destroyed.
        pn::platform::setShellOpen(nullptr);
        PnLog().setFileName(QString());
    }

    pntest::TempDir proc, logDir;
    TPnListenerMessenger messenger;
    std::map<QString, QString> values;
    QString listener;
    pn::platform::RecordingShellOpen shell;
};

TEST_F(SystemListenerTest, ReportsFiguresFromConstructionOnEvenWhenNotRunning)
{
    TPnListenerSystem sys(&messenger, proc.path());
    // Only one name is waited for. The checks below read the others at once, so they need those to
    // have been reported by then.
    ASSERT_TRUE(pntest::waitUntil([&] { return values.count(QStringLiteral("system.cpu_total")) > 0; }));
    EXPECT_FALSE(sys.Running());
    EXPECT_EQ(listener, QStringLiteral("System"));
    EXPECT_EQ(values[QStringLiteral("system.memory")], QStringLiteral("62")); // 8 GiB with 3 GiB free: 62.5
    EXPECT_EQ(values[QStringLiteral("system.totalmemory")], QStringLiteral("8388608"));
    EXPECT_EQ(values[QStringLiteral("system.freememory")], QStringLiteral("3145728"));
    EXPECT_EQ(values[QStringLiteral("system.cpu_total")], QStringLiteral("20"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(values[QStringLiteral("system.time_short")]).hasMatch());
    EXPECT_TRUE(values.count(QStringLiteral("system.computer_name")));
    EXPECT_TRUE(values.count(QStringLiteral("system.date")));
    EXPECT_TRUE(values.count(QStringLiteral("system.time")));

    // The next polls go on without anyone asking.
    proc.write(QStringLiteral("stat"), "cpu  150 0 100 750 100 0 0 0 0 0\n");
    // From the first reading to this one the total grows from 1000 to 1100 and the idle part from
    // 800 to 850, so 50 of 100 ticks were busy. Counted from the start it would be 250 of 1100,
    // about 22 per cent, so 50 proves that the difference between polls is used.
    EXPECT_TRUE(pntest::waitUntil([&] { return values[QStringLiteral("system.cpu_total")] == QLatin1String("50"); }));
}

TEST_F(SystemListenerTest, TimeAndDateFollowTheUsersLocale)
{
    struct Case {
        QLocale locale;
        const char *time; // the long time format, without a time zone
        const char *date; // the short date format
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "^\\d\\d:\\d\\d:\\d\\d$", "^\\d\\d\\.\\d\\d\\.\\d\\d$"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "^\\d?\\d:\\d\\d:\\d\\d[\\s\\x{202F}][AP]M$",
         "^\\d?\\d/\\d?\\d/\\d\\d$"},
    };
    // A default-constructed QLocale takes the current default, which makes this the value to
    // restore.
    const QLocale before;
    for (const Case &c : cases) {
        QLocale::setDefault(c.locale);
        // Without this the wait below would be met at once by the previous locale's values.
        values.clear();
        TPnListenerSystem sys(&messenger, proc.path());
        ASSERT_TRUE(pntest::waitUntil([&] { return values.count(QStringLiteral("system.date")) > 0; }));
        const QString time = values[QStringLiteral("system.time")], date = values[QStringLiteral("system.date")];
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.time)).match(time).hasMatch()) << time.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.date)).match(date).hasMatch()) << date.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(values[QStringLiteral("system.time_short")]).hasMatch());
    }
    QLocale::setDefault(before);
}

// The time zone leaves no frame behind: no "()" in Persian or Pashto, no
// "[]" in Cantonese, no trailing comma in Albanian.
TEST_F(SystemListenerTest, TimeCarriesNoZoneFrameInAnyLocale)
{
    struct Case {
        const char *locale;
        const char *format; // the locale's long time format without its zone
    } cases[] = {
        {"fa_IR", "H:mm:ss"},        {"fa_AF", "H:mm:ss"},   {"ps_AF", "H:mm:ss"},
        {"eu_ES", "HH:mm:ss"},       {"yue_HK", "APh:mm:ss"}, {"sq_AL", "h:mm:ss AP"},
        {"my_MM", "HH:mm:ss"},       {"bg_BG", "H:mm:ss 'ч'."}, {"nds_DE", "'Klock' H.mm:ss"},
        {"ja_JP", "H時mm分ss秒"},
    };
    // Every run of digits (of any script) as one 0: two readings a moment
    // apart have the same shape.
    const auto shape = [](const QString &text) {
        // Both 9:05:07 and 09:05:07 come out as 0:0:0, so the comparison covers separators, words
        // and anything left of the zone, but not the padding with zeros.
        QString out;
        for (const QChar c : text)
            if (!c.isDigit())
                out += c;
            else if (!out.endsWith(u'0'))
                out += u'0';
        return out;
    };
    const QLocale before;
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        QLocale::setDefault(locale);
        values.clear();
        TPnListenerSystem sys(&messenger, proc.path());
        ASSERT_TRUE(pntest::waitUntil([&] { return values.count(QStringLiteral("system.time")) > 0; })) << c.locale;
        const QString time = values[QStringLiteral("system.time")];
        const QString expected = locale.toString(QTime::currentTime(), QString::fromUtf8(c.format));
        EXPECT_EQ(shape(time).toStdString(), shape(expected).toStdString()) << c.locale;
    }
    QLocale::setDefault(before);
}

// The day period comes out as the locale writes it, never as a letter of
// the locale's pattern: zh_TW's long time "Bh:mm:ss" once read "B5:12:50".
TEST(SystemTime, EveryLocaleWritesItsDayPeriodNotAPatternLetter)
{
    // Exactly twelve hours apart: on a 12-hour clock the two texts can differ only in the day
    // period, which is what the inequality further down relies on.
    const QTime morning(5, 12, 50), evening(17, 12, 50);
    struct Case {
        const char *locale;
        const char *morning;
        const char *evening;
    } cases[] = {
        {"zh_TW", "上午5:12:50", "下午5:12:50"},
        {"en_US", "5:12:50 AM", "5:12:50 PM"},
        {"ko_KR", "오전 5시 12분 50초", "오후 5시 12분 50초"},
        {"de_DE", "05:12:50", "17:12:50"},
    };
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(systemTimeText(locale, morning), QString::fromUtf8(c.morning)) << c.locale;
        EXPECT_EQ(systemTimeText(locale, evening), QString::fromUtf8(c.evening)) << c.locale;
    }

    // Every locale there is: the only Latin letters are those the locale
    // writes itself (its morning and afternoon texts, quoted words of its
    // format), and a format with a day period tells morning from evening.
    int checked = 0;
    for (const QLocale &locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString format = locale.timeFormat(QLocale::LongFormat);
        QString own = locale.amText() + locale.pmText();
        // A format may ask for the day period in upper or lower case, so both forms count as the
        // locale's own letters.
        own += own.toUpper() + own.toLower();
        bool quoted = false, dayPeriod = false;
        // A quote switches between literal text and pattern letters. For 'Klock' H.mm:ss the
        // letters of Klock are added to the permitted ones and H is passed over, leaving dayPeriod
        // false.
        for (const QChar ch : format) {
            if (ch == u'\'')
                quoted = !quoted;
            else if (quoted)
                own += ch;
            else
                dayPeriod = dayPeriod || QStringLiteral("aAbB").contains(ch);
        }
        const QString texts[] = {systemTimeText(locale, morning), systemTimeText(locale, evening)};
        for (const QString &text : texts)
            for (const QChar ch : text) {
                if (ch.unicode() < 128 && ch.isLetter()) {
                    EXPECT_TRUE(own.contains(ch)) << locale.name().toStdString() << " " << format.toStdString() << ": "
                                                  << text.toStdString();
                }
            }
        // Where a locale has one text for both halves of the day, equal results are right.
        if (dayPeriod && locale.amText() != locale.pmText()) {
            EXPECT_NE(texts[0], texts[1]) << locale.name().toStdString();
        }
        ++checked;
    }
    // Guards against a short or empty list of locales, with which the loop would pass without
    // checking much.
    EXPECT_GT(checked, 300);
}

TEST_F(SystemListenerTest, FreedWhileAHandOverIsQueued)
{
    for (int i = 0; i < 5; ++i) {
        auto sys = std::make_unique<TPnListenerSystem>(&messenger, proc.path());
        // Sleeps of 0 to 120 ms end the listener at different points of its polling. Sleeping does
        // not run the event loop, so what was queued meanwhile is still waiting when the listener
        // goes, and processEvents then delivers what is left. The test passes if that touches
        // nothing freed.
        QThread::msleep(30 * i);
        sys.reset();
        QCoreApplication::processEvents();
    }
    SUCCEED();
}

TEST_F(SystemListenerTest, RunAndWebOnlyWhenAllowed)
{
    TPnListenerSystem sys(&messenger, proc.path());
    sys.Start();
    // The blanks and the semicolon show that the rest of a RUN line is taken whole as one file
    // name, neither split nor read as shell commands.
    const QString file = proc.file(QStringLiteral("my file;rm -rf x.txt"));
    proc.write(QStringLiteral("my file;rm -rf x.txt"), "x");
    const QString data = QStringLiteral("WEB https://example.invalid/a\r\nRUN ") + file
        + QStringLiteral("\nWEB /usr/bin/xterm\nRUN /no/such/file\nRUN");

    // Both permissions are still off, so even a key press opens nothing.
    sys.ClientEvent(QStringLiteral("C"), CLIENT_KEYPRESS, QString(), QString(), QString(), data);
    EXPECT_TRUE(shell.opened.isEmpty());

    sys.setAllowExec(true);
    sys.setAllowWebLink(true);
    sys.ClientEvent(QStringLiteral("C"), CLIENT_VALUE, QString(), QString(), QString(), data); // not a key code
    EXPECT_TRUE(shell.opened.isEmpty());
    sys.ClientEvent(QStringLiteral("C"), CLIENT_KEYUP, QString(), QString(), QString(), data);
    // Two of the five lines take effect, in their order. The plain path after WEB is not opened,
    // the missing file is only logged, and a RUN without an argument is looked up as a file named
    // RUN.
    EXPECT_EQ(shell.opened, (QStringList{QStringLiteral("https://example.invalid/a"), file}));
    const QByteArray log = logDir.read(QStringLiteral("log.txt"));
    EXPECT_TRUE(log.contains("RUN: File not found: /no/such/file"));
    EXPECT_TRUE(log.contains("RUN: File not found: RUN"));
}

TEST_F(SystemListenerTest, SettingsRoundTrip)
{
    TPnListenerSystem a(&messenger, proc.path());
    a.setName(QStringLiteral("Sys"));
    a.setEnabled(true);
    a.setAllowWebLink(true);
    const pn::Json element = a.SaveToJSON();
    EXPECT_EQ(pn::writeJson(element),
              QByteArray(R"({"TPnListenerSystem":{"name":"Sys","description":"System commands and variables","enabled":true,"allowexec":false,"allowweblink":true}})"));
    TPnListenerSystem b(&messenger, proc.path());
    // The loader takes the inner object, not the wrapper that carries the type name.
    b.LoadFromJSON(element["TPnListenerSystem"]);
    EXPECT_EQ(b.Name(), QStringLiteral("Sys"));
    EXPECT_TRUE(b.Enabled());
    EXPECT_TRUE(b.AllowWebLink());
    EXPECT_FALSE(b.AllowExec());
    // A text where a boolean belongs is refused, not converted.
    EXPECT_THROW(b.LoadFromJSON(pn::parseJson(QByteArray(R"({"allowexec":"yes"})")).value()), std::exception);
}

} // namespace

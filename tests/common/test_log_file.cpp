/*
 * Points a TPnLogFile at a file in a temporary folder, fixes its clock and compares the bytes that
 * end up on disk, stamp and CR LF included. Most tests share one path: set the log up, write
 * through its line methods, read the file back. Gate and later scopes wrap the writing calls, so
 * where a scope opens and closes decides which lines are refused or held back. The remaining tests
 * cover the switch from plain text to UTF-8, concurrent writers, unusable paths and rotation by
 * size.
 */
#include "common/LogFile.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Month, day, minute and second are single digits so that the stamp "2026-03-04 12:05:09" also
// proves the zero padding. The time must not be midnight, which is stamped as a date alone.
const QDateTime kNoon(QDate(2026, 3, 4), QTime(12, 5, 9));

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.setFileName(dir.file(QStringLiteral("log.txt")));
        log.setClock([] { return kNoon; });
    }
    // Reads from disk while the log is still in use, so the comparisons also require that a line
    // is in the file once the call that wrote it returns.
    QByteArray content() const { return dir.read(QStringLiteral("log.txt")); }

    // Declared before log and therefore destroyed after it: the folder outlives the object that
    // writes into it.
    pntest::TempDir dir;
    TPnLogFile log;
};

TEST_F(LogFileTest, LineFormats)
{
    struct Case {
        const char *what;
        // A pointer to member lets one table run all four line methods, which share this
        // signature.
        void (TPnLogFile::*op)(const QString &);
        QString text;
        QByteArray line;
    };
    // The blank after the colon belongs to the prefix, so Info's "  x" shows three blanks, and
    // with empty text that blank goes too. Position decides what happens to control characters: at
    // the end, "t\r\n\t" is trimmed to "t", while inside, "a\r\nb" stays one line with its CR LF
    // spelled out as visible escapes.
    const Case cases[] = {
        {"WriteLine trims both ends", &TPnLogFile::WriteLine, QStringLiteral("  x  "), "2026-03-04 12:05:09: x\r\n"},
        {"Info keeps leading blanks", &TPnLogFile::Info, QStringLiteral("  x  "), "2026-03-04 12:05:09:   x\r\n"},
        {"Info of empty text", &TPnLogFile::Info, QString(), "2026-03-04 12:05:09:\r\n"},
        {"Error has no separator", &TPnLogFile::Error, QStringLiteral("x"), "2026-03-04 12:05:09[ERROR] x\r\n"},
        {"Error of empty text", &TPnLogFile::Error, QString(), "2026-03-04 12:05:09[ERROR]\r\n"},
        {"Debug while enabled", &TPnLogFile::Debug, QStringLiteral("d"), "2026-03-04 12:05:09: d\r\n"},
        {"trailing CR LF and controls trimmed", &TPnLogFile::Info, QStringLiteral("t\r\n\t"), "2026-03-04 12:05:09: t\r\n"},
        // Outside texts can't start a line of their own.
        {"inner line break escaped", &TPnLogFile::Info, QStringLiteral("a\r\nb"), "2026-03-04 12:05:09: a\\r\\nb\r\n"},
        {"controls escaped in every form", &TPnLogFile::Error, QString::fromUtf16(u"a\tb\x1b[2Jc\u0085d\u2028e\x7f"),
         "2026-03-04 12:05:09[ERROR] a\\tb\\x1B[2Jc\\u0085d\\u2028e\\x7F\r\n"},
        {"WriteLine escapes too", &TPnLogFile::WriteLine, QStringLiteral(" x\ny "), "2026-03-04 12:05:09: x\\ny\r\n"},
        {"long text cut with a mark", &TPnLogFile::Info, QString(TPnLogFile::kMaxTextChars + 5, u'z'),
         "2026-03-04 12:05:09: " + QByteArray(TPnLogFile::kMaxTextChars, 'z') + " [... 5 more characters cut]\r\n"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, since the log appends and the comparison is with the whole file.
        dir.write(QStringLiteral("log.txt"), {});
        (log.*c.op)(c.text);
        EXPECT_EQ(content(), c.line) << c.what;
    }
}

// A peer's lines pass through its gate; the gate's notes are written even
// when it refuses, and other threads' lines are not charged to it.
TEST_F(LogFileTest, AGateDecidesTheLinesOfItsThreadOnly)
{
    struct Gate : TPnLogGate {
        int allowed = 2;
        qsizetype bytes = 0;
        bool admit(qsizetype n, TPnLogShare, QString &note) override
        {
            // Counted before the decision, so a refused line adds to the sum as well.
            bytes += n;
            if (allowed-- > 0)
                return true;
            // The note takes the refused line's place in the file, with a stamp of its own.
            note = QStringLiteral("left out");
            return false;
        }
    } gate;
    {
        TPnLogGateScope scope(&gate);
        for (const char *text : {"1", "2", "3"})
            log.Info(QString::fromLatin1(text));
        // Joined inside the scope: the gate is still set on the first thread while the other one
        // writes, and the order of the lines is fixed.
        std::thread([&] { log.Info(QStringLiteral("other thread")); }).join();
    }
    // The gate has used up its two admissions by now, so this line appears only because the scope
    // has ended.
    log.Info(QStringLiteral("after"));
    EXPECT_EQ(content(), QByteArray("2026-03-04 12:05:09: 1\r\n2026-03-04 12:05:09: 2\r\n"
                                    "2026-03-04 12:05:09: left out\r\n2026-03-04 12:05:09: other thread\r\n"
                                    "2026-03-04 12:05:09: after\r\n"));
    // sizeof counts the terminating zero, hence the minus one: 24 bytes a line, 72 for the three.
    // The note's own line is not put to the gate, or the sum would be higher.
    EXPECT_EQ(gate.bytes, 3 * qsizetype(sizeof "2026-03-04 12:05:09: 1\r\n" - 1)); // whole lines, CR LF included
}

// Lines held back while work that must not wait goes first come out when
// the outermost scope ends, in their order, once each, through the gate.
TEST_F(LogFileTest, LinesHeldForLaterComeOutInOrderOnce)
{
    struct Gate : TPnLogGate {
        int seen = 0;
        // Refuses the third line only and leaves the note empty, so nothing is written in that
        // line's place.
        bool admit(qsizetype, TPnLogShare, QString &) override { return ++seen != 3; }
    } gate;
    // Opened before the later scope so that it is still in force when the held lines come out at
    // that scope's end.
    TPnLogGateScope gated(&gate);
    {
        TPnLogLaterScope outer;
        log.Info(QStringLiteral("1"));
        {
            TPnLogLaterScope inner;
            log.Error(QStringLiteral("2"));
            log.WriteLine(QStringLiteral(" 3 "));
        }
        log.Info(QStringLiteral("4"));
        EXPECT_EQ(content(), QByteArray()) << "written before the work ended";
    }
    EXPECT_EQ(content(), QByteArray("2026-03-04 12:05:09: 1\r\n2026-03-04 12:05:09[ERROR] 2\r\n"
                                    "2026-03-04 12:05:09: 4\r\n"));
    // Four lines, four questions: a held line is put to the gate once, not at the call and again
    // at the release.
    EXPECT_EQ(gate.seen, 4);
}

TEST_F(LogFileTest, MidnightStampHasNoTime)
{
    log.setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0)); });
    log.Info(QStringLiteral("x"));
    EXPECT_EQ(content(), QByteArray("2026-01-02: x\r\n"));
}

// Turning debug on again does not bring back the line dropped while it was off.
TEST_F(LogFileTest, DebugOnlyWhileEnabledAndLinesAppend)
{
    log.setDebugEnabled(false);
    log.Debug(QStringLiteral("hidden"));
    log.Info(QStringLiteral("one"));
    log.setDebugEnabled(true);
    log.Debug(QStringLiteral("two"));
    EXPECT_EQ(content(), QByteArray("2026-03-04 12:05:09: one\r\n2026-03-04 12:05:09: two\r\n"));
}

// A log without a name and one whose folder does not exist both drop their lines quietly, and the
// missing folder is not created.
TEST_F(LogFileTest, DroppedWithoutUsablePath)
{
    TPnLogFile noName;
    noName.Info(QStringLiteral("lost")); // must not throw or crash

    TPnLogFile missingFolder;
    missingFolder.setFileName(dir.file(QStringLiteral("no/such/folder/log.txt")));
    missingFolder.Error(QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("no"))));
}

TEST_F(LogFileTest, SwitchesToUtf8WithBomAtFirstNonAsciiLine)
{
    log.Info(QStringLiteral("plain"));
    // Up to here the file has no byte order mark; ASCII lines alone do not cause the switch.
    ASSERT_EQ(content(), QByteArray("2026-03-04 12:05:09: plain\r\n"));

    log.Info(QStringLiteral("Gr\u00FC\u00DFe"));
    log.Info(QStringLiteral("after"));
    // The mark stands before the earlier line too, so the switch affects the whole file, and later
    // ASCII lines add no second mark. The literal is split before "e" because a hex escape would
    // otherwise take that letter as another digit.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
        + "2026-03-04 12:05:09: plain\r\n"
        + "2026-03-04 12:05:09: Gr\xC3\xBC\xC3\x9F" "e\r\n"
        + "2026-03-04 12:05:09: after\r\n";
    EXPECT_EQ(content(), expected);
}

TEST_F(LogFileTest, OldWindows1252LinesAreConvertedAtTheSwitch)
{
    // The byte E9 followed by "t" is not valid UTF-8. It is read as Windows-1252 and becomes C3
    // A9, where copying it unchanged would leave a broken UTF-8 file.
    dir.write(QStringLiteral("log.txt"), QByteArray("old \xE9t\xE9\r\n"));
    log.Info(QStringLiteral("\u20AC"));
    EXPECT_EQ(content(), QByteArray("\xEF\xBB\xBFold \xC3\xA9t\xC3\xA9\r\n2026-03-04 12:05:09: \xE2\x82\xAC\r\n"));
}

TEST_F(LogFileTest, ManyThreadsLoseAndMixNothing)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                // One thread writes non-ASCII once, so the switch to UTF-8
                // happens while the others are writing.
                const QString extra = (t == 3 && i == 150) ? QStringLiteral(" \u00E4") : QString();
                log.Info(QStringLiteral("thread %1 line %2").arg(t).arg(i) + extra);
            }
        });
    }
    for (auto &th : threads)
        th.join();

    const QByteArray bytes = content();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 8 threads times 300 lines make 2400. The count finds lost lines, the prefix check below
    // finds mixed ones.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    QSet<QString> seen;
    for (const QString &l : lines) {
        ASSERT_TRUE(l.startsWith(QStringLiteral("2026-03-04 12:05:09: thread "))) << l.toStdString();
        seen.insert(l);
    }
    // Thread and line number make every text unique, so a smaller set would mean that a line was
    // written twice.
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

} // namespace

TEST_F(LogFileTest, BoundedLogRotatesToOneOlderFileReadableByTheUserAlone)
{
    // "2026-03-04 12:05:09: " + 9 characters + CRLF: 32 bytes a line.
    log.setRotateAtBytes(100);
    for (int i = 0; i < 7; ++i)
        log.Info(QStringLiteral("line %1 ..").arg(i));
    // Three lines fit; the fourth starts a new file and the older one keeps
    // the last full file only.
    const QByteArray older = dir.read(QStringLiteral("log.txt.1"));
    EXPECT_TRUE(older.startsWith("2026-03-04 12:05:09: line 3 ..\r\n")) << older.toStdString();
    EXPECT_EQ(older.count("\r\n"), 3);
    EXPECT_EQ(content(), QByteArray("2026-03-04 12:05:09: line 6 ..\r\n"));
    // Qt reports the current user's rights beside the owner's, so both pairs are expected;
    // equality also demands that group and others have none.
    const auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    EXPECT_EQ(QFile::permissions(dir.file(QStringLiteral("log.txt"))), userOnly);
    EXPECT_EQ(QFile::permissions(dir.file(QStringLiteral("log.txt.1"))), userOnly);

    // The switch to UTF-8 keeps the file the user's alone, and a line longer
    // than the bound is still written.
    log.Info(QStringLiteral("Grüße ") + QString(200, u'x'));
    EXPECT_TRUE(QString::fromUtf8(content()).contains(QStringLiteral("Grüße")));
    EXPECT_EQ(QFile::permissions(dir.file(QStringLiteral("log.txt"))), userOnly);
}

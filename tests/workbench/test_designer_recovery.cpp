// Unsaved work kept over a stop, through the built PnDesigner as a desktop
// stops it: each window keeps its own copy, a copy stays until its work is
// saved or thrown away, a copy waiting to be opened is never replaced, and
// at start each copy is offered to one window only. Each window runs on an
// X server of its own and is worked with pointer and keys.
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "designer/workbench/RecoveryCopy.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Xlib's macros clash with GoogleTest's names: after it.
#include "DesignerProgram.h"

#include <csignal>
#include <memory>
#include <vector>

namespace {

using pntest::Designer;
using pntest::keptCopies;
using pntest::kStartMs;
using pntest::labelLeft;
using pntest::oneLabelPanel;
using pntest::XUser;

const QString kTitle = pntest::kMainTitle;
const QString kQuestion = QStringLiteral("Unsaved Work");

// An X server of the test's own with a user at it.
class Screen {
public:
    bool start()
    {
        if (!m_xvfb.start())
            return false;
        m_user = std::make_unique<XUser>(m_xvfb.display());
        return m_user->ok();
    }
    QString display() const { return m_xvfb.display(); }
    QString error() const { return m_xvfb.error(); }
    XUser &user() { return *m_user; }

private:
    pntest::PrivateXvfb m_xvfb{QStringLiteral("1280x1024x24")};
    std::unique_ptr<XUser> m_user;
};

class DesignerRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb missing";
        for (Screen &screen : screens)
            ASSERT_TRUE(screen.start()) << screen.error().toStdString();
    }

    // A panel file of the test's with one label at the left edge.
    QString panelFile(const QString &name)
    {
        home.write(name + QStringLiteral(".pnu"), oneLabelPanel(name));
        return home.file(name + QStringLiteral(".pnu"));
    }
    std::unique_ptr<Designer> start(Screen &screen, const QStringList &args = {})
    {
        return std::make_unique<Designer>(false, args, home.path(), QStringLiteral("xcb"), screen.display());
    }
    QString dataFolder() const { return home.file(QStringLiteral("data/Panelon")); }
    QByteArray log() const { return pntest::readFile(home.file(QStringLiteral("data/Panelon/editor_log.txt"))); }

    // "Open" in the question at start: the panel is back, unsaved.
    static void openOffered(XUser &user)
    {
        const QRect question = user.waitForWindow(kQuestion);
        ASSERT_FALSE(question.isEmpty()) << "no kept work was offered";
        user.click(question.bottomLeft() + QPoint(40, -28));
        ASSERT_FALSE(user.waitForWindow(kTitle, true).isEmpty()) << "the opened work is not on show, unsaved";
    }
    // The toolbar's Save.
    static void save(XUser &user)
    {
        const QRect window = user.window(kTitle, true);
        ASSERT_FALSE(window.isEmpty());
        user.click(window.topLeft() + QPoint(5 + 3 * 82 + 40, 45));
        ASSERT_FALSE(user.waitForWindow(kTitle).isEmpty()) << "Save left the panel unsaved";
    }
    // Signals them all before waiting for any, as a session's end does.
    static void stopTogether(const std::vector<Designer *> &designers, int signal)
    {
        for (Designer *designer : designers)
            ::kill(pid_t(designer->process.processId()), signal);
        for (Designer *designer : designers) {
            ASSERT_TRUE(designer->process.waitForFinished(kStartMs));
            if (signal != SIGKILL) {
                EXPECT_EQ(designer->process.exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(designer->process.exitCode(), 0);
            }
        }
    }
    static QString fileOf(const QString &copy)
    {
        const auto origin = pn::recovery::readOrigin(copy);
        return origin ? origin->fileName : QStringLiteral("(unreadable: ") + origin.error() + u')';
    }

    Screen screens[2];
    pntest::TempDir home;
};

TEST_F(DesignerRecovery, TwoWindowsStoppedTogetherEachComeBackAsTheirOwnPanel)
{
    const QString first = panelFile(QStringLiteral("First"));
    const QString second = panelFile(QStringLiteral("Second"));
    const QByteArray firstBefore = pntest::readFile(first);
    const QByteArray secondBefore = pntest::readFile(second);
    {
        auto a = start(screens[0], {first});
        auto b = start(screens[1], {second});
        pntest::dragTheLabel(screens[0].user(), 40);
        pntest::dragTheLabel(screens[1].user(), 80);
        stopTogether({a.get(), b.get()}, SIGTERM);
    }
    const QStringList kept = keptCopies(home.path());
    ASSERT_EQ(kept.size(), 2) << "a window's work was not kept";
    QStringList files{fileOf(kept[0]), fileOf(kept[1])};
    files.sort();
    EXPECT_EQ(files, (QStringList{first, second}));
    EXPECT_EQ(pntest::readFile(first), firstBefore) << "a panel's own file was written";
    EXPECT_EQ(pntest::readFile(second), secondBefore) << "a panel's own file was written";

    // Opened one by one, in one window each, and saved: each edit reaches
    // its own file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto designer = start(screens[0]);
        openOffered(screens[0].user());
        save(screens[0].user());
        designer->stop(SIGTERM);
    }
    EXPECT_EQ(labelLeft(pntest::readFile(first)), 40);
    EXPECT_EQ(labelLeft(pntest::readFile(second)), 80);
    EXPECT_TRUE(pntest::readFile(first).contains("\"name\":\"First\""));
    EXPECT_TRUE(pntest::readFile(second).contains("\"name\":\"Second\""));
    EXPECT_TRUE(keptCopies(home.path()).isEmpty()) << "saved work is still kept";
}

TEST_F(DesignerRecovery, AnOpenedCopyStoppedAgainKeepsTheWork)
{
    // Stopped in order, after one more edit; or killed, which writes
    // nothing: the copy still holds what the first stop kept.
    struct Case {
        int signal;
        int moreDx;
        int keptLeft;
    };
    for (const Case &c : {Case{SIGTERM, 40, 80}, Case{SIGKILL, 0, 40}}) {
        SCOPED_TRACE(c.signal);
        const QString panel = panelFile(QStringLiteral("Panel"));
        const QByteArray before = pntest::readFile(panel);
        {
            auto designer = start(screens[0], {panel});
            pntest::dragTheLabel(screens[0].user(), 40);
            designer->stop(SIGTERM);
        }
        const QStringList kept = keptCopies(home.path());
        ASSERT_EQ(kept.size(), 1);
        {
            auto designer = start(screens[0]);
            openOffered(screens[0].user());
            if (c.moreDx)
                pntest::dragTheLabel(screens[0].user(), c.moreDx);
            stopTogether({designer.get()}, c.signal);
        }
        ASSERT_EQ(keptCopies(home.path()), kept) << "the opened copy was lost or a second one made";
        EXPECT_EQ(labelLeft(pntest::readFile(kept[0])), c.keptLeft);
        EXPECT_EQ(fileOf(kept[0]), panel);
        EXPECT_EQ(pntest::readFile(panel), before);
        // And it is offered again.
        {
            auto designer = start(screens[0]);
            const QRect question = screens[0].user().waitForWindow(kQuestion);
            EXPECT_FALSE(question.isEmpty()) << "the work that survived the first stop is not offered";
            screens[0].user().click(question.bottomRight() + QPoint(-40, -28)); // "Discard"
            EXPECT_TRUE(pntest::waitUntil([&] { return keptCopies(home.path()).isEmpty(); }, kStartMs));
            designer->stop(SIGTERM);
        }
    }
}

TEST_F(DesignerRecovery, ACopyKeptForLaterIsNotReplacedByTheNextStop)
{
    const QString first = panelFile(QStringLiteral("First"));
    const QString second = panelFile(QStringLiteral("Second"));
    {
        auto designer = start(screens[0], {first});
        pntest::dragTheLabel(screens[0].user(), 40);
        designer->stop(SIGTERM);
    }
    ASSERT_EQ(keptCopies(home.path()).size(), 1);
    const QString waiting = keptCopies(home.path()).constFirst();
    const QByteArray waitingBytes = pntest::readFile(waiting);

    // Asked at start with another panel on show: Escape, for later. Then
    // that panel is edited and the session ends.
    {
        auto designer = start(screens[0], {second});
        XUser &user = screens[0].user();
        const QRect question = user.waitForWindow(kQuestion);
        ASSERT_FALSE(question.isEmpty());
        user.key(question.center(), XK_Escape);
        ASSERT_TRUE(pntest::waitUntil([&] { return user.window(kQuestion).isEmpty(); }, kStartMs));
        pntest::dragTheLabel(user, 80);
        designer->stop(SIGTERM);
    }
    const QStringList kept = keptCopies(home.path());
    ASSERT_EQ(kept.size(), 2);
    ASSERT_TRUE(kept.contains(waiting));
    EXPECT_EQ(pntest::readFile(waiting), waitingBytes) << "the copy kept for later was replaced";
    const QString fresh = kept[0] == waiting ? kept[1] : kept[0];
    EXPECT_EQ(fileOf(fresh), second);
    EXPECT_EQ(labelLeft(pntest::readFile(fresh)), 80);
}

TEST_F(DesignerRecovery, TwoDesignersStartedTogetherOfferEachCopyToOneOfThemOnly)
{
    QStringList copies;
    for (const QString &name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        auto copy = pn::recovery::newCopy(dataFolder());
        ASSERT_TRUE(copy) << copy.error().toStdString();
        auto panel = pn::parseJson(oneLabelPanel(name));
        ASSERT_TRUE(panel);
        ASSERT_TRUE(copy.value().write(panel.value(), {name, panelFile(name), false, QDateTime::currentDateTimeUtc(), {}}));
        copies << copy->path();
    }
    copies.sort();

    auto a = start(screens[0]);
    auto b = start(screens[1]);
    // Each window accounts for each copy: offered, or with another window.
    static const QRegularExpression offered(
        QStringLiteral("\\[Unsaved work\\] offering the kept copy of \"[^\"]*\": ([^\r\n]*)"));
    static const QRegularExpression elsewhere(
        QStringLiteral("\\[Unsaved work\\] kept copies with another PnDesigner window: (\\d+)"));
    QStringList offeredPaths;
    int withAnother = 0;
    const bool accounted = pntest::waitUntil(
        [&] {
            const QString text = QString::fromUtf8(log());
            offeredPaths.clear();
            for (auto it = offered.globalMatch(text); it.hasNext();)
                offeredPaths << it.next().captured(1);
            withAnother = 0;
            for (auto it = elsewhere.globalMatch(text); it.hasNext();)
                withAnother += it.next().captured(1).toInt();
            return offeredPaths.size() + withAnother >= 4;
        },
        kStartMs);
    ASSERT_TRUE(accounted) << log().toStdString();
    offeredPaths.sort();
    EXPECT_EQ(offeredPaths, copies) << "a copy was offered twice, or not at all";

    // Every window that asks opens what it offers.
    const auto asking = [&](Screen &screen) { return !screen.user().window(kQuestion).isEmpty(); };
    ASSERT_TRUE(pntest::waitUntil([&] { return asking(screens[0]) || asking(screens[1]); }, kStartMs));
    int opened = 0;
    for (Screen &screen : screens) {
        if (!asking(screen))
            continue;
        openOffered(screen.user());
        ++opened;
    }
    EXPECT_GE(opened, 1);
    stopTogether({a.get(), b.get()}, SIGTERM);
    // Nothing was lost or doubled on the way.
    EXPECT_EQ(keptCopies(home.path()), copies);
}

} // namespace

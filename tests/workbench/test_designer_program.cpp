// The built PnDesigner, run as its own process: stopped from outside
// (session end, Ctrl+C) it ends in order and keeps its settings, also when
// the signal comes while it starts; unsaved work is kept and offered at the
// next start.
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "common/Json.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

// Xlib's macros clash with GoogleTest's names: after it.
#include "support/WindowManager.h"
#include "DesignerProgram.h"

#include <csignal>
#include <memory>

namespace {

using pntest::Designer;
using pntest::kStartMs;
using pntest::labelLeft;
using pntest::oneLabelPanel;
using pntest::XUser;

TEST(DesignerProgram, TerminationSignalsEndItInOrderAndItsSettingsAreSaved)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        Designer designer;
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        // It says in its log that it started; editor.cfg is written only
        // when it ends.
        const QString log = designer.dataFile(QStringLiteral("editor_log.txt"));
        ASSERT_TRUE(pntest::waitUntil([&] { return QFileInfo(log).size() > 0; }, kStartMs));
        ASSERT_FALSE(QFileInfo::exists(designer.dataFile(QStringLiteral("editor.cfg"))));
        designer.stop(signal);
        // The version it logs is the one its Settings dialog and the server show.
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(logFile.readAll().contains(": PnDesigner 1.1.5 started"));
    }
}

TEST(DesignerProgram, ASignalAtAnyMomentOfStartUpEndsItInOrder)
{
    // The delay is the point: the signal lands wherever start-up happens to
    // be. Whatever that is, the program ends by itself, in order.
    for (int delayMs : {50, 200, 1000}) {
        SCOPED_TRACE(delayMs);
        Designer designer(true);
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        QThread::msleep(delayMs);
        designer.stop(SIGTERM);
    }
}


const QString kTitle = pntest::kMainTitle;

// At start, the kept work is offered; "Open" brings it back, unsaved.
void openKeptWork(XUser &user)
{
    const QRect question = user.waitForWindow(QStringLiteral("Unsaved Work"));
    ASSERT_FALSE(question.isEmpty()) << "the kept work was not offered";
    user.click(question.bottomLeft() + QPoint(40, -28)); // "Open"
    ASSERT_FALSE(user.waitForWindow(kTitle, true).isEmpty()) << "the opened work is not unsaved";
}

TEST(DesignerProgram, UnsavedWorkStoppedBySigtermIsOfferedAtTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PN_SKIP_WITHOUT_SERVICE() << "no X display";
    XUser user;
    if (!user.ok())
        PN_SKIP_WITHOUT_SERVICE() << "the X display has no test extension";
    pntest::TempDir home;
    const QString panelPath = home.file(QStringLiteral("kept.pnu"));
    const QByteArray panel = oneLabelPanel();
    ASSERT_EQ(labelLeft(panel), 0);
    home.write(QStringLiteral("kept.pnu"), panel);
    const auto start = [&](const QStringList &args) {
        return std::make_unique<Designer>(false, args, home.path(), QStringLiteral("xcb"));
    };

    // Edited: the label dragged 40 pixels to the right, then the session ends.
    {
        auto designer = start({panelPath});
        ASSERT_NO_FATAL_FAILURE(pntest::dragTheLabel(user, 40));
        designer->stop(SIGTERM);
    }
    ASSERT_EQ(pntest::keptCopies(home.path()).size(), 1) << "the unsaved work was not kept";
    const QString copy = pntest::keptCopies(home.path()).constFirst();
    EXPECT_EQ(labelLeft(pntest::readFile(copy)), 40);
    EXPECT_EQ(pntest::readFile(panelPath), panel) << "the panel's own file was written";

    // Opened at the next start: the edit is back, unsaved, and stands for
    // its own file again.
    {
        auto designer = start({});
        ASSERT_NO_FATAL_FAILURE(openKeptWork(user));
        // Until the work is saved, the copy stays.
        EXPECT_TRUE(QFileInfo::exists(copy));
        // Stopped again: kept again, in the same copy, for the same file.
        designer->stop(SIGTERM);
    }
    ASSERT_EQ(pntest::keptCopies(home.path()), QStringList{copy});
    EXPECT_EQ(labelLeft(pntest::readFile(copy)), 40);
    EXPECT_TRUE(pntest::readFile(copy).contains(QByteArray("\"file\":\"" + panelPath.toUtf8() + '"')));
    EXPECT_EQ(pntest::readFile(panelPath), panel);

    // Discarded: the copy is gone, and nothing is kept of a run without changes.
    {
        auto designer = start({});
        const QRect question = user.waitForWindow(QStringLiteral("Unsaved Work"));
        ASSERT_FALSE(question.isEmpty());
        user.click(question.bottomRight() + QPoint(-40, -28)); // "Discard"
        EXPECT_TRUE(pntest::waitUntil([&] { return !QFileInfo::exists(copy); }, kStartMs));
        designer->stop(SIGTERM);
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(pntest::readFile(panelPath), panel);
}

TEST(DesignerProgram, EveryWayADesktopStopsItKeepsTheUnsavedWorkOnceForTheNextStart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed";
    struct Case {
        const char *what;
        std::vector<int> stopSignals; // none: its X server goes away
    };
    const Case cases[] = {
        {"a logout", {SIGTERM}},
        {"the terminal it was started from closes", {SIGHUP}},
        {"the login manager stops the session", {SIGTERM, SIGHUP}},
        {"the X server goes (a logout that leaves user processes alone)", {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        pntest::TempDir home;
        const QString panelPath = home.file(QStringLiteral("kept.pnu"));
        const QByteArray panel = oneLabelPanel();
        home.write(QStringLiteral("kept.pnu"), panel);
        pntest::PrivateXvfb screen(QStringLiteral("1024x768x24"));
        ASSERT_TRUE(screen.start()) << screen.error().toStdString();
        {
            auto user = std::make_unique<XUser>(screen.display());
            ASSERT_TRUE(user->ok());
            Designer designer(false, {panelPath}, home.path(), QStringLiteral("xcb"), screen.display());
            ASSERT_NO_FATAL_FAILURE(pntest::dragTheLabel(*user, 40));
            if (tc.stopSignals.empty()) {
                user.reset(); // first: Xlib would end the test with its display
                screen.stop();
            }
            for (int sig : tc.stopSignals)
                ::kill(pid_t(designer.process.processId()), sig);
            ASSERT_TRUE(designer.process.waitForFinished(kStartMs)) << "it did not end";
            EXPECT_EQ(designer.process.exitStatus(), QProcess::NormalExit);
        }
        // Kept once, apart from the panel's own file, which is untouched.
        const QStringList copies = pntest::keptCopies(home.path());
        ASSERT_EQ(copies.size(), 1) << "the unsaved work was not kept";
        EXPECT_EQ(labelLeft(pntest::readFile(copies.first())), 40);
        EXPECT_EQ(pntest::readFile(panelPath), panel) << "the panel's own file was written";
        const QByteArray log = pntest::readFile(home.file(QStringLiteral("data/Panelon/editor_log.txt")));
        EXPECT_EQ(log.count("were kept in"), 1) << log.toStdString();

        // Started again, with a display: the edit is offered back.
        if (tc.stopSignals.empty()) {
            ASSERT_TRUE(screen.start()) << screen.error().toStdString();
        }
        XUser user(screen.display());
        ASSERT_TRUE(user.ok());
        Designer designer(false, {}, home.path(), QStringLiteral("xcb"), screen.display());
        ASSERT_NO_FATAL_FAILURE(openKeptWork(user));
        designer.stop(SIGTERM);
        const QStringList again = pntest::keptCopies(home.path());
        ASSERT_EQ(again, copies);
        EXPECT_EQ(labelLeft(pntest::readFile(again.first())), 40);
    }
}

TEST(DesignerProgram, UnMaximisedUnderAWindowManagerItFitsTheScreenWithItsTitleBar)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "Xvfb or openbox missing";
    // A 1366 x 768 X server of the test's own with a window manager on it.
    pntest::PrivateXvfb screen(QStringLiteral("1366x768x24"));
    ASSERT_TRUE(screen.start()) << screen.error().toStdString();
    XUser user(screen.display());
    ASSERT_TRUE(user.ok());
    pntest::WindowManager manager(screen.display());
    ASSERT_TRUE(manager.ready(user.display(), kStartMs)) << "openbox did not take the display";

    pntest::TempDir home;
    Designer designer(false, {}, home.path(), QStringLiteral("xcb"), screen.display());
    ::Window window = 0;
    // Started maximised.
    ASSERT_TRUE(pntest::waitUntil(
        [&] { return (window = user.managed(QStringLiteral("Panelon: PnDesigner"))) && user.maximised(window); },
        kStartMs))
        << "the main window did not come up maximised";
    user.unmaximise(window);
    ASSERT_TRUE(pntest::waitUntil([&] { return !user.maximised(window); }, kStartMs));
    // Once the manager has placed it: the frame, title bar included, lies
    // on the screen.
    QRect frame;
    pntest::waitUntil([&] { return user.screen().contains(frame = user.framed(window)); }, 10000);
    EXPECT_TRUE(user.screen().contains(frame)) << "frame at " << frame.x() << ", " << frame.y() << ", "
                                              << frame.width() << " x " << frame.height();
    designer.stop(SIGTERM);
}

} // namespace

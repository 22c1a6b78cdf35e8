// Key output from a process of the program's own, watched on private X
// servers: a program that holds keys through it dies or ends while its X
// server runs or is stopped, and the process it feeds ends under it.
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_process.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "support/XKeyWatch.h"

#include <csignal>
#include <memory>
#include <mutex>

#include <sys/wait.h>

using pn::KeyAction;
using pn::keyout::TKeyProcessSink;
using pn::keyout::xKeyCode;

namespace {

constexpr int kWaitMs = 30000;
// The program's end may take this long at most, whatever its X server does.
constexpr int kEndBoundMs = 3000;

class KeyProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        observer = XOpenDisplay(xvfb.display().toLocal8Bit().constData());
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override
    {
        if (observer)
            XCloseDisplay(observer);
    }

    bool down(int virtualKey) const { return pntest::keyDown(observer, xKeyCode(virtualKey)); }

    std::unique_ptr<TKeyProcessSink> sink(const QString &display)
    {
        TKeyProcessSink::Options options;
        options.program = QStringLiteral(PN_TEST_KEY_PROGRAM);
        options.displayName = display.toLocal8Bit();
        options.log = [this](bool, const QString &text) {
            std::lock_guard guard(linesLock);
            lines << text;
        };
        QString error;
        auto made = TKeyProcessSink::start(options, &error);
        EXPECT_NE(made, nullptr) << error.toStdString();
        return made;
    }
    bool logged(const QString &text)
    {
        std::lock_guard guard(linesLock);
        return lines.filter(text).size() > 0;
    }

    pntest::PrivateXvfb xvfb;
    Display *observer = nullptr;
    std::mutex linesLock;
    QStringList lines;
};

} // namespace

TEST_F(KeyProcess, KeysAProgramHoldsGoUpHoweverItEndsAndWhileItsXServerIsStopped)
{
    struct Case {
        const char *what;
        int signal;
        bool stopped; // the X server is stopped from before the end until after it
    };
    const Case cases[] = {
        {"killed", SIGKILL, false},
        {"killed while the X server is stopped", SIGKILL, true},
        {"ended in order while the X server is stopped", SIGTERM, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        pntest::SpawnedProcess program;
        ASSERT_TRUE(program.start(QStringLiteral(PN_TEST_KEY_PROGRAM), {QStringLiteral("--hold"), xvfb.display()}, {}, {}, true));
        QByteArray line;
        ASSERT_TRUE(program.readLine(line, kWaitMs));
        ASSERT_EQ(line, QByteArray("held"));
        ASSERT_TRUE(pntest::waitUntil([&] { return down(0x10) && down(0x41); }, kWaitMs));

        if (tc.stopped)
            xvfb.pause();
        QElapsedTimer clock;
        clock.start();
        program.signal(tc.signal);
        ASSERT_TRUE(program.waitFinished(kWaitMs));
        EXPECT_LT(clock.elapsed(), kEndBoundMs) << "the program's end waits for its X server";
        if (tc.stopped)
            xvfb.resume();
        EXPECT_TRUE(pntest::waitUntil([&] { return !pntest::anyKeyDown(observer); }, kWaitMs));
    }
}

TEST_F(KeyProcess, OneThatEndsIsStartedAgainAndWhatItLeftDownGoesUp)
{
    auto keys = sink(xvfb.display());
    ASSERT_NE(keys, nullptr);
    keys->SendKeys({{0x10, KeyAction::Down}, {0x41, KeyAction::Down}});
    ASSERT_TRUE(pntest::waitUntil([&] { return down(0x10) && down(0x41); }, kWaitMs));

    // It hangs, takes the release of A into its socket and never acts on
    // it, and ends under the program: the keys stay down at the X server.
    const pid_t first = keys->processId();
    ASSERT_GT(first, 0);
    ::kill(first, SIGSTOP);
    keys->SendKeys({{0x41, KeyAction::Up}});
    ::kill(first, SIGKILL);
    ASSERT_EQ(::waitpid(first, nullptr, 0), first);
    EXPECT_TRUE(down(0x41));

    // The next stroke starts another: A, let go of meanwhile, goes up there;
    // Shift, still held, stays down until it is let go of.
    keys->SendKeys({{0x43, KeyAction::Down}, {0x43, KeyAction::Up}});
    EXPECT_TRUE(pntest::waitUntil([&] { return !down(0x41); }, kWaitMs));
    EXPECT_TRUE(down(0x10));
    EXPECT_NE(keys->processId(), first);
    keys->SendKeys({{0x10, KeyAction::Up}});
    EXPECT_TRUE(pntest::waitUntil([&] { return !pntest::anyKeyDown(observer); }, kWaitMs));

    // What the process has to say reaches the program's log.
    XCloseDisplay(std::exchange(observer, nullptr));
    xvfb.stop();
    keys->SendKeys({{0x42, KeyAction::Down}, {0x42, KeyAction::Up}});
    EXPECT_TRUE(pntest::waitUntil([&] { return logged(QStringLiteral("Key output: the X display was lost")); }, kWaitMs));
}

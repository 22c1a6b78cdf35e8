// The one end of both programs, driven by real signals raised at the test
// process, alone and in mixes, while a nested loop runs as a dialog's does;
// the program's own end; and steps that hang or leave a thread behind. The
// built programs are ended from outside in test_server_program and
// test_designer_program.
#include "platform/programend/ProgramEnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using pn::TProgramEnd;

TEST(ProgramEnd, EveryStopSignalAloneOrMixedKeepsFirstAndEndsOnce)
{
    const std::vector<std::vector<int>> mixes = {
        {SIGTERM}, {SIGINT}, {SIGHUP}, {SIGQUIT}, {SIGTERM, SIGHUP}, {SIGHUP, SIGQUIT, SIGINT, SIGTERM},
    };
    for (const std::vector<int> &mix : mixes) {
        SCOPED_TRACE(::testing::PrintToString(mix));
        QStringList steps;
        TProgramEnd end(QStringLiteral("test"));
        end.setSteps({
            [&] { steps << QStringLiteral("keep"); },
            [&](TProgramEnd::Clock::time_point) {
                // More signals during the end: taken, and nothing more.
                for (int sig : mix)
                    std::raise(sig);
                steps << QStringLiteral("finish");
                return true;
            },
        });
        // The signals come while a nested loop runs, as a dialog's would:
        // what the user has is kept before that loop ends.
        QTimer::singleShot(0, [&] {
            QEventLoop nested;
            QTimer::singleShot(0, [&] {
                for (int sig : mix)
                    std::raise(sig);
            });
            nested.exec();
            steps << QStringLiteral("dialog closed");
        });
        EXPECT_EQ(end.exec(), 0);
        EXPECT_EQ(steps, (QStringList{QStringLiteral("keep"), QStringLiteral("dialog closed"), QStringLiteral("finish")}));
    }
}

TEST(ProgramEnd, TheProgramsOwnEndKeepsNothingAndFinishesWithinTheBound)
{
    QStringList steps;
    TProgramEnd::Clock::time_point deadline{};
    TProgramEnd end(QStringLiteral("test"));
    end.setSteps({
        [&] { steps << QStringLiteral("keep"); },
        [&](TProgramEnd::Clock::time_point d) {
            deadline = d;
            steps << QStringLiteral("finish");
            return true;
        },
    });
    QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
    const auto before = TProgramEnd::Clock::now();
    EXPECT_EQ(end.exec(), 3);
    EXPECT_EQ(steps, QStringList{QStringLiteral("finish")});
    EXPECT_GT(deadline, before);
    EXPECT_LE(deadline, TProgramEnd::Clock::now() + TProgramEnd::kStepsBound);
}

TEST(ProgramEnd, AnEndThatHangsOrLeavesAThreadEndsTheProcessItself)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endWith = [](bool hangs) {
        TProgramEnd end(QStringLiteral("test"));
        end.setSteps({{}, [hangs](TProgramEnd::Clock::time_point) {
                          while (hangs)
                              std::this_thread::sleep_for(std::chrono::seconds(1));
                          return false; // something was left running
                      }});
        QTimer::singleShot(0, [] { std::raise(SIGHUP); });
        end.exec();
        std::exit(9); // main must not return
    };
    EXPECT_EXIT(endWith(true), ::testing::ExitedWithCode(0), "test: the end did not finish within");
    EXPECT_EXIT(endWith(false), ::testing::ExitedWithCode(0), "");
}

} // namespace

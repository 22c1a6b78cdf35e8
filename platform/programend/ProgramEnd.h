#pragma once
// How PnServer and PnDesigner end. Whatever ends a program goes through its
// one TProgramEnd, once, on the main thread:
//   - a stop signal: SIGTERM (a logout, `kill`), SIGINT (Ctrl+C), SIGHUP
//     (the terminal or ssh session it was started from closed), SIGQUIT
//     (Ctrl+\), alone or several in any order and mix;
//   - the loss of its X display (the X server ended; a logout where the
//     login manager leaves user processes alone). Qt's X11 platform ends
//     the process with exit() right after it warns about it on the main
//     thread; that warning, with Qt's connection in error, is where the end
//     runs, and the process then ends itself;
//   - the program's own end: its main loop returned (Exit, the last window
//     closed), or endFromOutside() (the session manager's quit).
//
// The end, in order:
//   1. keep: what the user has and can't be asked about any more is kept
//      (the designer's unsaved work, the server's open UI Manager). It
//      runs as soon as the end comes from outside, in whatever event loop
//      runs then (a dialog's included), before anything else; not when the
//      program ended itself, since the user was asked then.
//   2. Every event loop ends; one a step opens returns at once.
//   3. finish: the rest (settings saved, devices told, keys released,
//      threads stopped), each wait bounded by the deadline it is given. It
//      returns false when something it stopped did not end in time and was
//      left running.
//   4. The process ends: main returns, or, when something was left running
//      (or the program asked for it with endAtOnce), the process ends at
//      once (_Exit), so nothing tears down what a left thread still uses.
//
// Bounds: the whole end takes at most kBound from the signal, whatever
// hangs (a display server, a plug-in, a database host): past it a watchdog
// ends the process. A signal that comes while the program starts up is kept
// and acted on once it is ready (the bound counts from then). A signal that
// comes during the end is taken and changes nothing: no default action cuts
// the end short.
//
// In main:
//     TProgramEnd::catchStopSignals();   // first, before any thread exists
//     QApplication app(argc, argv);
//     TProgramEnd end(QStringLiteral("PnServer"));
//     ...make the program...
//     end.setSteps({keep, finish});
//     return end.exec();                 // the main loop, then the end
#include <QByteArray>
#include <QObject>
#include <QtGlobal>
#include <QString>

class QSocketNotifier;

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pn {

class TProgramEnd {
public:
    using Clock = std::chrono::steady_clock;

    // From the stop signal (or the start of the end) to the process's end.
    static constexpr std::chrono::milliseconds kBound{2700};
    // The deadline finish is given, counted from the same moment: what it
    // waits for and leaves takes it up to here, the process's own end the
    // rest.
    static constexpr std::chrono::milliseconds kStepsBound{2000};

    struct Steps {
        // Main thread, once; only for an end from outside. Must not wait.
        std::function<void()> keep;
        // Main thread, once, after every loop ended. True when everything it
        // stopped ended; false when something was left running.
        std::function<bool(Clock::time_point deadline)> finish;
        // The process ends with _Exit right after finish: its windows are
        // on a display server that may not answer, and taking them down
        // takes round trips to it.
        bool endAtOnce = false;
    };

    // Catches SIGTERM, SIGINT, SIGHUP and SIGQUIT from now on for the whole
    // process (unblocking them, should the parent have started it with them
    // blocked), and ignores SIGPIPE: a terminal that went away must not end
    // the program while it writes to it. Later calls do nothing. False when
    // the wake-up pipe can't be made (the signals then keep their default
    // action).
    static bool catchStopSignals();

    // Once the application object exists: starts watching the signals and
    // the X display. One at a time per process.
    explicit TProgramEnd(QString programName);
    // Stops watching. Main's objects made after this one are gone by then,
    // so their teardown is still within the bound.
    ~TProgramEnd();
    TProgramEnd(const TProgramEnd &) = delete;
    TProgramEnd &operator=(const TProgramEnd &) = delete;

    // Before exec().
    void setSteps(Steps steps);

    // Runs the application's main loop unless a stop signal came already,
    // then the end. Returns the code main returns, or does not return when
    // the process ended at once.
    int exec();

    // The end from outside, asked for by the program (the session manager's
    // quit): as a stop signal does. Main thread.
    void endFromOutside();

private:
    enum class State { Running, Ending, Finished };

    void begin(bool fromOutside, int code);
    bool finish();
    void runStep(const std::function<void()> &step);
    [[noreturn]] void endProcess();
    void arm(Clock::time_point from);
    void wakeWatchdog();
    void watch();
    void endForLostDisplay();
    static void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QString m_program;
    QByteArray m_overdueLine; // what the watchdog writes when it ends the process
    Steps m_steps;
    // The watchdog's word to the main thread: written there, watched here.
    int m_mainFd = -1;
    std::unique_ptr<QSocketNotifier> m_mainNotifier;
    QObject m_receiver; // without m_mainFd: the watchdog posts to it
    // Main thread only.
    bool m_ready = false; // the steps are set
    State m_state = State::Running;
    bool m_inStep = false;
    bool m_allEnded = true;
    std::atomic<int> m_code{0};

    std::mutex m_lock; // guards the four below
    bool m_loopEntered = false;
    bool m_signalSeen = false;
    std::optional<Clock::time_point> m_armedAt; // when the bound began
    bool m_stopping = false;
    int m_wakeFd = -1;
    std::thread m_watchdog;
};

} // namespace pn

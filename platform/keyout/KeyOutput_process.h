#pragma once
// Key output through a small process of the program's own, which holds the
// XTest connection and sees the program's death: a key the program holds
// down when it crashes or is killed goes up all the same, as the kernel lets
// go of a uinput device's keys when its owner goes.
//
// The program feeds the process key records over a socket pair; the process
// types them through an XTest sink of its own (KeyOutput_xtest.h) and sends
// back the lines key output logs, which the program writes to its log. When
// the program's end of the socket closes (its orderly end, a crash, a
// SIGKILL: the kernel closes it), the process lets go of every key it holds
// and waits up to kOutliveBound for the X server to take the releases, so a
// server stopped at that moment still gets them when it runs again within
// that time; then it ends. SIGTERM ends it the same way; SIGINT, SIGHUP and
// SIGQUIT, which a terminal or a session sends to the program's whole group,
// leave it to the program's end.
//
// The process is the program itself started again with kKeyProcessArgument
// first (its main hands over to runKeyProcess at once), so there is no
// second file to ship or to find.
#include "common/KeySink.h"
#include "platform/keyout/KeyOutput_xtest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>

#include <sys/types.h>

namespace pn::keyout {

// The argument that makes the program its own key output process.
inline constexpr char kKeyProcessArgument[] = "--key-output-process";

class TKeyProcessSink : public TPnKeySink {
public:
    // How long the process waits for a stopped X server past the program's end.
    static constexpr std::chrono::milliseconds kOutliveBound{5000};

    struct Options {
        // The program to start and its arguments; kKeyProcessArgument comes
        // first. "/proc/self/exe" starts the running program again.
        QString program = QStringLiteral("/proc/self/exe");
        QStringList arguments{QString::fromLatin1(kKeyProcessArgument)};
        // The display (empty: $DISPLAY, as the process inherits it).
        QByteArray displayName;
        // Where the process's log lines go; empty: the program's log.
        KeyOutputLog log;
    };

    // Starts the process. Null, with the reason in *error, when it can't be
    // started.
    static std::unique_ptr<TKeyProcessSink> start(Options options, QString *error);

    // Finish(kFinishBound) unless Finish ran already.
    ~TKeyProcessSink() override;
    // Never waits: records a process does not take yet wait here, up to
    // 20,000 steps; past that it counts as hung and is killed. One that
    // ended is started again at once, told first to release what the ended
    // one may have left down and to press what the callers hold; one that
    // ends within a second of its start three times running is given up,
    // logged once.
    void SendKeys(const std::vector<KeyRecord> &records) override;
    // Hands over what is still waiting here, for at most `bound`, and closes
    // the program's end: the process then lets go of every key on its own
    // and ends within kOutliveBound. The program does not wait for that.
    void Finish(std::chrono::milliseconds bound) override;

    static constexpr std::chrono::milliseconds kFinishBound{1000};

    // The running process, for tests; 0 when there is none.
    pid_t processId() const;

    struct Link;

private:
    explicit TKeyProcessSink(Options options);
    bool startLink(QString *error);
    // Starts another process in place of one that ended; false when it is
    // given up.
    bool restart();
    void flush();

    Options m_options;
    std::unique_ptr<Link> m_link; // null only once given up
    std::set<int> m_wantedDown;   // where the callers want the keys
    std::set<int> m_pressedThere; // keys the running process was told to press
    int m_quickEnds = 0;
    bool m_givenUp = false;
    bool m_finished = false;
};

// The key output process's main: reads records from descriptor
// kKeyProcessFd until the program's end of it closes, types them, then lets go of every key and
// waits up to TKeyProcessSink::kOutliveBound for the X server. argv: the
// program's, kKeyProcessArgument first, then the display name if any.
// Returns the process's exit code.
int runKeyProcess(int argc, char **argv);

// The descriptor the process finds its socket on.
inline constexpr int kKeyProcessFd = 3;

} // namespace pn::keyout

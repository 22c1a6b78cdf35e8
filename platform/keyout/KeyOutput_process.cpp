#include "platform/keyout/KeyOutput_process.h"
#include "platform/keyout/KeyState.h"

#include "common/LogFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pn::keyout {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each message on the socket pair (sequenced packets: one message per
// write and read) is either a run of key records, 5 bytes each (the
// virtual key as a 32-bit number in this machine's order, then the
// action), from the program, or a log line from the process: 'I' or 'E'
// and the text in UTF-8.
constexpr size_t kRecordBytes = 5;
constexpr size_t kRecordsPerMessage = 4096;
constexpr size_t kMaxMessageBytes = kRecordsPerMessage * kRecordBytes;
// Messages the process has not taken before it counts as hung: minutes of
// repeats.
constexpr size_t kMaxWaitingMessages = 20000;
// Messages the process takes from its socket at a time.
constexpr size_t kMessagesPerStep = 256;
// A process that ends this soon after its start, three times running, is
// not started again.
constexpr auto kQuickEnd = 1s;
constexpr int kQuickEndsToGiveUp = 3;

std::vector<QByteArray> encodeRecords(const std::vector<KeyRecord> &records)
{
    std::vector<QByteArray> messages;
    for (size_t first = 0; first < records.size(); first += kRecordsPerMessage) {
        const size_t count = std::min(kRecordsPerMessage, records.size() - first);
        QByteArray message(qsizetype(count * kRecordBytes), '\0');
        char *p = message.data();
        for (size_t i = 0; i < count; ++i, p += kRecordBytes) {
            const int32_t key = records[first + i].virtualKey;
            std::memcpy(p, &key, sizeof key);
            p[4] = char(records[first + i].action);
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

std::vector<KeyRecord> decodeRecords(const char *data, size_t size)
{
    std::vector<KeyRecord> records;
    for (size_t at = 0; at + kRecordBytes <= size; at += kRecordBytes) {
        int32_t key = 0;
        std::memcpy(&key, data + at, sizeof key);
        const auto action = uint8_t(data[at + 4]);
        if (action > uint8_t(KeyAction::Repeat))
            continue;
        records.push_back({key, KeyAction(action)});
    }
    return records;
}

void logToProgram(bool error, const QString &text)
{
    if (error)
        PnLog().Error(text);
    else
        PnLog().Info(text);
}

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

} // namespace

// One started process: its id, the program's end of the socket pair, and
// a thread that writes the process's log lines and notices its end.
struct TKeyProcessSink::Link {
    pid_t pid = -1;
    int fd = -1;
    Clock::time_point started = Clock::now();
    std::atomic<bool> ended{false};
    std::deque<QByteArray> waiting; // messages the process has not taken yet
    std::thread reader;

    ~Link()
    {
        // The process reads the end of its socket as the program's end.
        ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable())
            reader.join();
        ::close(fd);
        // Reaped here when it is over; otherwise it ends on its own soon.
        ::waitpid(pid, nullptr, WNOHANG);
    }

    void read(const KeyOutputLog &log)
    {
        std::vector<char> buffer(8192);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                break;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                break;
            if (buffer[0] == 'I' || buffer[0] == 'E')
                log(buffer[0] == 'E', QString::fromUtf8(buffer.data() + 1, qsizetype(n - 1)));
        }
        ended = true;
    }
};

TKeyProcessSink::TKeyProcessSink(Options options) : m_options(std::move(options))
{
    if (!m_options.log)
        m_options.log = logToProgram;
}

std::unique_ptr<TKeyProcessSink> TKeyProcessSink::start(Options options, QString *error)
{
    std::unique_ptr<TKeyProcessSink> sink(new TKeyProcessSink(std::move(options)));
    if (!sink->startLink(error))
        return nullptr;
    return sink;
}

bool TKeyProcessSink::startLink(QString *error)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = QStringLiteral("no socket pair for the key output process: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The process's end goes to its fixed descriptor; from any other number,
    // so the move clears close-on-exec.
    int theirs = pair[1];
    if (theirs <= kKeyProcessFd) {
        theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kKeyProcessFd + 1);
        const int failure = errno;
        ::close(pair[1]);
        if (theirs < 0) {
            ::close(pair[0]);
            *error = QStringLiteral("no descriptor for the key output process: ") + QString::fromLocal8Bit(std::strerror(failure));
            return false;
        }
    }

    // Named as the program it is ("/proc/self/exe" says nothing in a
    // process list), started from the path given.
    const QString shown = QFileInfo(m_options.program).canonicalFilePath();
    std::vector<QByteArray> args{QFile::encodeName(shown.isEmpty() ? m_options.program : shown)};
    for (const QString &a : m_options.arguments)
        args.push_back(a.toLocal8Bit());
    if (!m_options.displayName.isEmpty())
        args.push_back(m_options.displayName);
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, kKeyProcessFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own: what a terminal sends the program's group (Ctrl+C,
    // its closing) reaches the program, whose end ends the process.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const QByteArray program = QFile::encodeName(m_options.program);
    const int spawned = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (spawned != 0) {
        ::close(pair[0]);
        *error = QStringLiteral("the key output process can't be started: ") + QString::fromLocal8Bit(std::strerror(spawned));
        return false;
    }

    auto link = std::make_unique<Link>();
    link->pid = pid;
    link->fd = pair[0];
    link->reader = std::thread([l = link.get(), log = m_options.log] {
        try {
            l->read(log);
        } catch (...) {
            l->ended = true;
        }
    });
    m_link = std::move(link);
    return true;
}

TKeyProcessSink::~TKeyProcessSink()
{
    Finish(kFinishBound);
}

pid_t TKeyProcessSink::processId() const
{
    return m_link ? m_link->pid : 0;
}

void TKeyProcessSink::flush()
{
    Link &link = *m_link;
    while (!link.waiting.empty()) {
        const QByteArray &message = link.waiting.front();
        const ssize_t n = ::send(link.fd, message.constData(), size_t(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            link.waiting.pop_front();
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            link.ended = true; // it went away
            return;
        }
    }
}

bool TKeyProcessSink::restart()
{
    const bool quick = Clock::now() - m_link->started < kQuickEnd;
    m_link.reset();
    m_quickEnds = quick ? m_quickEnds + 1 : 0;
    QString error;
    if (m_quickEnds >= kQuickEndsToGiveUp) {
        m_givenUp = true;
        m_options.log(true, QStringLiteral("Key output: the key output process keeps ending; keys are not typed"));
        return false;
    }
    if (!startLink(&error)) {
        m_givenUp = true;
        m_options.log(true, QStringLiteral("Key output: ") + error + QStringLiteral("; keys are not typed"));
        return false;
    }
    // What the ended process may have left down goes up unless a caller
    // holds it; what the callers hold goes down.
    const std::vector<KeyRecord> lineUp = lineUpRecords(m_pressedThere, m_wantedDown);
    m_pressedThere = m_wantedDown;
    for (QByteArray &message : encodeRecords(lineUp))
        m_link->waiting.push_back(std::move(message));
    flush();
    return true;
}

void TKeyProcessSink::SendKeys(const std::vector<KeyRecord> &records)
{
    if (m_finished || m_givenUp)
        return;
    if (!m_link->ended && m_link->waiting.size() > kMaxWaitingMessages) {
        m_options.log(true, QStringLiteral("Key output: the key output process takes no keys; it is started again"));
        ::kill(m_link->pid, SIGKILL); // ours, and hung
        m_link->ended = true;
    }
    if (m_link->ended && !restart())
        return;
    for (const KeyRecord &r : records) {
        applyTo(m_wantedDown, r);
        if (r.action != KeyAction::Up)
            m_pressedThere.insert(r.virtualKey);
    }
    for (QByteArray &message : encodeRecords(records))
        m_link->waiting.push_back(std::move(message));
    flush();
    // Gone as these went to it: the next one starts where they leave the keys.
    if (m_link->ended)
        restart();
}

void TKeyProcessSink::Finish(std::chrono::milliseconds bound)
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_link)
        return;
    const Clock::time_point deadline = Clock::now() + bound;
    flush();
    while (!m_link->waiting.empty() && !m_link->ended && Clock::now() < deadline) {
        pollfd p{m_link->fd, POLLOUT, 0};
        ::poll(&p, 1, std::min(msUntil(deadline), 50));
        flush();
    }
    m_link.reset();
}

// ---- the key output process ------------------------------------------------

namespace {

int g_endPipe[2] = {-1, -1};

void endOnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int runKeyProcess(int argc, char **argv)
{
    // The program's group gets these from a terminal or a session; the
    // program's end is what ends this process.
    for (int sig : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(sig, SIG_IGN);
    if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = endOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }

    const int fd = kKeyProcessFd;
    std::mutex sendLock; // log lines come from the sink's worker and from here
    const KeyOutputLog log = [fd, &sendLock](bool error, const QString &text) {
        const QByteArray message = (error ? QByteArray("E") : QByteArray("I")) + text.toUtf8().left(8000);
        std::lock_guard guard(sendLock);
        // Never waits: a program that reads no more gets no more lines.
        [[maybe_unused]] const ssize_t n =
            ::send(fd, message.constData(), size_t(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    };

    // The sink's worker reads the records itself, so a key goes from the
    // program's socket to the X server on one thread, with no wake-up of
    // another on the way; this thread waits for the end. The two take turns
    // on what follows.
    std::mutex feedLock;
    std::unique_ptr<TXTestKeySink> sink;
    std::set<int> held;
    bool feedEnded = false;
    std::vector<char> buffer(kMaxMessageBytes);
    // Types what the program sent so far (up to `most` messages of it), in
    // order; false once the program's end of the socket closed.
    const auto typeWhatCame = [&](size_t most) {
        std::vector<KeyRecord> records;
        bool open = true;
        for (size_t messages = 0; messages < most;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                ++messages;
                for (const KeyRecord &r : decodeRecords(buffer.data(), size_t(n)))
                    records.push_back(r);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Nothing more now, or the program ended, whichever way.
                open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
        }
        for (const KeyRecord &r : records)
            applyTo(held, r);
        if (!records.empty())
            sink->SendKeys(records);
        return open;
    };
    KeyFeed feed;
    feed.fd = fd;
    feed.read = [&] {
        std::lock_guard guard(feedLock);
        if (feedEnded)
            return false;
        if (typeWhatCame(kMessagesPerStep))
            return true; // what is left wakes the worker again
        endOnSignal(0); // tells this thread, as SIGTERM does
        return false;
    };

    const QByteArray displayName = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QString error;
    {
        // The worker reads once the sink is known.
        std::lock_guard guard(feedLock);
        sink = TXTestKeySink::create(displayName, &error, log, std::move(feed));
    }
    if (!sink) {
        log(true, QStringLiteral("Key output: ") + error);
        return 1;
    }

    // The program's end of the socket closing (events 0: a hang-up is
    // reported all the same), the feed's end, or SIGTERM.
    for (;;) {
        pollfd p[2] = {{fd, 0, 0}, {g_endPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[0].revents || p[1].revents)
            break;
    }

    {
        std::lock_guard guard(feedLock);
        feedEnded = true;
        // What the program sent before its end is still typed; then every
        // key it left down goes up.
        typeWhatCame(kMaxWaitingMessages);
        std::vector<KeyRecord> releases;
        for (int key : held)
            releases.push_back({key, KeyAction::Up});
        if (!releases.empty())
            sink->SendKeys(releases);
    }
    sink->Finish(TKeyProcessSink::kOutliveBound);
    sink.reset();
    return 0;
}

} // namespace pn::keyout

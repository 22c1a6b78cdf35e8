#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyState.h"
#include "platform/keyout/XDisplayConnect.h"

#include "common/LogFile.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace pn::keyout {

namespace {

using xdisplay::Clock;
using xdisplay::Cookie;
using xdisplay::DisplayPlace;
using xdisplay::WaitFor;
using namespace std::chrono_literals;

// Records the X server may have queued before the sink stops keeping them:
// about 80 s of one held key's repeats.
constexpr size_t kMaxQueued = 4096;
constexpr auto kReconnectEvery = 1s;
// A display that has not answered a connection in this time is tried again
// later: it may be restarting, stopped, or a socket nobody serves.
constexpr auto kConnectWait = 2s;
// Past the end's bound the worker leaves by itself; this is how long the end
// waits for that before it severs the connection under an xcb call.
constexpr auto kSeverGrace = 100ms;

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

// Records handed over by one SendKeys call (or what a reduced queue became).
struct Batch {
    std::vector<KeyRecord> records;
    std::set<int> downBefore; // keys down once everything handed over before it is sent
    quint64 call = 0;         // the SendKeys calls it finishes
    Batch *next = nullptr;
};

void freeBatches(Batch *list)
{
    while (list)
        delete std::exchange(list, list->next);
}

// The worker running on this thread, if any: records its feed hands over
// need no wake-up.
thread_local const void *t_worker = nullptr;

} // namespace

struct TXTestKeySink::XTestWorker {
    XTestWorker(DisplayPlace where, QByteArray cookieFile, KeyOutputLog logTo, KeyFeed keyFeed)
        : place(std::move(where)), authFile(std::move(cookieFile)), log(std::move(logTo)), feed(std::move(keyFeed))
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!log)
            log = [](bool error, const QString &text) {
                if (error)
                    PnLog().Error(text);
                else
                    PnLog().Info(text);
            };
    }
    ~XTestWorker()
    {
        freeBatches(inbox.exchange(nullptr));
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    const DisplayPlace place;
    const QByteArray authFile;
    KeyOutputLog log;
    KeyFeed feed;    // the worker's own once it runs; fd -1 once it ended
    int wakeFd = -1; // counts up when records or the end arrive

    // Handed from the callers to the worker without a lock: the callers
    // come one at a time (under the key object's lock), so a list the
    // worker takes whole is all it needs. Newest first.
    std::atomic<Batch *> inbox{nullptr};
    std::atomic<size_t> pending{0}; // records in the inbox
    std::atomic<bool> reducedLogged{false};
    std::atomic<quint64> queuedCalls{0};
    // The callers' own.
    std::set<int> wantedDown; // keys down once every record handed over is sent
    quint64 calls = 0;

    // Set by Finish before `stopping`; read by the worker after it.
    Clock::time_point stopAt{};
    std::atomic<bool> stopping{false};

    // The worker's word to waiters.
    mutable std::mutex doneLock;
    mutable std::condition_variable doneChanged;
    quint64 doneCalls = 0;
    bool finished = false;

    // The socket under the worker's connection, for Finish to sever. The
    // worker clears it before it closes the socket, so the one severed is
    // never a descriptor closed and handed out again.
    std::mutex fdLock;
    int liveFd = -1;

    // The worker's own.
    xcb_connection_t *conn = nullptr;
    Clock::time_point nextAttempt{};
    bool everConnected = false;
    bool absenceLogged = false;
    bool refusalLogged = false;
    // Keys down once every record taken so far is sent, whether it reached
    // a display or not.
    std::set<int> wanted;
    // Keys an X server may hold down for this sink: pressed on a connection
    // and not known to be released there. What a connection that broke was
    // given last counts as pressed, as it may have arrived.
    std::set<int> maybeDownThere;

    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void clearWake() const
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }

    // The feed's entry in a poll, and what to do when it fired: records it
    // hands over land in the inbox.
    pollfd feedPoll() const { return {feed.fd, POLLIN, 0}; }
    void readFeed(const pollfd &p)
    {
        if (feed.fd >= 0 && p.revents && !feed.read())
            feed.fd = -1;
    }

    // --- the callers' side -------------------------------------------------

    void push(Batch *b)
    {
        pending.fetch_add(b->records.size());
        b->next = inbox.load(std::memory_order_relaxed);
        while (!inbox.compare_exchange_weak(b->next, b, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // When the X server has not taken keys for long: what is still queued
    // becomes what brings the keys from where the taken records leave them
    // to where the callers want them.
    void reduceQueue()
    {
        Batch *left = inbox.exchange(nullptr, std::memory_order_acq_rel);
        if (!left)
            return; // the worker took everything meanwhile
        Batch *oldest = left;
        size_t records = 0;
        for (Batch *b = left; b; b = b->next) {
            records += b->records.size();
            oldest = b;
        }
        auto *reduced = new Batch;
        reduced->downBefore = oldest->downBefore;
        reduced->call = left->call;
        for (int key : reduced->downBefore)
            if (!wantedDown.count(key))
                reduced->records.push_back({key, KeyAction::Up});
        for (int key : wantedDown)
            if (!reduced->downBefore.count(key))
                reduced->records.push_back({key, KeyAction::Down});
        freeBatches(left);
        pending.fetch_sub(records);
        push(reduced);
        if (!reducedLogged.exchange(true))
            log(false, QStringLiteral("Key output: the X display takes no keys; keys are dropped until it does"));
    }

    // --- the worker's side -------------------------------------------------

    // Everything handed over so far, oldest first.
    Batch *take()
    {
        Batch *list = inbox.exchange(nullptr, std::memory_order_acquire);
        Batch *oldestFirst = nullptr;
        size_t records = 0;
        while (list) {
            Batch *next = list->next;
            list->next = oldestFirst;
            oldestFirst = list;
            records += list->records.size();
            list = next;
        }
        pending.fetch_sub(records);
        return oldestFirst;
    }

    bool stopRequested() const { return stopping.load(std::memory_order_acquire); }

    std::optional<Clock::time_point> limit(std::optional<Clock::time_point> deadline) const
    {
        if (!stopRequested())
            return deadline;
        return deadline ? std::min(*deadline, stopAt) : stopAt;
    }

    void markDone(quint64 call)
    {
        {
            std::lock_guard guard(doneLock);
            doneCalls = std::max(doneCalls, call);
        }
        doneChanged.notify_all();
    }

    void disconnect()
    {
        int fd = -1;
        {
            std::lock_guard guard(fdLock);
            fd = std::exchange(liveFd, -1);
        }
        if (conn)
            xcb_disconnect(conn);
        conn = nullptr;
        if (fd >= 0)
            ::close(fd);
    }

    void lose()
    {
        disconnect();
        log(false, QStringLiteral("Key output: the X display was lost; keys are not typed until it is back"));
    }

    enum class Reply { Came, Lost, TimedOut, MoreToSend };

    // Waits for the reply to request `sequence`; the end's deadline bounds
    // the wait as well as `deadline` does. Once the end came, records still
    // queued are written before any more waiting, so an X server stopped for
    // a moment finds the releases of held keys waiting when it runs again
    // within the end's bound (what a client that went away wrote, it drops).
    Reply waitReply(unsigned int sequence, std::optional<Clock::time_point> deadline)
    {
        const int fd = xcb_get_file_descriptor(conn);
        for (;;) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(conn, sequence, &reply, &error)) {
                std::free(reply);
                std::free(error);
                return Reply::Came;
            }
            if (xcb_connection_has_error(conn))
                return Reply::Lost;
            if (stopRequested() && inbox.load(std::memory_order_acquire))
                return Reply::MoreToSend;
            const std::optional<Clock::time_point> until = limit(deadline);
            if (until && Clock::now() >= *until)
                return Reply::TimedOut;
            pollfd p[3] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}, feedPoll()};
            if (::poll(p, 3, until ? msUntil(*until) : -1) < 0 && errno != EINTR)
                return Reply::Lost;
            if (p[1].revents & POLLIN)
                clearWake(); // more records, or the end: its deadline is read above
            readFeed(p[2]);
        }
    }

    // Reads what the server sent unasked; false when the connection broke.
    bool drainEvents()
    {
        bool refused = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn)) {
            refused = refused || event->response_type == 0;
            std::free(event);
        }
        if (refused && !std::exchange(refusalLogged, true))
            log(true, QStringLiteral("Key output: XTest refused a key event"));
        return !xcb_connection_has_error(conn);
    }

    // Waits on a socket until `deadline` or the end's, whichever is first.
    bool waitSocket(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            const Clock::time_point until = *limit(deadline);
            if (Clock::now() >= until)
                return false;
            pollfd p[3] = {{fd, events, 0}, {wakeFd, POLLIN, 0}, feedPoll()};
            const int n = ::poll(p, 3, msUntil(until));
            if (n < 0 && errno != EINTR)
                return false;
            readFeed(p[2]);
            if (p[0].revents)
                return true;
            if (p[1].revents & POLLIN)
                clearWake();
        }
    }

    void connect()
    {
        const Clock::time_point now = Clock::now();
        nextAttempt = now + kReconnectEvery;
        const Clock::time_point deadline = now + kConnectWait;
        const WaitFor waitFor = [this, deadline](int fd, short events) { return waitSocket(fd, events, deadline); };
        const std::optional<Cookie> cookie = xdisplay::cookieFor(authFile, place);

        QString why = QStringLiteral("no X server listens on the display");
        for (const auto &address : place.sockets) {
            if (stopRequested())
                return;
            const int fd = xdisplay::connectSocket(address.first, address.second, waitFor);
            if (fd >= 0 && openXcb(fd, cookie, deadline, &why)) {
                if (everConnected)
                    log(false, QStringLiteral("Key output: the X display is back"));
                else if (absenceLogged)
                    log(false, QStringLiteral("Key output: the X display answers; keys are typed there"));
                everConnected = true;
                absenceLogged = false;
                lineUp();
                return;
            }
        }
        if (!everConnected && !std::exchange(absenceLogged, true))
            log(false, QStringLiteral("Key output: ") + why + QStringLiteral("; keys are not typed until it answers"));
    }

    // The xcb connection on a connected socket, which it takes over.
    bool openXcb(int fd, const std::optional<Cookie> &cookie, Clock::time_point deadline, QString *why)
    {
        {
            std::lock_guard guard(fdLock);
            liveFd = fd;
        }
        // An end that came before the socket could be severed: xcb must not
        // start waiting on it.
        if (stopRequested()) {
            disconnect();
            return false;
        }
        conn = xdisplay::setUpXcb(fd, cookie, *limit(deadline), why);
        if (!conn) {
            disconnect();
            return false;
        }
        // Asked for without waiting, then known once a later request's reply
        // came: xcb would wait for it without a bound.
        xcb_prefetch_extension_data(conn, &xcb_test_id);
        const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(conn);
        if (xcb_flush(conn) <= 0 || waitReply(sync.sequence, deadline) != Reply::Came) {
            *why = QStringLiteral("the X display does not answer");
            disconnect();
            return false;
        }
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(conn, &xcb_test_id);
        if (!xtest || !xtest->present) {
            *why = QStringLiteral("the X display has no XTest extension");
            disconnect();
            return false;
        }
        return true;
    }

    // On a connection just made: keys the X server may hold down for this
    // sink (a connection that broke while they were down, releases that
    // came while there was none) go up unless a caller holds them; keys the
    // callers hold go down.
    void lineUp()
    {
        const std::vector<KeyRecord> records = lineUpRecords(maybeDownThere, wanted);
        if (!records.empty())
            send(records);
    }

    void fake(uint8_t type, uint8_t keycode)
    {
        xcb_test_fake_input(conn, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    void send(const std::vector<KeyRecord> &records)
    {
        for (const KeyRecord &r : records) {
            const int code = xKeyCode(r.virtualKey);
            if (code == 0)
                continue;
            const auto keycode = uint8_t(code);
            switch (r.action) {
            case KeyAction::Down:
                fake(XCB_KEY_PRESS, keycode);
                break;
            case KeyAction::Up:
                fake(XCB_KEY_RELEASE, keycode);
                break;
            case KeyAction::Repeat:
                fake(XCB_KEY_RELEASE, keycode);
                fake(XCB_KEY_PRESS, keycode);
                break;
            }
        }
        // The server has taken the events once it answers a request sent
        // after them; a failing display shows up here.
        const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(conn);
        const Reply reply = xcb_flush(conn) > 0 ? waitReply(sync.sequence, std::nullopt) : Reply::Lost;
        const bool taken = reply == Reply::Came;
        for (const KeyRecord &r : records)
            if (taken || r.action != KeyAction::Up)
                applyTo(maybeDownThere, r);
        if (reply == Reply::Lost || !drainEvents())
            lose();
    }

    void run()
    {
        t_worker = this;
        for (;;) {
            if (stopRequested() && Clock::now() >= stopAt)
                break; // what is left is dropped
            if (!conn && !stopRequested() && Clock::now() >= nextAttempt)
                connect();
            if (Batch *taken = take()) {
                std::vector<KeyRecord> records;
                quint64 call = 0;
                for (Batch *b = taken; b; b = b->next) {
                    records.insert(records.end(), b->records.begin(), b->records.end());
                    call = b->call;
                }
                freeBatches(taken);
                for (const KeyRecord &r : records)
                    applyTo(wanted, r);
                // Strokes for no display are not typed later; where they
                // leave the keys is made good once there is one (lineUp).
                if (conn)
                    send(records);
                markDone(call);
                if (!inbox.load(std::memory_order_acquire))
                    reducedLogged.store(false); // the server takes keys again
                continue;
            }
            // What was queued before the end went out above: the releases
            // of keys held at shutdown are among it.
            if (stopRequested())
                break;
            pollfd p[3] = {{wakeFd, POLLIN, 0}, {conn ? xcb_get_file_descriptor(conn) : -1, POLLIN, 0}, feedPoll()};
            const int timeout = conn ? -1 : msUntil(nextAttempt);
            if (::poll(p, 3, timeout) < 0 && errno != EINTR)
                break;
            if (p[0].revents & POLLIN)
                clearWake();
            if (conn && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !drainEvents())
                lose();
            readFeed(p[2]);
        }
        disconnect();
        {
            std::lock_guard guard(doneLock);
            finished = true;
        }
        doneChanged.notify_all();
    }

    // Makes a worker stuck in an xcb call give up.
    void sever()
    {
        std::lock_guard guard(fdLock);
        if (liveFd >= 0)
            ::shutdown(liveFd, SHUT_RDWR);
    }
};

std::unique_ptr<TXTestKeySink> TXTestKeySink::create(const QByteArray &displayName, QString *error, KeyOutputLog log,
                                                     KeyFeed feed)
{
    // The environment is read here, on the caller's thread, never by the worker.
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    QString why;
    if (name.isEmpty()) {
        why = QStringLiteral("no X display is set (DISPLAY)");
    } else if (std::optional<DisplayPlace> place = xdisplay::placeOf(name, &why)) {
        QByteArray authFile = qgetenv("XAUTHORITY");
        if (authFile.isEmpty() && !qgetenv("HOME").isEmpty())
            authFile = qgetenv("HOME") + "/.Xauthority";
        auto worker = std::make_unique<XTestWorker>(std::move(*place), std::move(authFile), std::move(log), std::move(feed));
        if (worker->wakeFd >= 0)
            return std::unique_ptr<TXTestKeySink>(new TXTestKeySink(std::move(worker)));
        why = QStringLiteral("no event descriptor: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (error)
        *error = why;
    return nullptr;
}

TXTestKeySink::TXTestKeySink(std::unique_ptr<XTestWorker> worker)
    : m_worker(std::move(worker)), m_thread([w = m_worker.get()] {
          try {
              w->run();
          } catch (...) {
              w->disconnect();
              {
                  std::lock_guard guard(w->doneLock);
                  w->finished = true;
              }
              w->doneChanged.notify_all();
          }
      })
{
}

TXTestKeySink::~TXTestKeySink()
{
    Finish(kFinishBound);
}

void TXTestKeySink::Finish(std::chrono::milliseconds bound)
{
    if (!m_thread.joinable())
        return;
    XTestWorker &w = *m_worker;
    const Clock::time_point deadline = Clock::now() + bound;
    w.stopAt = deadline;
    w.stopping.store(true, std::memory_order_release);
    w.wake();
    {
        std::unique_lock lock(w.doneLock);
        w.doneChanged.wait_until(lock, deadline + kSeverGrace, [&w] { return w.finished; });
    }
    // Still inside xcb (a write to a server that reads no more, a server
    // that takes the connection and never answers): a severed socket ends it.
    w.sever();
    m_thread.join();
}

void TXTestKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    XTestWorker &w = *m_worker;
    auto *b = new Batch;
    b->records = records;
    b->downBefore = w.wantedDown;
    b->call = ++w.calls;
    for (const KeyRecord &r : records)
        applyTo(w.wantedDown, r);
    w.push(b);
    if (w.pending.load() > kMaxQueued)
        w.reduceQueue();
    w.queuedCalls.store(w.calls);
    if (t_worker != &w)
        w.wake();
}

bool TXTestKeySink::waitUntilSent(int timeoutMs) const
{
    XTestWorker &w = *m_worker;
    const quint64 target = w.queuedCalls.load();
    std::unique_lock lock(w.doneLock);
    return w.doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&w, target] { return w.doneCalls >= target || w.finished; });
}

} // namespace pn::keyout
